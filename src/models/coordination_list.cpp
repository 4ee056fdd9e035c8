#include "models/coordination_list.h"

#include <algorithm>

namespace CoordinationList {

namespace {

const char* const kEol = "\r\n";

QByteArray mhz(long long khz)
{
    return QByteArray::number(khz / 1000) + '.' + QByteArray::number(khz % 1000).rightJustified(3, '0');
}

// A field with a comma, quote or line break is quoted, its quotes doubled.
QByteArray field(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

} // namespace

QByteArray plain(const std::vector<long long>& frequenciesKhz)
{
    std::vector<long long> sorted;
    for (long long f : frequenciesKhz)
        if (f > 0)
            sorted.push_back(f);
    std::sort(sorted.begin(), sorted.end());
    QByteArray out;
    for (long long f : sorted)
        out += mhz(f) + kEol;
    return out;
}

QByteArray csv(const std::vector<Row>& rows)
{
    QByteArray out = QByteArray("address,name,frequency_mhz") + kEol;
    for (const Row& row : rows) {
        if (row.frequencyKhz <= 0)
            continue;
        out += QByteArray::number(row.address).rightJustified(2, '0') + ',' + field(row.name) + ',' +
               mhz(row.frequencyKhz) + kEol;
    }
    return out;
}

} // namespace CoordinationList
