#pragma once

#include "utils/app_options.h"

// `orvane --sweep`: scans the bus, runs one single sweep of the chosen address
// with the console's own engine, writes the scan file whole and releases the
// receivers from remote control. Needs a QCoreApplication, no display.
// Returns the exit status: 0 saved, 1 no such channel / link or file failure,
// 2 the link set-up itself was refused (for example a bad scenario file).
int runHeadlessSweep(const AppOptions& options);
