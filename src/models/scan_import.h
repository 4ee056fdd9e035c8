#pragma once

#include "models/spectrum_export.h"

#include <QByteArray>
#include <QPointF>
#include <QIODevice>
#include <QString>

#include <functional>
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

    // `unit`, when given, is the operator's word on a two-column file's
    // levels: it overrides its header and its values. `progress`, when
    // given, hears the share of the input read (0..1) now and then, on the
    // calling thread.
    static Outcome fromBytes(const QByteArray& bytes, std::optional<Unit> unit = std::nullopt,
                             const std::function<void(double)>& progress = {});
    // Reads from an open device line by line, never more than kMaxFileBytes:
    // memory grows with the points kept, not with the file.
    static Outcome fromDevice(QIODevice& device, std::optional<Unit> unit = std::nullopt,
                              const std::function<void(double)>& progress = {});

    // Whether a level column is in dBm, by its noise floor (the median: most
    // spots of a scan are floor): a dBm floor lies below −60 dBm, a dBuV floor
    // above −20 dBuV, and no real one between. A floor around 0 dBuV is dBuV.
    static Unit unitFromValues(const std::vector<double>& levels);
    static constexpr double kUnitCut = -40;
};
