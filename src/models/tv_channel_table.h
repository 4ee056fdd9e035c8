#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

// One TV channel of a country's plan: its number and its edges in whole MHz,
// the lower edge inclusive, the upper edge exclusive.
struct ChannelRange {
    int channel = 0;
    int startMhz = 0;
    int endMhz = 0;

    bool operator==(const ChannelRange&) const = default;
};

// One country's TV channel plan, read from a table file: TAB-separated rows of
// channel, lower edge and upper edge (whole numbers above 0), CR LF line ends.
// Rows that do not hold exactly that (a header, a blank line, a fraction, a
// zero, a missing field) are skipped without a message; rows keep file order.
class TvChannelTable {
public:
    static constexpr QChar kSeparator = u'\t';

    TvChannelTable() = default;
    // From parsed rows (each a list of field texts), applying the row rule.
    explicit TvChannelTable(const std::vector<QStringList>& rows);

    // Reads and parses a packaged asset ("assets/tv_channels/usa.csv").
    // Nothing when the asset cannot be read.
    static QCoro::Task<std::optional<TvChannelTable>> loadFile(QString assetPath);

    // Splits table text into rows of fields: `separator` between fields, CR LF
    // (or a lone LF) between rows; a field may be enclosed in double quotes, a
    // doubled quote inside it standing for one.
    static std::vector<QStringList> parseRows(const QString& text, QChar separator = kSeparator);

    // The TV channel covering `frequencyMhz` (lower edge <= f < upper edge,
    // compared in whole kHz), the first matching row winning; 0 when none covers it.
    int queryChannel(double frequencyMhz) const;
    // The row that queryChannel takes its answer from; null when none covers it.
    const ChannelRange* rangeAt(double frequencyMhz) const;

    // The ranges in file order (ranges may overlap; the first one wins).
    std::vector<ChannelRange> ranges;
};
