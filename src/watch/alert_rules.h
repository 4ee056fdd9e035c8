#pragma once

#include "providers/level_sample_feed.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <vector>

// The show watch's alerts: pure functions over the level samples of one
// channel. The state of one channel goes in with each sample and comes out
// changed, with the starts and ends the sample caused; nothing here looks at a
// clock, a widget or the wire.

enum class AlertKind { batteryLow, batteryCritical, rfDropOut, antennaSilent, offline };
inline constexpr int kAlertKindCount = 5;

// The short text of the badge ("BATT", "RF", "ANT", "OFF").
QString alertBadgeText(AlertKind kind);
// The operator's words in the event log ("battery low", ...) for a start or an end.
QString alertEventText(AlertKind kind, bool started);
// Higher is more urgent: the badge of a channel shows its most urgent alert.
int alertSeverity(AlertKind kind);

// Every figure of the rules in one table, kept in the settings file.
struct AlertThresholds {
    int batteryLowBlocks = 1;      // at or below this many blocks (with RF present)
    int batteryCriticalBlocks = 0;
    int batteryHoldMs = 5000;      // so long before a battery alert starts
    int rfDropOutMs = 1000;        // the strongest antenna below the squelch for more than this
    int rfRecentMs = 10000;        // ... after it was above within this time
    double antennaGapDb = 20.0;    // one antenna this far below the other
    int antennaHoldMs = 30000;     // ... for this long while the other is above the squelch
    int offlineHoldMs = 5000;      // so long without replies before the offline alert starts
    double rfBackDb = 3.0;         // RF back: the strongest antenna this far above the squelch ...
    int rfBackHoldMs = 1000;       // ... for this long (a transmitter at the squelch level does not flap)

    bool operator==(const AlertThresholds&) const = default;

    nlohmann::ordered_json toJson() const;
    // Missing or unusable entries keep their defaults.
    static AlertThresholds fromJson(const nlohmann::ordered_json& j);
    // Values clamped to what the rules can work with.
    AlertThresholds sane() const;
};

// One alert of one channel.
struct AlertFlag {
    bool active = false;  // the condition holds
    bool pending = false; // started and not yet acknowledged
    bool shown() const { return active || pending; }
};

// Samples further apart than this have a gap between them (polling paused, the
// console closed): nobody watched the channel meanwhile. An offline receiver is
// asked only every 3 s (plus its reply time-out), so after an offline sample the
// next one may come later without a gap.
inline constexpr qint64 kSampleGapMs = 2500;
inline constexpr qint64 kOfflineSampleGapMs = 6000;
inline bool isSampleGap(qint64 dtMs, bool afterOffline)
{
    return dtMs > (afterOffline ? kOfflineSampleGapMs : kSampleGapMs);
}

// The rules look back in watched time, not on the clock: it runs only between
// two samples without a gap, so a pause in polling neither ripens a hold nor
// makes "heard a moment ago" stale. The level rules' time (`readMs`) also
// stands still while the receiver is offline, as nothing is read then.
struct ChannelAlertState {
    bool seenSample = false;
    bool lastMute = false;
    bool lastOffline = false;
    qint64 lastSampleMs = -1; // clock time of the previous sample
    qint64 watchMs = 0;       // watched time: the offline hold runs on it
    qint64 readMs = 0;        // watched time with readings: the level rules run on it
    qint64 offlineSince = -1;
    qint64 batteryLowSince = -1;
    qint64 batteryCriticalSince = -1;
    qint64 lastAboveMs = -1; // last sample with RF above the squelch
    qint64 belowSince = -1;  // first sample below the squelch after one above
    qint64 backSince = -1;   // first sample clearly above the squelch during a drop-out
    qint64 antennaGapSince = -1;
    std::array<AlertFlag, kAlertKindCount> alerts{};

    const AlertFlag& flag(AlertKind k) const { return alerts[static_cast<int>(k)]; }
    AlertFlag& flag(AlertKind k) { return alerts[static_cast<int>(k)]; }
    // The alert the badge shows: the most urgent one not yet seen, else the most
    // urgent one still going on (or none). An alert seen and still going on never
    // hides one that has not been seen: the operator's click acknowledges what the badge shows.
    std::optional<AlertKind> shownAlert() const;
    int activeCount() const;
};

struct AlertChange {
    enum Type { started, ended, muted, unmuted };
    Type type = started;
    AlertKind kind = AlertKind::offline; // for started / ended
    bool operator==(const AlertChange&) const = default;
};

// The threshold of the open squelch (level 0): below it nothing is heard whatever the
// squelch. It also stands in for a threshold not yet read from the receiver.
inline constexpr double kOpenSquelchDbuv = 6.0;

// A transmitter is heard: the strongest antenna above the squelch threshold.
bool rfPresent(const LevelSample& s);

// Feeds one sample; returns what it started and ended (and a mute change).
std::vector<AlertChange> stepAlerts(ChannelAlertState& state, const LevelSample& sample, const AlertThresholds& t);

// The operator has seen the alert: it disappears once its condition has ended.
// True when this changed what is shown or how.
bool acknowledgeAlert(ChannelAlertState& state, AlertKind kind);
