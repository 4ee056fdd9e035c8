#include "providers/spectrum_export_file.h"

#include "utils/qv_file_save.h"

#include <QDateTime>
#include <QFileInfo>

SpectrumExportSaved saveSpectrumExport(const QString& path, SpectrumExport::Format format,
                                       const std::vector<QPointF>& spots, int stepKhz, SpectrumExportGaps gaps)
{
    SpectrumExportSaved out;
    SpectrumExport::Info info;
    info.name = QFileInfo(path).completeBaseName();
    info.time = QDateTime::currentDateTime();
    info.stepKhz = stepKhz;
    // Rows stand on the sweep's grid only; a point without an answer is left
    // out, which a file that declares its range and step cannot do.
    out.unanswered = SpectrumExport::unansweredCount(spots, stepKhz);
    if (out.unanswered > 0 && gaps == SpectrumExportGaps::refuseWhereTheFormatNeedsEveryPoint
        && !SpectrumExport::allowsGaps(format)) {
        out.refusedForGaps = true;
        return out;
    }
    out.error = qvWriteOutput(path, SpectrumExport::toBytes(format, spots, info));
    out.saved = out.error.isEmpty();
    return out;
}
