/*
 * Turns coordinated frequencies into CR LF export text: plain keeps positive kHz values, sorts
 * them and writes one MHz value per line; csv writes a header, then one line per row with a placed
 * frequency.
 */
#include "models/coordination_list.h"

#include "utils/csv_field.h"

#include <algorithm>

namespace CoordinationList {

namespace {

const char* const kEol = "\r\n";

QByteArray mhz(long long khz)
{
    // Whole MHz, then the kHz remainder padded to three digits: 470050 gives "470.050". Both
    // callers pass only positive values.
    return QByteArray::number(khz / 1000) + '.' + QByteArray::number(khz % 1000).rightJustified(3, '0');
}

} // namespace

QByteArray plain(const std::vector<long long>& frequenciesKhz)
{
    std::vector<long long> sorted;
    // Zero and negative values are dropped; duplicates are kept.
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
        // The address is padded to two digits (7 gives "07").
        out += QByteArray::number(row.address).rightJustified(2, '0') + ',' + csvField(row.name) + ',' +
               mhz(row.frequencyKhz) + kEol;
    }
    return out;
}

} // namespace CoordinationList
