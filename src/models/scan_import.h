#pragma once

#include "models/spectrum_export.h"

#include <QByteArray>
#include <QPointF>
#include <QIODevice>
#include <QString>

#include <optional>
#include <vector>

// Reading a saved scan back: the three formats the console writes, and the
// two-column "MHz,level" files of other scanners, their level in dBm or dBuV
// (said by the header, else told by the values). Pure: bytes in, spots out.
class ScanImport {
public:
    enum class Unit { dbm, dbuv };

    struct Scan {
        // x in MHz, y in dBuV, ascending, each frequency once.
        std::vector<QPointF> spots;
        // The console's own format the file is in; none for another scanner's file.
        std::optional<SpectrumExport::Format> format;
        Unit unit = Unit::dbm; // the levels as the file holds them
        // What a Wireless Systems Manager file's header carries.
        SpectrumExport::Info info;
        // For the operator: what was read, e.g. "Read 5521 points from a
        // Wireless Workbench CSV file (levels in dBm)."
        QString message;
    };

    struct Outcome {
        std::optional<Scan> scan;
        QString error; // why the file was refused, when it was
    };

    // A scan is a few MB at most; anything past this is refused unread.
    static constexpr qint64 kMaxFileBytes = 64LL << 20;
    static constexpr qint64 kMaxLineBytes = 4096;
    // Lines before the first line of numbers (a header) looked at to tell the format.
    static constexpr size_t kMaxHeadLines = 1000;

    static Outcome fromBytes(const QByteArray& bytes);
    // Reads from an open device line by line, never more than kMaxFileBytes:
    // memory grows with the points kept, not with the file.
    static Outcome fromDevice(QIODevice& device);

    // Whether a level column is in dBm: most spots of a real scan lie below
    // 0 dBm (107 dBuV); a dBuV scan's noise floor lies above 0 dBuV.
    static Unit unitFromValues(const std::vector<double>& levels);
};
