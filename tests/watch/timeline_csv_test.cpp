/*
 * Checks the timeline CSV export for one address: a header, then one line per sample with an ISO
 * time, a two-digit address, RF to one decimal, a blank battery for kNoBattery and 0/1 flags. With
 * no samples, the output is the header alone.
 */
#include "watch/timeline_csv.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(TimelineCsv, OneLinePerSampleWithFlagsAndOneDecimal)
{
    // TZ is forced to UTC so the expected times end in +00:00; the earlier value is put back at
    // the end.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "UTC0");
    tzset();
    const qint64 t = QDateTime::fromString("2026-12-17T08:30:00.045Z", Qt::ISODateWithMs).toMSecsSinceEpoch();
    std::vector<show_record::Sample> samples = {{t, 30.5, -20.0, 3, 4, false, false},
                                                {t + 110, 6.0, 6.5, 0, 0, true, true},
                                                {t + 220, 3.0, 2.5, 0, show_record::kNoBattery, false, false}};
    EXPECT_EQ(timeline_csv::toCsv(7, samples),
              "time,address,rf_a_dbuv,rf_b_dbuv,af,battery,mute,offline\n"
              "2026-12-17T08:30:00.045+00:00,07,30.5,-20.0,3,4,0,0\n"
              "2026-12-17T08:30:00.155+00:00,07,6.0,6.5,0,0,1,1\n"
              "2026-12-17T08:30:00.265+00:00,07,3.0,2.5,0,,0,0\n");
    EXPECT_EQ(timeline_csv::toCsv(7, {}), timeline_csv::kHeader);
    if (oldTz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

} // namespace
