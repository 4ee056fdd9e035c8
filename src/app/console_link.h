#pragma once

#include "providers/console_session.h"
#include "utils/app_options.h"

#include <QObject>
#include <QString>

#include <optional>

class ProviderContainer;

// Hands the operator's link choices to the bus scan. In demo mode the simulated
// receivers are started first, inside this process on a free loopback port, and
// their port is put at the head of the scan's list. Returns false with a message
// for the operator when the simulated receivers cannot be started (for example a
// bad scenario file). At the application's quit the link system is disposed.
// With `ref` (the window), a start without link options takes the link last
// chosen in the window, the link in use is published for the top bar, and the
// window's connection dialog can change it.
bool setupConsoleLink(const AppOptions& options, QObject* parent, QString* error, ProviderContainer* ref = nullptr);

// Starts one link choice (the simulated receivers once per process, reused by a
// later demo choice) and names its ports to the scan; the choice as used.
std::optional<ConsoleLinkChoice> startConsoleLink(const ConsoleLinkChoice& choice, QObject* parent, QString* error);

// The checks of the command line that need more than its text (a scenario file
// that must be readable and valid), run before any window system is touched, so
// that a bad option ends with its reason and exit code 2 even without a display.
// Empty when everything can be used.
QString checkConsoleOptions(const AppOptions& options);
