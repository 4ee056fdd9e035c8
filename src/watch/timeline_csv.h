#pragma once

#include "watch/show_record_format.h"

#include <QByteArray>

#include <vector>

// The recorded samples of one channel as CSV, one line per sample:
// "time,address,rf_a_dbuv,rf_b_dbuv,af,battery,mute,offline" (ISO 8601 local
// time with milliseconds, RF with one decimal, flags as 0/1; the battery is empty
// when no transmitter was heard).
namespace timeline_csv {
inline const QByteArray kHeader = QByteArrayLiteral("time,address,rf_a_dbuv,rf_b_dbuv,af,battery,mute,offline\n");
QByteArray toCsv(int address, const std::vector<show_record::Sample>& samples);
} // namespace timeline_csv
