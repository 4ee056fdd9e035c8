#pragma once

#include "models/spectrum_export.h"

#include <QPointF>
#include <QString>

#include <vector>

// Writing a sweep to a scan file: the one place the Spectrum tab's Export and
// the headless sweep save one. The file is named after its path, stamped now,
// and replaced atomically.
struct SpectrumExportSaved {
    bool saved = false;
    int unanswered = 0;          // points of the grid without an answer: not in the file
    bool refusedForGaps = false; // the format must hold every point, and some had no answer
    QString error;               // why the file could not be written
};

// What to do with points that got no answer.
enum class SpectrumExportGaps {
    refuseWhereTheFormatNeedsEveryPoint, // the operator chooses again
    writeWhatWasAnswered,                // the caller has said so already
};

SpectrumExportSaved saveSpectrumExport(const QString& path, SpectrumExport::Format format,
                                       const std::vector<QPointF>& spots, int stepKhz, SpectrumExportGaps gaps);
