#include "models/tv_channel_table.h"

#include <QFile>

#include <cmath>
#include <utility>
#include <limits>

namespace {

// A field as a whole number; anything else (a fraction, a word, nothing) is 0.
int fieldValue(const QString& field)
{
    bool ok = false;
    const int v = field.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace

TvChannelTable::TvChannelTable(const std::vector<QStringList>& rows)
{
    for (const QStringList& row : rows) {
        if (row.size() != 3)
            continue;
        const int channel = fieldValue(row[0]);
        const int start = fieldValue(row[1]);
        const int end = fieldValue(row[2]);
        if (channel > 0 && start > 0 && end > 0)
            ranges.push_back(ChannelRange{channel, start, end});
    }
}

QCoro::Task<std::optional<TvChannelTable>> TvChannelTable::loadFile(QString assetPath)
{
    // Packaged assets are compiled in as Qt resources under their asset path.
    const QString resource = assetPath.startsWith(u':') ? assetPath : QStringLiteral(":/") + assetPath;
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    QString text = QString::fromUtf8(file.readAll());
    // A table saved by a spreadsheet may start with a byte order mark.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    co_return TvChannelTable(parseRows(text));
}

std::vector<QStringList> TvChannelTable::parseRows(const QString& text, QChar separator)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;     // inside a quoted field
    bool rowStarted = false; // the current row holds at least one character
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            rowStarted = true;
        } else if (c == separator) {
            row.append(std::exchange(field, QString()));
            rowStarted = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            row.append(std::exchange(field, QString()));
            rows.push_back(std::exchange(row, QStringList()));
            rowStarted = false;
        } else {
            field += c;
            rowStarted = true;
        }
    }
    // The last row needs no line end.
    if (rowStarted) {
        row.append(field);
        rows.push_back(row);
    }
    return rows;
}

int TvChannelTable::queryChannel(double frequencyMhz) const
{
    const ChannelRange* r = rangeAt(frequencyMhz);
    return r ? r->channel : 0;
}

const ChannelRange* TvChannelTable::rangeAt(double frequencyMhz) const
{
    if (!std::isfinite(frequencyMhz) || std::fabs(frequencyMhz) > std::numeric_limits<int>::max() / 2)
        return nullptr;
    // On the exact frequency (whole kHz, as the receivers tune): 475.6 MHz is
    // still inside 470..476, however close to its upper edge.
    const long long khz = std::llround(frequencyMhz * 1000.0);
    for (const ChannelRange& r : ranges) {
        if (r.startMhz * 1000LL <= khz && khz < r.endMhz * 1000LL)
            return &r;
    }
    return nullptr;
}
