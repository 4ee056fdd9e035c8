#pragma once

#include <QFont>

// The console's fonts. Numbers on screen use the monospaced "NotoMono"
// (family "Noto Mono", Debian package fonts-noto-mono); where it is not
// installed the system's fixed-pitch font stands in.
namespace VorelFonts {

inline constexpr const char* kMonoFamily = "Noto Mono";

// True once "Noto Mono" was found on this machine.
bool hasNotoMono();

// The monospaced font at `pixelSize` logical pixels (the design gives its
// font sizes in logical pixels, like Qt's pixel sizes).
QFont mono(int pixelSize);

} // namespace VorelFonts
