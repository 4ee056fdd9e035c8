/*
 * Models one receiver channel that answers bus requests. handle() sends '%' requests to read(),
 * which formats the channel's state as hex or text payloads, and '#' requests to write(), which
 * checks the payload and then changes that state. An empty reply means acknowledged with no data;
 * std::nullopt means the receiver does not answer at all. Group, channel, frequency and the
 * user-defined flag bit are kept consistent through presetKhz(). Level readings are drawn from the
 * SimRfWorld with the caller's random generator.
 */
#include "sim/sim_channel.h"

#include <algorithm>
#include <cmath>

namespace orvane::sim {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// A field of hex digits only (no sign, no blanks), at most `maxDigits` long.
std::optional<int> parseHex(const QByteArray& text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (!isHexDigit(c))
            return std::nullopt;
        v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// At most four digits, so the range is 0..9999; an empty field or any non-digit gives nullopt.
std::optional<int> parseDecimal(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (!isDecimalDigit(c))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

char hexDigit(int v) { return "0123456789ABCDEF"[v & 0xF]; }

// The name is cut to six Latin-1 bytes and padded with spaces, so "Mic" becomes "Mic   ".
QByteArray paddedName(const QString& name)
{
    QByteArray n = name.toLatin1().left(6);
    while (n.size() < 6)
        n.append(' ');
    return n;
}

} // namespace

// A free frequency takes precedence over the preset and marks the channel user-defined. Otherwise
// the frequency comes from the preset table, and is 0 if that group/channel does not exist. The
// flags are masked to one byte because read 'B' sends them as a single char.
SimChannel::SimChannel(const SimUnitConfig& unit, const SimChannelConfig& config)
    : _cfg(config), _model(unit.model), _modelCode(unit.modelCode), _unitName(unit.name)
{
    _name = paddedName(config.name);
    _storedName = _name;
    _flags = config.flags & 0xFF;
    _group = config.group;
    _channel = config.channel;
    _squelch = config.squelch;
    _eq = config.eq;
    _antenna = config.antenna;
    if (config.freeFrequencyKhz > 0) {
        _frequencyKhz = config.freeFrequencyKhz;
        _flags |= kUserDefinedBit;
    } else {
        _frequencyKhz = presetKhz(_group, _channel);
        _flags &= ~kUserDefinedBit;
    }
}

void SimChannel::powerCycle()
{
    // The receiver applies and keeps every setting at once, except the name,
    // which survives only when it was written to EEPROM.
    _name = _storedName;
}

QString SimChannel::addressText() const { return QStringLiteral("%1").arg(_cfg.address, 2, 10, QChar('0')); }

// Groups are numbered from 1; an out-of-range group has 0 channels, which makes presetKhz() return
// 0.
int SimChannel::channelCount(int group) const
{
    if (group < 1 || group > _cfg.groups.size())
        return 0;
    return int(_cfg.groups[group - 1].size());
}

// A return of 0 also means "no such preset"; writeGroupAndChannel() relies on this for validation.
int SimChannel::presetKhz(int group, int channel) const
{
    if (channel < 1 || channel > channelCount(group))
        return 0;
    return _cfg.groups[group - 1][channel - 1];
}

// Out-of-range values are clamped, not wrapped: -5 gives "00" and 300 gives "FF".
QByteArray SimChannel::hex2(int v)
{
    v = std::clamp(v, 0, 0xFF);
    const char d[] = {hexDigit(v >> 4), hexDigit(v)};
    return QByteArray(d, 2);
}

QByteArray SimChannel::hex4(int v)
{
    v = std::clamp(v, 0, 0xFFFF);
    const char d[] = {hexDigit(v >> 12), hexDigit(v >> 8), hexDigit(v >> 4), hexDigit(v)};
    return QByteArray(d, 4);
}

// Maps 6..40 dBµV linearly onto low..low+span. For example, with aLow 20, aHigh 190 and 23 dBµV:
// 20 + 17/34*170 = 105. Results outside the byte range are clamped to 0..255.
int SimChannel::detectorValue(double dbuv, bool antennaB) const
{
    const SimCalibration& c = _cfg.calibration;
    double low = c.aLow;
    double span = c.aHigh - c.aLow;
    if (isDuv7Like()) {
        // The two detectors share the span of the antenna with the higher low
        // point; each keeps its own low point.
        span = c.aLow > c.bLow ? c.aHigh - c.aLow : c.bHigh - c.bLow;
        low = antennaB ? c.bLow : c.aLow;
    }
    const double v = low + (dbuv - 6.0) / 34.0 * span;
    return std::clamp(int(std::lround(v)), 0, 255);
}

// An out-of-range level is clamped to the first or last table entry.
int SimChannel::duv7AudioRaw(int level)
{
    static const int raw[] = {60, 80, 100, 108, 122, 140, 170};
    return raw[std::clamp(level, 0, 6)];
}

int SimChannel::duv7BatteryRaw(int level)
{
    static const int raw[] = {40, 35, 31, 26, 21, 14};
    return raw[std::clamp(level, 0, 5)];
}

// Both antennas are read on every call. In diversity mode the stronger one is used, with phase 18
// for A, 0 for B and 9 when they are within 1 dB. A fixed antenna forces its own reading. Audio is
// 0 when the squelch is closed, the source is muted or the channel is muted.
QByteArray SimChannel::levelPayload(const SimRfWorld& world, std::mt19937& rng) const
{
    const double a = world.readingDbuv(_frequencyKhz, _cfg.antennaAOffsetDb, rng);
    const double b = world.readingDbuv(_frequencyKhz, _cfg.antennaBOffsetDb, rng);

    double used = std::max(a, b);
    int phase = a >= b ? 18 : 0;
    if (_antenna == SimAntenna::a) {
        used = a;
        phase = 18;
    } else if (_antenna == SimAntenna::b) {
        used = b;
        phase = 0;
    } else if (std::abs(a - b) < 1.0) {
        phase = 9; // both antennas combined
    }
    // For duv7-like models the squelch decision always uses the stronger antenna, whatever the
    // antenna setting.
    if (isDuv7Like())
        used = std::max(a, b);

    const SimAudioSource src = world.audioSourceAt(_frequencyKhz);
    const bool open = src.present && used >= squelchThresholdDbuv();
    const int audio = open && !src.mute && !isMute() ? src.audio : 0;

    QByteArray p;
    if (isDuv7Like()) {
        p += hex2(duv7AudioRaw(audio));
        p += hex2(detectorValue(a, false));
        p += hex2(detectorValue(b, true));
        p += hex2(open ? duv7BatteryRaw(src.battery) : kDuv7NoBatteryRaw);
    } else {
        p += hex2(audio);
        p += hex2(detectorValue(used, false));
        p += hex2(phase);
        p += hex2(open ? src.battery : 0);
    }
    return p;
}

// Does nothing when the world has no transmitter for this address.
void SimChannel::targetTransmitter(SimRfWorld& world) const
{
    if (SimTransmitterState* t = world.transmitter(_cfg.address))
        t->frequencyKhz = _frequencyKhz;
}

std::optional<QByteArray> SimChannel::handle(char start, char letter, const QByteArray& payload, SimRfWorld& world,
                                             std::mt19937& rng)
{
    if (start == '%')
        return read(letter, payload, world, rng);
    if (start == '#')
        return write(letter, payload, world, rng);
    return std::nullopt;
}

// Reads carry no payload; any payload makes the receiver stay silent.
std::optional<QByteArray> SimChannel::read(char letter, const QByteArray& payload, const SimRfWorld& world,
                                           std::mt19937& rng) const
{
    if (!payload.isEmpty())
        return std::nullopt;
    const SimCalibration& c = _cfg.calibration;
    switch (letter) {
    case 'A':
        return _modelCode.toLatin1() + hex2(c.aLow) + hex2(c.bLow) + hex2(c.aHigh) + hex2(c.bHigh);
    case 'B': {
        // Expects the "X.YY" form: the major digit, the two minor digits, then the flag byte as a
        // raw character, so "1.05" gives "105" plus the flags.
        const QByteArray v = _cfg.firmware.toLatin1(); // "1.05"
        return v.left(1) + v.mid(2, 2) + QByteArray(1, char(_flags));
    }
    case 'C':
        return _name;
    case 'D':
        if (_model == SimModel::duv5) {
            // One hex digit for the group; the channel as a hex digit, "@" standing for 16.
            const char d[] = {hexDigit(_group), _channel == 16 ? '@' : hexDigit(_channel)};
            return QByteArray(d, 2);
        }
        return hex2(_group) + hex2(_channel);
    case 'E':
        // The frequency is sent in 25 kHz steps: 550000 kHz / 25 = 22000 = "55F0".
        return hex4(_frequencyKhz / 25);
    case 'F':
        // The maximum squelch, the current value (inverted on duv7-like models) and the detector
        // value of the squelch threshold.
        return hex2(maxSquelch()) + hex2(isDuv7Like() ? maxSquelch() - _squelch : _squelch)
               + hex2(detectorValue(squelchThresholdDbuv(), false));
    case 'G':
        if (_model != SimModel::duv8)
            return std::nullopt;
        return hex2(_cfg.maxEq) + hex2(_eq);
    case 'H':
        if (_model == SimModel::duv5) {
            // The group count, then one digit per group from group 2 on: the digit of
            // group k sits at reply position 2 + k, so group 1 shares the count's digit.
            QByteArray p(1, hexDigit(groupCount()));
            for (int g = 2; g <= groupCount(); ++g)
                p.append(hexDigit(channelCount(g) == 16 ? 0 : channelCount(g)));
            return p;
        }
        return hex2(groupCount()) + hex2(channelCount(_group));
    case 'I':
        return hex4(_cfg.startKhz / 25);
    case 'J':
        return hex4(_cfg.steps);
    case 'N':
        return levelPayload(world, rng);
    default:
        return std::nullopt;
    }
}

// Every case returns nullopt on a malformed payload and leaves the state unchanged.
std::optional<QByteArray> SimChannel::write(char letter, const QByteArray& payload, SimRfWorld& world,
                                            std::mt19937& rng)
{
    const auto onOff = [&]() -> std::optional<bool> {
        if (payload == "1")
            return true;
        if (payload == "0")
            return false;
        return std::nullopt;
    };
    switch (letter) {
    case 'B': {
        const auto on = onOff();
        if (!on)
            return std::nullopt;
        _flags = *on ? (_flags | kMuteBit) : (_flags & ~kMuteBit);
        return QByteArray();
    }
    case 'C':
        if (payload.size() != 6)
            return std::nullopt;
        // The new name lasts only until a power cycle unless write 'N' stores it.
        _name = payload;
        return QByteArray();
    case 'D':
        return writeGroupAndChannel(payload);
    case 'E': {
        const auto steps = parseHex(payload, 4);
        if (!steps)
            return std::nullopt;
        // The payload counts 25 kHz steps and must land within startKhz()..endKhz(). The reply is
        // a fresh level payload at the new frequency.
        const int khz = *steps * 25;
        if (khz < startKhz() || khz > endKhz())
            return std::nullopt;
        _frequencyKhz = khz;
        _flags |= kUserDefinedBit;
        return levelPayload(world, rng);
    }
    case 'F': {
        // Exactly two decimal digits are required, e.g. "05". On duv7-like models the value is
        // stored inverted: with a maximum of 10, "03" is kept as 7.
        if (payload.size() != 2)
            return std::nullopt;
        const auto raw = parseDecimal(payload);
        if (!raw || *raw > maxSquelch())
            return std::nullopt;
        _squelch = isDuv7Like() ? maxSquelch() - *raw : *raw;
        return QByteArray();
    }
    case 'G': {
        if (_model != SimModel::duv8 || payload.size() != 2)
            return std::nullopt;
        const auto eq = parseDecimal(payload);
        if (!eq || *eq > _cfg.maxEq)
            return std::nullopt;
        _eq = *eq;
        return QByteArray();
    }
    case 'N':
        if (!payload.isEmpty())
            return std::nullopt;
        _storedName = _name;
        return QByteArray();
    case 'Q': {
        const auto on = onOff();
        if (_model != SimModel::duv8 || !on)
            return std::nullopt;
        // '1' clears the encryption-off bit and '0' sets it.
        _flags = *on ? (_flags & ~kEncryptionOffBit) : (_flags | kEncryptionOffBit);
        return QByteArray();
    }
    case 'R':
        if (payload.size() != 1 || payload[0] < '0' || payload[0] > '2')
            return std::nullopt;
        // '0', '1' and '2' become the SimAntenna enumerators in declaration order.
        _antenna = SimAntenna(payload[0] - '0');
        return QByteArray();
    default:
        return std::nullopt;
    }
}

// On success the reply is the new frequency in 25 kHz steps, as read 'E' reports it.
std::optional<QByteArray> SimChannel::writeGroupAndChannel(const QByteArray& payload)
{
    const auto valid = [&](int g, int ch) { return presetKhz(g, ch) > 0; };
    int g = 0;
    int ch = 0;
    if (_model == SimModel::duv5) {
        // Decimal without padding, so "112" could be 1/12 or 11/2: the receiver takes
        // the first split that names an existing preset, shorter group first.
        if (payload.size() < 2 || payload.size() > 4)
            return std::nullopt;
        // glen stays below the payload size, so the channel part is never empty. For "112" the
        // split 1/12 is tried first, and 11/2 only if preset 1/12 does not exist.
        for (int glen = 1; glen <= 2 && glen < payload.size(); ++glen) {
            const QByteArray gs = payload.left(glen);
            const QByteArray cs = payload.mid(glen);
            // Skips splits with a leading zero or a three-digit channel, e.g. "1234" at glen 1.
            if (cs.size() > 2 || gs[0] == '0' || cs[0] == '0')
                continue;
            const auto pg = parseDecimal(gs);
            const auto pc = parseDecimal(cs);
            if (pg && pc && valid(*pg, *pc)) {
                g = *pg;
                ch = *pc;
                break;
            }
        }
    } else {
        // Two hex digits for the group and two for the channel: "020A" means group 2, channel 10.
        if (payload.size() != 4)
            return std::nullopt;
        const auto pg = parseHex(payload.left(2), 2);
        const auto pc = parseHex(payload.mid(2), 2);
        if (pg && pc) {
            g = *pg;
            ch = *pc;
        }
    }
    // When no split matched, g and ch are still 0, so this check rejects the request.
    if (!valid(g, ch))
        return std::nullopt;
    _group = g;
    _channel = ch;
    _frequencyKhz = presetKhz(g, ch);
    // A preset is selected now, so the frequency is no longer user-defined.
    _flags &= ~kUserDefinedBit;
    return hex4(_frequencyKhz / 25);
}

} // namespace orvane::sim
