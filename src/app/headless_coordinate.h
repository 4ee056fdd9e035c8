#pragma once

#include "utils/app_options.h"

// `orvane --coordinate`: reads the scan file, computes the frequencies with
// the console's coordination and writes them one per line (MHz, ascending).
// No bus, no window, no event loop. Returns the exit status: 0 all were
// placed, 3 fewer (the file holds those placed; standard error says how
// many), 1 the scan could not be read or the list not written.
int runHeadlessCoordinate(const AppOptions& options);
