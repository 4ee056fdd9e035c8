#include "vorel_connect/vorel_command.h"

#include <utility>

void VorelCompleter::complete()
{
    if (_completed)
        return;
    _completed = true;
    if (auto h = std::exchange(_waiter, {}))
        h.resume();
}

void VorelCompleter::abandonWait()
{
    if (auto h = std::exchange(_waiter, {}))
        h.resume();
}

VorelCommand::VorelCommand(const QString& command_, int timeout_)
    : command(command_)
    , timeout(timeout_)
    , _address(command_.mid(1, 2))
{
    isBroadcast = (_address == QLatin1String("00"));
}

QByteArray VorelCommand::commandBytes() const
{
    // One byte per character. Characters beyond Latin-1 become '?' rather than
    // their low byte, which could otherwise forge a CR in the middle of a request.
    return command.toLatin1();
}

bool VorelCommand::handleRecvData(const QByteArray& bytes)
{
    received.append(QLatin1StringView(bytes.constData(), bytes.size()));

    // Broadcast: every receiver may answer at once and garble the line, so any byte counts.
    if (isBroadcast)
        return true;

    const qsizetype s = received.indexOf(QLatin1Char(kStarting));
    const qsizetype e = received.lastIndexOf(QLatin1Char(kEnding));
    if (s < 0 || e < 0 || s >= e)
        return false;

    QString reply = received.mid(s, e - s);

    // A stale or foreign reply in front of ours: keep only the last one.
    const qsizetype last = reply.lastIndexOf(QLatin1Char(kStarting));
    if (last > 0)
        reply = reply.mid(last);

    if (reply.size() > 2 && QStringView(reply).mid(1, 2) == _address) {
        if (acceptedLengths != 0 && !(acceptedLengths & vorelReplyLengthBit(reply.size() - 3))) {
            // The late answer of an earlier request to our address: never ours.
            received = received.mid(e + 1);
            return false;
        }
        received = reply; // the CR and anything after it are dropped
        return true;
    }
    // Not ours. Whatever followed the CR may be the start of our reply (a foreign
    // reply's end and ours can share one chunk), so it stays for the next bytes.
    received = reply + received.mid(e + 1);
    return false;
}

quint32 vorelReplyLengths(const QString& request)
{
    constexpr quint32 any = ~quint32(0);
    if (request.size() < 4)
        return any;
    const auto bit = [](int length) { return vorelReplyLengthBit(length); };
    const char16_t letter = request.at(3).unicode();
    if (request.at(0) == QLatin1Char('%')) {
        switch (letter) {
        case 'A':
            return bit(11); // model code, four calibration values
        case 'B':
            return bit(4); // version digits and the flag byte
        case 'C':
        case 'F':
            return bit(6); // name; squelch fields
        case 'D':
            return bit(4) | bit(2); // group and channel (DUV-5: one character each)
        case 'E':
        case 'G':
        case 'I':
        case 'J':
            return bit(4);
        case 'H': {
            // Group count and channel count (DUV-5: one digit per group, up to 11 groups).
            quint32 lengths = 0;
            for (int n = 1; n <= 11; ++n)
                lengths |= bit(n);
            return lengths;
        }
        case 'N':
            return bit(8) | bit(6); // the level layout (shorter while the model is unknown)
        default:
            return any;
        }
    }
    if (request.at(0) == QLatin1Char('#')) {
        switch (letter) {
        case 'D':
            return bit(4); // the preset's frequency
        case 'E':
            return bit(8) | bit(6); // the level layout
        case 'B':
        case 'C':
        case 'F':
        case 'G':
        case 'N':
        case 'Q':
        case 'R':
            return bit(0); // an acknowledgement without payload
        default:
            return any;
        }
    }
    return any;
}

QString VorelCommand::toHexString(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}
