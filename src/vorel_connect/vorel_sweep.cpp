/*
 * Builds the tune-and-measure request text, putting the frequency as whole tune steps in
 * upper-case hex between the address and the carriage return.
 */
#include "vorel_connect/vorel_sweep.h"

#include "vorel_connect/vorel_command.h"

QString vorelTuneSteps(qint64 khz)
{
    // Integer division drops any remainder below one step, so 470010 kHz gives 18800 steps, the
    // same as 470000 kHz.
    return QString::number(khz / kVorelTuneStepKhz, 16).toUpper();
}

QString vorelTuneRequest(const QString& address, qint64 khz)
{
    QString request;
    request.reserve(12);
    request += QLatin1Char('#');
    request += address;
    request += QLatin1Char('E');
    request += vorelTuneSteps(khz);
    request += QLatin1Char(kASCII_0x0D);
    return request;
}
