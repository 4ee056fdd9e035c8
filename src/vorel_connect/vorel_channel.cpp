/*
 * Drives one addressed receiver over a shared Vorel link: it builds each request, sends it through
 * the VorelConnect it holds only weakly, and parses fixed-position hex fields of the reply into
 * its own cached state (model, frequency, group and channel, squelch, EQ, levels, channel counts).
 * Reads fill that state, while writes check their argument, send, and update the cache only on
 * success. Composite routines chain them: readMaxChannelWithGroup saves the tuning, switches
 * group, reads a count and restores, and getMaxChannel caches counts in maxChannels, where 0 means
 * not yet known. Call order matters, because the model decides reply layouts and value encodings,
 * and endFrequency is built on startFrequency.
 */
#include "vorel_connect/vorel_channel.h"

#include "utils/qv_log.h"
#include "utils/vorel_helper.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_sweep.h"


#include <cmath>
#include <limits>
#include <tuple>

namespace {

// Built once on first use; initialisation of a function-local static is thread-safe.
const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("VorelChannel"));
    return l;
}

// Timeouts and delays are handed unchanged to VorelConnect::send; the group/channel write gets a
// longer timeout and a delay, and the EQ write gets a delay.
constexpr int kReadTimeout = 80;
constexpr int kGroupChannelTimeout = 350;
constexpr int kGroupChannelDelay = 100;
constexpr int kEqDelay = 200;
constexpr int kFrequencyStepKhz = int(kVorelTuneStepKhz);
// Lower bound for a frequency read back: a field that fails to parse reads as 0 steps and so falls
// below it and is rejected.
constexpr double kLowestFrequencyMhz = 400.0;
constexpr double kLowestWritableMhz = kVorelLowestTuneKhz / 1000.0;
constexpr double kHighestWritableMhz = kVorelHighestTuneKhz / 1000.0;
// Used only while the squelch top was never read.
constexpr int kDefaultMaxSquelch = 5;
constexpr int kMaxEqSetting = 29;
constexpr int kNameLength = 6;
// Upper bounds on the loops in guaranteedGetFrequencyRange and getMaxChannel.
constexpr int kRangePasses = 5;
constexpr int kMaxChannelAttempts = 3;

// Returns -1 for anything but 0-9, a-f and A-F, so callers use it both to test a character and to
// convert it.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// With a step of s kHz, 256 steps give 256·s/1000 MHz.
double stepsToMhz(int steps)
{
    return steps * double(kFrequencyStepKhz) / 1000.0;
}

// Removes only space characters, unlike QString::trimmed, which also strips tabs and newlines;
// inner spaces stay, so " A B " becomes "A B".
QString trimBlanks(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' '))
        ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

} // namespace

