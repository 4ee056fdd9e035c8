#pragma once

// A scripted receiver at the far end of an in-process link: it answers each
// request (without its CR) from a table, stays silent for everything else and
// keeps every request it saw. Enough to pin the wire formats down exactly.

#include "vorel_connect/vorel_channel.h"
#include "vorel_connect/vorel_connect_in_process.h"

#include "support/test_support.h"

#include <QMap>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace orvane::test {

class ScriptedReceiver {
public:
    ScriptedReceiver()
    {
        link = std::make_shared<VorelConnectInProcess>();
        QPointer<VorelConnectInProcess> weakLink = link.get();
        link->setPeer([this, weakLink](const QByteArray& bytes) {
            QString request = QString::fromLatin1(bytes);
            if (request.endsWith(QLatin1Char('\r')))
                request.chop(1);
            requests << request;
            const auto it = replies.constFind(request);
            if (it == replies.constEnd() || !weakLink)
                return;
            weakLink->deliver("$" + request.mid(1, 2).toLatin1() + it->toLatin1() + "\r");
        });
        run(link->open(QStringLiteral("scripted")));
        channel = std::make_shared<VorelChannel>(QStringLiteral("01"), link);
    }

    // `request` is the request text without CR ("%01A"); `payload` the reply after "$" and the address.
    void reply(const QString& request, const QString& payload) { replies.insert(request, payload); }
    // After a time-out the link probes the address with a read (frequency,
    // squelch or model, whichever reply differs from the late one) before its
    // next command, so that a late reply cannot answer that one: answered here.
    void answerProbes()
    {
        reply(QStringLiteral("%01E"), QStringLiteral("4E20"));
        reply(QStringLiteral("%01F"), QStringLiteral("05037F"));
        reply(QStringLiteral("%01A"), QStringLiteral("8001A2B3C4D"));
    }

    std::shared_ptr<VorelConnectInProcess> link;
    std::shared_ptr<VorelChannel> channel;
    QMap<QString, QString> replies;
    QStringList requests;
};

} // namespace orvane::test
