#pragma once

#include <QFont>

// The console's fonts. Numbers on screen use the monospaced "NotoMono"
// (family "Noto Mono"), packaged with the console in a Regular and a Bold face
// so that every platform draws the same digits and bold is a real bold. Where
// the packaged files are missing (a build without assets) an installed Noto
// Mono, else the system's fixed-pitch font, stands in.
namespace VorelFonts {

inline constexpr const char* kMonoFamily = "Noto Mono";
inline constexpr const char* kPackagedFonts[] = {
    ":/assets/fonts/NotoMono-Regular.ttf",
    ":/assets/fonts/NotoMono-Bold.ttf",
};

// Registers the packaged faces with the application, once; returns how many
// were registered.
int registerPackagedFonts();

// True once "Noto Mono" is available (packaged or installed).
bool hasNotoMono();

// The monospaced font at `pixelSize` logical pixels (the design gives its
// font sizes in logical pixels, like Qt's pixel sizes).
QFont mono(int pixelSize);

} // namespace VorelFonts
