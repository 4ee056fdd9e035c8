/*
 * Builds the CSV text of one channel's recorded samples. After the header, each sample gives local
 * ISO time, address, both RF levels with one decimal, AF, battery (empty for kNoBattery), then
 * mute and offline flags.
 */
#include "watch/timeline_csv.h"

#include "watch/event_log.h"

QByteArray timeline_csv::toCsv(int address, const std::vector<show_record::Sample>& samples)
{
    QByteArray out = kHeader;
    out.reserve(out.size() + qsizetype(samples.size()) * 64);
    // Padded to two digits: 5 becomes "05", 123 stays "123".
    const QByteArray a = QByteArray::number(address).rightJustified(2, '0');
    for (const auto& s : samples) {
        out += event_csv::isoLocalTime(s.timeMs).toLatin1();
        out += ',' + a + ',';
        out += QByteArray::number(s.rfDbuvA, 'f', 1) + ',' + QByteArray::number(s.rfDbuvB, 'f', 1) + ',';
        out += QByteArray::number(s.afLevel) + ',' + (s.batteryLevel == show_record::kNoBattery ? QByteArray() : QByteArray::number(s.batteryLevel)) + ',';
        out += (s.isMute ? "1," : "0,");
        out += (s.isOffline ? "1\n" : "0\n");
    }
    return out;
}
