// Any text as a simulator scenario: loaded or refused with a short message.
#include "sim/sim_scenario.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orvane::sim::SimScenarioError error;
    const auto s = orvane::sim::parseScenario(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (!s && (error.problem.isEmpty() || error.message().size() > 500))
        std::abort();
    return 0;
}
