#pragma once

#include "utils/app_options.h"

#include <QObject>
#include <QString>

// Hands the operator's link choices to the bus scan. In demo mode the simulated
// receivers are started first, inside this process on a free loopback port, and
// their port is put at the head of the scan's list. Returns false with a message
// for the operator when the simulated receivers cannot be started (for example a
// bad scenario file). At the application's quit the link system is disposed.
bool setupConsoleLink(const AppOptions& options, QObject* parent, QString* error);
