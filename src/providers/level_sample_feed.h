#pragma once

#include "utils/listeners.h"

#include <QDateTime>
#include <QString>

#include <functional>

// One reading of a polled channel as the level polling made it: the show watch
// (alerts, event log, recording) listens here and never asks the wire itself.
struct LevelSample {
    qint64 timeMs = 0; // ms since the epoch
    int address = 0;
    QString name;
    double rfDbuvA = 0;
    double rfDbuvB = 0;
    int afLevel = 0;
    int batteryLevel = 0;
    bool isMute = false;
    bool isOffline = false;
    bool dualAntenna = false;     // the model reports each antenna on its own
    double sqThresholdDbuv = 0;   // the squelch opens above this
};

// Every sample of every notifier, in the order they were made (UI thread only).
class LevelSampleFeed {
public:
    static Listeners<const LevelSample&>& listeners()
    {
        static Listeners<const LevelSample&> l;
        return l;
    }
    [[nodiscard]] static Subscription listen(std::function<void(const LevelSample&)> cb)
    {
        return listeners().add(std::move(cb));
    }
    // Tests replace the clock that stamps the samples; an empty function restores it.
    static std::function<qint64()>& clock()
    {
        static std::function<qint64()> c;
        return c;
    }
    static qint64 now() { return clock() ? clock()() : QDateTime::currentMSecsSinceEpoch(); }
    static void publish(const LevelSample& s)
    {
        if (!listeners().empty())
            listeners().notify(s);
    }
};

// An operator write that changed a channel ("frequency", "squelch", "name", ...), for the event log.
struct ChannelWrite {
    int address = 0;
    QString name;
    QString what;
    QString value;
};

class ChannelWriteFeed {
public:
    static Listeners<const ChannelWrite&>& listeners()
    {
        static Listeners<const ChannelWrite&> l;
        return l;
    }
    [[nodiscard]] static Subscription listen(std::function<void(const ChannelWrite&)> cb)
    {
        return listeners().add(std::move(cb));
    }
    static void publish(const ChannelWrite& w)
    {
        if (!listeners().empty())
            listeners().notify(w);
    }
};
