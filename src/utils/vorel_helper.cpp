#include "utils/vorel_helper.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// A finite value in the range of long long prints as an integer; anything else
// (inf, nan) keeps the library's text instead of converting out of range.
QString wholeNumberText(double v)
{
    if (std::isfinite(v) && std::fabs(v) < 9.0e18) {
        const auto n = static_cast<long long>(v);
        return QString::number(n);
    }
    return QString::number(v, 'f', 0);
}

// "1.23e+4": mantissa with two decimals, exponent with its sign and no leading zeros.
QString exponentialText(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2e", v);
    QString s = QString::fromLatin1(buf);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e < 0 || e + 2 > s.size())
        return s;
    QString mantissa = s.left(e + 2); // up to and including the sign
    QString exponent = s.mid(e + 2);
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return mantissa + exponent;
}

} // namespace

QString VorelHelper::toStringAddress(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QString VorelHelper::getString_uV_from_dBuV(double dBuV)
{
    const double uV = std::pow(10.0, dBuV / 20.0);
    if (uV >= 100.0) {
        // std::round rounds halves away from zero.
        const QString t = wholeNumberText(std::round(uV)) + QStringLiteral(" uV");
        if (t.size() <= 7)
            return t;
        return exponentialText(uV) + QStringLiteral(" uV");
    }
    return QString::number(uV, 'f', 1) + QStringLiteral(" uV");
}

QString VorelHelper::getString_dBm_From_dBuV(double dBuV)
{
    return wholeNumberText(std::trunc(dBuV - 107.0)) + QStringLiteral(" dBm");
}
