#pragma once

// Run state of a spectrum sweep and of an RF recording.
enum class SpectrumChartState {
    none,
    running,
    finish,
};
