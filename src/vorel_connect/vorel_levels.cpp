#include "vorel_connect/vorel_levels.h"

#include <cmath>

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Two hex digits at `at` (checked by the caller).
int hexByte(const QString& text, int at)
{
    return hexDigit(text.at(at)) * 16 + hexDigit(text.at(at + 1));
}

bool duv7Like(VorelModel m) { return m == VorelModel::duv7 || m == VorelModel::duv5; }

} // namespace

int vorelLevelReplyLength(VorelModel model)
{
    // "$", the address and two hex digits per field (four fields; the unknown
    // layout's last field is the battery at 7..8).
    return model == VorelModel::unknown ? 9 : 11;
}

std::optional<VorelLevels> parseVorelLevels(const QString& reply, VorelModel model,
                                            const VorelCalibration& calibration, const VorelLevels& previous)
{
    // A cut reply would read its missing fields as 0, which a DUV-7 shows as a full
    // battery; so would a garbled one, and a sweep would file it as a quiet frequency.
    const int length = vorelLevelReplyLength(model);
    if (reply.size() < length)
        return std::nullopt;
    for (int i = 3; i < length; ++i)
        if (hexDigit(reply.at(i)) < 0)
            return std::nullopt;

    VorelLevels l = previous;
    const int a = hexByte(reply, 3);
    int b = 0;
    switch (model) {
    case VorelModel::duv7:
    case VorelModel::duv5:
        l.rfAdcA = hexByte(reply, 5);
        l.rfAdcB = hexByte(reply, 7);
        b = hexByte(reply, 9);
        break;
    case VorelModel::duv8:
        l.rfAdcA = hexByte(reply, 5);
        l.phaseAdc = hexByte(reply, 7);
        l.rfAdcB = l.rfAdcA;
        b = hexByte(reply, 9);
        break;
    case VorelModel::unknown:
        b = hexByte(reply, 7);
        break;
    }

    if (duv7Like(model)) {
        // These receivers report detector values: a lower battery value is a fuller battery.
        if (b < 19)
            l.batteryLevel = 5;
        else if (b < 24)
            l.batteryLevel = 4;
        else if (b < 29)
            l.batteryLevel = 3;
        else if (b < 33)
            l.batteryLevel = 2;
        else if (b < 37)
            l.batteryLevel = 1;
        else
            l.batteryLevel = 0;

        if (a >= 158)
            l.afLevel = 6;
        else if (a >= 130)
            l.afLevel = 5;
        else if (a >= 115)
            l.afLevel = 4;
        else if (a >= 102)
            l.afLevel = 3;
        else if (a >= 99)
            l.afLevel = 2;
        else
            l.afLevel = 0;
    } else {
        l.batteryLevel = b;
        l.afLevel = a;
    }

    switch (model) {
    case VorelModel::duv7:
    case VorelModel::duv5:
        vorelRfFromAdcModel7(l, calibration);
        break;
    case VorelModel::duv8:
        vorelRfFromAdcModel8(l, calibration);
        break;
    case VorelModel::unknown:
        break;
    }
    // A skewed calibration (a span of a few counts) can turn a raw reading into
    // thousands of dBuV; no receiver input gets near this.
    if (l.rfDbuvA > kMaxPlausibleDbuv || l.rfDbuvB > kMaxPlausibleDbuv)
        return std::nullopt;
    return l;
}

void vorelRfFromAdcModel8(VorelLevels& l, const VorelCalibration& cal)
{
    const int span = cal.aHigh - cal.aLow;
    const int d = l.rfAdcA - cal.aLow;
    if (span <= 0) {
        // No usable calibration: no slope to measure along.
        l.rfDbuvA = l.rfDbuvB = kNoCalibrationDbuv;
        l.rfLevelA = l.rfLevelB = 0;
        return;
    }
    l.rfDbuvA = l.rfDbuvB = double(d) / span * 34.0 + 6.0;
    l.rfLevelA = l.rfLevelB = int(std::floor(d / (span / 5.0))) + 1;
}

void vorelRfFromAdcModel7(VorelLevels& l, const VorelCalibration& cal)
{
    // Both readings go onto the calibration of the antenna with the higher low point.
    int base, top, valueA, valueB;
    if (cal.aLow > cal.bLow) {
        base = cal.aLow;
        top = cal.aHigh;
        valueA = l.rfAdcA;
        valueB = l.rfAdcB + (cal.aLow - cal.bLow);
    } else {
        base = cal.bLow;
        top = cal.bHigh;
        valueA = l.rfAdcA + (cal.bLow - cal.aLow);
        valueB = l.rfAdcB;
    }
    const int span = top - base;
    if (span < 1) {
        l.rfDbuvA = l.rfDbuvB = kNoCalibrationDbuv;
        l.rfLevelA = l.rfLevelB = 0;
        return;
    }
    l.rfDbuvA = double(valueA - base) / span * 34.0 + 6.0;
    l.rfDbuvB = double(valueB - base) / span * 34.0 + 6.0;
    l.rfLevelA = int(std::floor((valueA - base) / (span / 5.0))) + 1;
    l.rfLevelB = int(std::floor((valueB - base) / (span / 5.0))) + 1;
}
