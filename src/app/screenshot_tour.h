#pragma once

#include <QString>

class Home;
class ProviderContainer;

// For the README's pictures (scripts/screenshots.sh): once the first scan has
// found channels, shows each page in turn, opens the control dialog of the
// first Monitor strip, saves a PNG of what the screen shows for each into
// `folder`, then quits with status 0 (1 when no channel was found in 30 s).
void startScreenshotTour(Home& home, ProviderContainer& ref, const QString& folder);
