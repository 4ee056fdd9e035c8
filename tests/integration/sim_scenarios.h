/*
 * Turns channel specs into a simulated bus by writing them as scenario JSON and parsing that back.
 */
#pragma once

// Small simulated buses for the scan and command-set tests.

#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"
#include "support/sim_scenario_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvane::test {

inline std::unique_ptr<orvane::sim::SimBus> makeBus(const std::vector<SimChannelSpec>& specs, double latencyMs = 1.0)
{
    orvane::sim::SimScenarioError error;
    auto scenario = orvane::sim::parseScenario(scenarioJson(specs, latencyMs), &error);
    EXPECT_TRUE(scenario.has_value()) << error.message().toStdString();
    // On a parse error the test is marked failed but still gets a bus, built on a default
    // scenario.
    return std::make_unique<orvane::sim::SimBus>(scenario.value_or(orvane::sim::SimScenario{}));
}

} // namespace orvane::test
