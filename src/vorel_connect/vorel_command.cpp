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
        received = reply; // the CR and anything after it are dropped
        return true;
    }
    // Not ours. Whatever followed the CR may be the start of our reply (a foreign
    // reply's end and ours can share one chunk), so it stays for the next bytes.
    received = reply + received.mid(e + 1);
    return false;
}

QString VorelCommand::toHexString(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}