// Any value not matched, including unknown, gives "Unknown".
QString vorelModelName(VorelModel model)
{
    switch (model) {
    case VorelModel::duv7:
        return QStringLiteral("DUV-7");
    case VorelModel::duv8:
        return QStringLiteral("DUV-8");
    case VorelModel::duv5:
        return QStringLiteral("DUV-5");
    case VorelModel::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

VorelChannel::VorelChannel(QString address_, std::weak_ptr<VorelConnect> link)
    : address(std::move(address_)), weakVorelConnect(std::move(link))
{
}

int VorelChannel::intAddress() const
{
    // QString::toInt reads decimal and gives 0 when the address is not a number.
    return address.toInt();
}

// ---------------------------------------------------------------- pure helpers

int VorelChannel::_intFromHexString(const QString& text, int start, int end)
{
    // An empty or out-of-range span gives 0, the same as a real zero field, which is why several
    // readers treat 0 as a failed read.
    if (start < 0 || end > text.size() || start >= end)
        return 0;
    // Parsed by hand: a sign, blanks or a "0x" prefix are not hex digits on this wire.
    qint64 value = 0;
    for (int i = start; i < end; ++i) {
        const int d = hexDigitValue(text.at(i));
        if (d < 0)
            return 0;
        // Each digit shifts the sum one hex place: for "1F", 1 becomes 1·16+15 = 31. The 64-bit
        // sum lets the next check catch a value past INT_MAX, which also reads as 0.
        value = value * 16 + d;
        if (value > std::numeric_limits<int>::max())
            return 0;
    }
    return int(value);
}

QString VorelChannel::_hexStringFromFrequency(double mhz)
{
    // The frequency becomes whole kHz before the step conversion: 470.25 MHz becomes 470250 kHz.
    return vorelTuneSteps(std::llround(mhz * 1000.0)); // halves away from zero
}

VorelModel VorelChannel::_modelFromCode(const QString& modelCode)
{
    if (modelCode.isEmpty())
        return VorelModel::unknown;
    // Only the first character of the code decides: "8" followed by anything gives duv8, and any
    // other first character gives unknown.
    switch (modelCode.at(0).unicode()) {
    case '8':
        return VorelModel::duv8;
    case '7':
        return VorelModel::duv7;
    case '5':
        return VorelModel::duv5;
    default:
        return VorelModel::unknown;
    }
}

void VorelChannel::_setMaxGroup()
{
    // With fewer than 31 groups, the count list is rebuilt with one zero ("not yet read") per
    // group, and a negative maxGroup gives an empty list. Otherwise maxGroup becomes 0 and the old
    // list stays.
    if (maxGroup < 31) {
        maxChannels = QList<int>(qMax(0, maxGroup), 0);
    } else {
        maxGroup = 0;
    }
}

int VorelChannel::_levelReplyLength() const
{
    return vorelLevelReplyLength(model);
}

VorelLevels VorelChannel::levels() const
{
    // levels() and setLevels copy the nine level fields into and out of one VorelLevels, so the
    // shared parsing and conversion functions can work on them.
    return {afLevel, batteryLevel, rfAdcA, rfAdcB, phaseAdc, rfDbuvA, rfDbuvB, rfLevelA, rfLevelB};
}

void VorelChannel::setLevels(const VorelLevels& l)
{
    afLevel = l.afLevel;
    batteryLevel = l.batteryLevel;
    rfAdcA = l.rfAdcA;
    rfAdcB = l.rfAdcB;
    phaseAdc = l.phaseAdc;
    rfDbuvA = l.rfDbuvA;
    rfDbuvB = l.rfDbuvB;
    rfLevelA = l.rfLevelA;
    rfLevelB = l.rfLevelB;
}

bool VorelChannel::_parseAdcValue(const QString& reply)
{
    // The current levels go in with the model and calibration; the fields change only if parsing
    // succeeds, and keep their old values otherwise.
    const auto parsed = parseVorelLevels(reply, model, calibration(), levels());
    if (!parsed)
        return false;
    setLevels(*parsed);
    return true;
}

void VorelChannel::_calculateAllRF_dBuV_model8()
{
    // The model 8 and model 7 conversions both work on a copy and write every field back.
    VorelLevels l = levels();
    vorelRfFromAdcModel8(l, calibration());
    setLevels(l);
}

void VorelChannel::_calculateAllRF_dBuV_model7()
{
    VorelLevels l = levels();
    vorelRfFromAdcModel7(l, calibration());
    setLevels(l);
}

// ---------------------------------------------------------------- exchange

QCoro::Task<std::optional<VorelCommand>> VorelChannel::_send(char start, char letter, const QString& payload,
                                                             int timeout, int delay)
{
    auto link = weakVorelConnect.lock();
    // A link that has gone away ends the exchange with no reply instead of an error.
    if (!link)
        co_return std::nullopt;
    QString request;
    request.reserve(5 + payload.size());
    // Layout: start character, address, command letter, payload, then kASCII_0x0D; for example
    // '%', address "01" and 'A' give "%01A" followed by the terminator.
    request += QLatin1Char(start);
    request += address;
    request += QLatin1Char(letter);
    request += payload;
    request += QLatin1Char(kASCII_0x0D);
    // Tasks that take non-trivial arguments by value are made in a statement of
    // their own, never inside the co_await: GCC 12 may destroy such an argument twice.
    auto exchange = link->send(std::move(request), timeout, delay);
    co_return co_await std::move(exchange);
}

QCoro::Task<bool> VorelChannel::_sendExpectingSuccess(char start, char letter, const QString& payload, int timeout,
                                                      int delay)
{
    const auto cmd = co_await _send(start, letter, payload, timeout, delay);
    // True only when a reply arrived with status success; the reply text is not looked at.
    co_return cmd && cmd->status == VorelCmdStatus::success;
}

// ---------------------------------------------------------------- reads

QCoro::Task<bool> VorelChannel::readModel()
{
    // A strong reference keeps the channel alive across the awaits below (it is empty when the
    // channel is not owned by a shared_ptr); most coroutines here begin the same way.
    auto self = weak_from_this().lock();
    const auto cmd = co_await _send('%', 'A', {}, kReadTimeout, 0);
    // Positions 0-2 hold the "$" and the address, so a reply shorter than 6 cannot hold the model
    // code.
    if (!cmd || cmd->status != VorelCmdStatus::success || cmd->received.size() < 6)
        co_return false;
    const QString& r = cmd->received;
    const VorelModel m = _modelFromCode(r.mid(3, 3));
    // A code that is not recognised leaves any model read earlier in place.
    if (m != VorelModel::unknown)
        model = m;
    // Both low points first, then both high points.
    vtaLow = _intFromHexString(r, 6, 8);
    vtbLow = _intFromHexString(r, 8, 10);
    vtaHigh = _intFromHexString(r, 10, 12);
    vtbHigh = _intFromHexString(r, 12, 14);
    // All four fields are stored, but any zero among them, real or from a failed parse, makes the
    // read fail.
    co_return vtaLow != 0 && vtbLow != 0 && vtaHigh != 0 && vtbHigh != 0;
}

QCoro::Task<bool> VorelChannel::readFirmwareVersion()
{
    auto self = weak_from_this().lock();
    const auto cmd = co_await _send('%', 'B', {}, kReadTimeout, 0);
    if (!cmd || cmd->status != VorelCmdStatus::success || cmd->received.size() < 7)
        co_return false;
    const QString& r = cmd->received;
    // Characters 3, 4 and 5 form the version: "123" gives "1.23".
    firmwareVersion = r.mid(3, 1) + QLatin1Char('.') + r.mid(4, 2);
    // Only the low byte of character 6 is used, as a set of bits.
    const int flags = r.at(6).unicode() & 0xFF;
    isMute = flags & 0x02;
    isUserDefinedFrequency = flags & 0x01;
    // These two bits are read only on DUV-8, and other models keep their earlier values;
    // encryption counts as on when its bit is clear.
    if (model == VorelModel::duv8) {
        isEncryption = !(flags & 0x20);
        isLocked = flags & 0x08;
    }
    co_return true;
}

QCoro::Task<bool> VorelChannel::readName()
{
    auto self = weak_from_this().lock();
    const auto cmd = co_await _send('%', 'C', {}, kReadTimeout, 0);
    if (!cmd || cmd->status != VorelCmdStatus::success || cmd->received.size() < 9)
        co_return false;
    name = trimBlanks(cmd->received.mid(3, kNameLength));
    co_return true;
}

QCoro::Task<bool> VorelChannel::readGroupAndChannel()
{
    auto self = weak_from_this().lock();
    const auto cmd = co_await _send('%', 'D', {}, kReadTimeout, 0);
    if (!cmd || cmd->status != VorelCmdStatus::success)
        co_return false;
    const QString& r = cmd->received;
    // Long form with two hex digits each: "0A" and "10" give group 10, channel 16. A group above
    // 30 or a channel above 60 is logged, and nothing is stored.
    if (r.size() >= 7) {
        const int g = _intFromHexString(r, 3, 5);
        const int c = _intFromHexString(r, 5, 7);
        if (g > 30 || c > 60) {
            log().debug(QStringLiteral("%1 group/channel out of range: %2/%3").arg(address).arg(g).arg(c));
            co_return false;
        }
        group = g;
        channel = c;
        co_return true;
    }
    // The short form: one hex digit for the group, one character for the channel.
    if (model != VorelModel::duv5)
        co_return false;
    if (r.size() < 5 || hexDigitValue(r.at(3)) < 0)
        co_return false;
    const int g = hexDigitValue(r.at(3));
    // Group digit 0 maps to 1, digits 1-11 are taken as they are, and 12-15 leave group unchanged
    // while the read still succeeds.
    if (g >= 1 && g <= 11)
        group = g;
    else if (g == 0)
        group = 1;
    const QChar c = r.at(4);
    const int cd = hexDigitValue(c);
    // A channel character with code 0x40 means 16 and a hex digit 1-15 is taken as it is; anything
    // else leaves channel unchanged.
    if (c.unicode() == 0x40)
        channel = 16;
    else if (cd >= 1 && cd <= 15)
        channel = cd;
    co_return true;
}

QCoro::Task<bool> VorelChannel::readFrequency()
{
    auto self = weak_from_this().lock();
    const auto cmd = co_await _send('%', 'E', {}, kReadTimeout, 0);
    if (!cmd || cmd->status != VorelCmdStatus::success)
        co_return false;
    // Four hex digits of tuning steps, at positions 3-6.
    const double mhz = stepsToMhz(_intFromHexString(cmd->received, 3, 7));
    if (mhz < kLowestFrequencyMhz)
        co_return false;
    frequency = mhz;
    co_return true;
}

QCoro::Task<bool> VorelChannel::readSquelch()
{
    auto self = weak_from_this().lock();
    const auto cmd = co_await _send('%', 'F', {}, kReadTimeout, 0);
    // Three fields of two hex digits: a cut reply would read its missing ones as 0.
    if (!cmd || cmd->status != VorelCmdStatus::success || cmd->received.size() < 9)
        co_return false;
    const QString& r = cmd->received;
    maxSquelch = _intFromHexString(r, 3, 5);
    squelch = _intFromHexString(r, 5, 7);
    squelchAdc = _intFromHexString(r, 7, 9);
    // These models count the level the other way round.
    if (_isDuv7Like())
        squelch = maxSquelch - squelch;
    co_return true;
}

QCoro::Task<bool> VorelChannel::readEQ()
{
    auto self = weak_from_this().lock();
    // EQ support depends on the model, so an unknown model is read first; if that read fails, EQ
    // is refused.
    if (model == VorelModel::unknown)
        co_await readModel();
    if (model != VorelModel::duv8) {
        log().debug(address + QStringLiteral(" EQ not supported"));
        co_return false;
    }
    const auto cmd = co_await _send('%', 'G', {}, kReadTimeout, 0);
    // Two fields of two hex digits after "$" and the address.
    if (!cmd || cmd->status != VorelCmdStatus::success || cmd->received.size() < 7)
        co_return false;
    maxEq = _intFromHexString(cmd->received, 3, 5);
    eq = _intFromHexString(cmd->received, 5, 7);
    co_return true;
}

QCoro::Task<bool> VorelChannel::readStartFrequency()
{
    auto self = weak_from_this().lock();
    const auto cmd = co_await _send('%', 'I', {}, kReadTimeout, 0);
    if (!cmd || cmd->status != VorelCmdStatus::success)
        co_return false;
    // Unlike readFrequency there is no lower bound, so a failed parse stores 0, which
    // guaranteedGetFrequencyRange treats as still missing.
    startFrequency = stepsToMhz(_intFromHexString(cmd->received, 3, 7));
    co_return true;
}

QCoro::Task<bool> VorelChannel::readMaxUserChannel()
{
    auto self = weak_from_this().lock();
    const auto cmd = co_await _send('%', 'J', {}, kReadTimeout, 0);
    if (!cmd || cmd->status != VorelCmdStatus::success)
        co_return false;
    maxUserChannel = _intFromHexString(cmd->received, 3, 7);
    if (maxUserChannel == 0)
        co_return false;
    // The end is the start plus the channel count in steps, so startFrequency must already be
    // read; a zero count fails and leaves endFrequency as it was.
    endFrequency = startFrequency + stepsToMhz(maxUserChannel);
    co_return true;
}

// Returns the raw H reply for the caller to parse, since its layout depends on the model and on
// the group the receiver stands in.
QCoro::Task<std::optional<VorelCommand>> VorelChannel::_readMaxGroupAndChannel()
{
    auto self = weak_from_this().lock();
    auto cmd = co_await _send('%', 'H', {}, kReadTimeout, 0);
    if (!cmd || cmd->status != VorelCmdStatus::success)
        co_return std::nullopt;
    co_return cmd;
}

QCoro::Task<bool> VorelChannel::readMaxGroupOnly(bool withChannels)
{
    auto self = weak_from_this().lock();
    const auto cmd = co_await _readMaxGroupAndChannel();
    if (!cmd)
        co_return false;
    const QString& r = cmd->received;
    if (model == VorelModel::duv5) {
        maxGroup = _intFromHexString(r, 3, 4);
        // _setMaxGroup may zero maxGroup or keep an older list, which is why the loop below is
        // bounded by both.
        _setMaxGroup();
        // Group k's count is the digit at position 2 + k; 0 stands for 16.
        for (int k = 1; k <= maxGroup && k <= maxChannels.size(); ++k) {
            const int count = _intFromHexString(r, 2 + k, 3 + k);
            maxChannels[k - 1] = count == 0 ? 16 : count;
        }
    } else {
        // Other models give two hex digits. The per-group counts stay zero until read, except
        // group 1 when withChannels asks for it now; that read switches groups and then restores
        // the tuning.
        maxGroup = _intFromHexString(r, 3, 5);
        _setMaxGroup();
        if (withChannels)
            co_await readMaxChannelWithGroup(1, true);
    }
    co_return true;
}

QCoro::Task<bool> VorelChannel::readAdcValue()
{
    auto self = weak_from_this().lock();
    // The model decides the layout of the level reply.
    if (model == VorelModel::unknown)
        co_await readModel();
    const auto cmd = co_await _send('%', 'N', {}, kReadTimeout, 0);
    if (!cmd || cmd->status != VorelCmdStatus::success)
        co_return false;
    co_return _parseAdcValue(cmd->received);
}

// ---------------------------------------------------------------- writes

QCoro::Task<bool> VorelChannel::writeMute(bool mute)
{
    auto self = weak_from_this().lock();
    const QString payload = mute ? QStringLiteral("1") : QStringLiteral("0");
    co_return co_await _sendExpectingSuccess('#', 'B', payload, kReadTimeout, 0);
}

QCoro::Task<bool> VorelChannel::writeSquelch(int level)
{
    auto self = weak_from_this().lock();
    if (weakVorelConnect.expired())
        co_return false;
    if (maxSquelch == 0)
        maxSquelch = kDefaultMaxSquelch; // the usual top level when it was never read
    // The range uses the read or default top: with a top of 5, levels 0-5 pass.
    if (level < 0 || level > maxSquelch) {
        log().warning(QStringLiteral("%1 squelch %2 not within reasonable range").arg(address).arg(level));
        co_return false;
    }
    // With a top of 5 and level 2, models for which _isDuv7Like holds get 5 - 2 = 3, sent as "03";
    // other models get "02".
    const int value = _isDuv7Like() ? maxSquelch - level : level;
    const QString payload = QString::number(value).rightJustified(2, QLatin1Char('0'));
    const bool ok = co_await _sendExpectingSuccess('#', 'F', payload, kReadTimeout, 0);
    if (ok)
        squelch = level;
    co_return ok;
}

QCoro::Task<bool> VorelChannel::writeFrequencyReturnADC(double mhz, int timeout)
{
    auto self = weak_from_this().lock();
    if (weakVorelConnect.expired())
        co_return false;
    // The test is a negated AND so that NaN, which fails every comparison, is rejected as well.
    if (!(mhz >= kLowestWritableMhz && mhz <= kHighestWritableMhz)) {
        log().warning(QStringLiteral("%1 frequency %2 not within reasonable range").arg(address).arg(mhz));
        co_return false;
    }
    const QString payload = _hexStringFromFrequency(mhz);
    const auto cmd = co_await _send('#', 'E', payload, timeout, 0);
    if (!cmd || cmd->status != VorelCmdStatus::success)
        co_return false;
    // One exchange tunes and measures: the reply has the level layout. Without a
    // readable level the tune counts as failed: a sweep must not file an old level here.
    if (!_parseAdcValue(cmd->received))
        co_return false;
    frequency = mhz;
    // The receiver now stands on its own frequency: a later count read that
    // switches groups must bring it back here, not to a preset it left.
    isUserDefinedFrequency = true;
    co_return true;
}

// Handles a tune reply that arrived by another path the same way writeFrequencyReturnADC does: the
// levels must parse before the frequency and the user-defined flag change.
bool VorelChannel::takeTuneReply(double mhz, const QString& reply)
{
    if (!_parseAdcValue(reply))
        return false;
    frequency = mhz;
    isUserDefinedFrequency = true;
    return true;
}

QCoro::Task<bool> VorelChannel::writeGroupAndChannel(int group_, int channel_)
{
    auto self = weak_from_this().lock();
    if (weakVorelConnect.expired())
        co_return false;
    // Only the group is range-checked; the channel is sent as given.
    if (group_ < 1 || group_ > 16) {
        log().warning(QStringLiteral("%1 group %2 not within reasonable range").arg(address).arg(group_));
        co_return false;
    }
    QString payload;
    if (model == VorelModel::duv5) {
        // DUV-5 takes plain decimal digits, so group 3 channel 12 gives "312"; other models take
        // two upper-case hex digits each, giving "030C".
        payload = QString::number(group_) + QString::number(channel_);
    } else {
        payload = QString::number(group_, 16).toUpper().rightJustified(2, QLatin1Char('0'))
                  + QString::number(channel_, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    const auto cmd = co_await _send('#', 'D', payload, kGroupChannelTimeout, kGroupChannelDelay);
    if (!cmd || cmd->status != VorelCmdStatus::success)
        co_return false;
    group = group_;
    channel = channel_;
    // The receiver is now on a preset, so backupFreqSettings will save the group and channel
    // instead of a frequency.
    isUserDefinedFrequency = false;
    // The receiver answers with the preset's frequency; a reply without one keeps the old value.
    if (cmd->received.size() >= 7)
        frequency = stepsToMhz(_intFromHexString(cmd->received, 3, 7));
    co_return true;
}

QCoro::Task<bool> VorelChannel::writeEQ(int eq_)
{
    auto self = weak_from_this().lock();
    if (weakVorelConnect.expired())
        co_return false;
    // EQ writes work only on DUV-8 and only for 0-29; a wrong model is logged with the same range
    // warning.
    if (eq_ < 0 || eq_ > kMaxEqSetting || model != VorelModel::duv8) {
        log().warning(QStringLiteral("%1 EQ %2 not within reasonable range").arg(address).arg(eq_));
        co_return false;
    }
    const QString payload = VorelHelper::toStringAddress(eq_);
    co_return co_await _sendExpectingSuccess('#', 'G', payload, kReadTimeout, kEqDelay);
}

QCoro::Task<bool> VorelChannel::writeName(const QString& name_)
{
    auto self = weak_from_this().lock();
    // The name is cut or padded with spaces to 6 characters, so "ABC" becomes "ABC   "; readName
    // trims the spaces back off.
    const QString wire = name_.left(kNameLength).leftJustified(kNameLength, QLatin1Char(' '));
    co_return co_await _sendExpectingSuccess('#', 'C', wire, kReadTimeout, 0);
}

QCoro::Task<bool> VorelChannel::writeToEEPROM()
{
    auto self = weak_from_this().lock();
    co_return co_await _sendExpectingSuccess('#', 'N', {}, kReadTimeout, 0);
}

QCoro::Task<bool> VorelChannel::writeEncryption(bool on)
{
    auto self = weak_from_this().lock();
    const QString payload = on ? QStringLiteral("1") : QStringLiteral("0");
    co_return co_await _sendExpectingSuccess('#', 'Q', payload, kReadTimeout, 0);
}

QCoro::Task<bool> VorelChannel::writeAntenna(VorelAntenna antenna)
{
    auto self = weak_from_this().lock();
    const QString payload = QString::number(int(antenna));
    co_return co_await _sendExpectingSuccess('#', 'R', payload, kReadTimeout, 0);
}

QCoro::Task<bool> VorelChannel::duv()
{
    auto self = weak_from_this().lock();
    // The timeout -1 is passed to send unchanged.
    co_return co_await _sendExpectingSuccess('%', 'O', {}, -1, 0);
}

// ---------------------------------------------------------------- composites

QCoro::Task<void> VorelChannel::guaranteedGetFrequencyRange()
{
    auto self = weak_from_this().lock();
    // Each pass reads only what is still missing, and an end below the start is read again; after
    // five passes either value may still be 0.
    for (int pass = 0; pass < kRangePasses; ++pass) {
        if (startFrequency == 0.0)
            co_await readStartFrequency();
        if (endFrequency == 0.0 || endFrequency < startFrequency)
            co_await readMaxUserChannel();
        if (startFrequency != 0.0 && endFrequency != 0.0)
            break;
    }
}

void VorelChannel::backupFreqSettings()
{
    // Saves one of two forms: a free frequency with group and channel zeroed, or a preset with the
    // frequency zeroed. restoreFreqSettings picks its path from backupIsUserDefined.
    backupIsUserDefined = isUserDefinedFrequency;
    if (backupIsUserDefined) {
        backupFrequency = frequency;
        backupGroup = 0;
        backupChannel = 0;
    } else {
        backupFrequency = 0.0;
        backupGroup = group;
        backupChannel = channel;
    }
}

QCoro::Task<bool> VorelChannel::restoreFreqSettings()
{
    auto self = weak_from_this().lock();
    if (backupIsUserDefined) {
        // The range is read before re-tuning; while the range is unknown (0), a positive backup
        // frequency fails the check and nothing is written. The result is true in every case.
        co_await guaranteedGetFrequencyRange();
        if (startFrequency <= backupFrequency && backupFrequency <= endFrequency)
            co_await writeFrequencyReturnADC(backupFrequency, 150);
    } else if (backupGroup > 0 && backupChannel > 0) {
        co_await writeGroupAndChannel(backupGroup, backupChannel);
    }
    co_return true;
}

QCoro::Task<bool> VorelChannel::readMaxChannelWithGroup(int group_, bool withBackup)
{
    auto self = weak_from_this().lock();
    bool restore = false;
    if (withBackup) {
        // No backup is needed when the receiver already stands on channel 1 of the target group as
        // a preset, since the switch would put it exactly there.
        const bool alreadyThere = !isUserDefinedFrequency && group == group_ && channel == 1;
        if (!alreadyThere) {
            backupFreqSettings();
            restore = true;
        }
    }
    // The H reply counts only the group the receiver stands in, so switch there first.
    // A refused switch leaves the receiver in its own group: its count would be
    // stored under the wrong group, and there is nothing to restore.
    if (group_ == group) {
        // In the same group no switch happens, so a backup taken above is not restored.
        restore = false;
    } else {
        const bool switched = co_await writeGroupAndChannel(group_, 1);
        if (!switched)
            co_return false;
    }

    const auto cmd = co_await _readMaxGroupAndChannel();
    // The restore runs before the reply is checked, so a failed read still puts the receiver back.
    if (restore)
        co_await restoreFreqSettings();
    if (!cmd)
        co_return false;
    // The count is two hex digits at positions 5-6. Only 1-98 is stored, and only for a group
    // inside the list, but the read still counts as done when the value is dropped.
    const int count = _intFromHexString(cmd->received, 5, 7);
    if (count > 0 && count < 99 && group_ >= 1 && group_ <= maxChannels.size())
        maxChannels[group_ - 1] = count;
    co_return true;
}

QCoro::Task<int> VorelChannel::getMaxChannel(int group_, bool withBackup)
{
    auto self = weak_from_this().lock();
    // A group outside the list gives 0.
    if (group_ < 1 || group_ > maxChannels.size())
        co_return 0;
    int count = maxChannels[group_ - 1];
    // A cached non-zero count returns without any exchange; otherwise up to three reads run,
    // stopping once a non-zero count arrives, and 0 means still unknown.
    for (int attempt = 0; count == 0 && attempt < kMaxChannelAttempts; ++attempt) {
        const bool read = co_await readMaxChannelWithGroup(group_, withBackup);
        if (read) {
            // The list may have been replaced by a group read meanwhile.
            if (group_ > maxChannels.size())
                co_return 0;
            count = maxChannels[group_ - 1];
        }
    }
    co_return count;
}
