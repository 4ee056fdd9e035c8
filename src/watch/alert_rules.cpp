#include "watch/alert_rules.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

QString alertBadgeText(AlertKind kind)
{
    switch (kind) {
    case AlertKind::batteryLow:
    case AlertKind::batteryCritical:
        return QStringLiteral("BATT");
    case AlertKind::rfDropOut:
        return QStringLiteral("RF");
    case AlertKind::antennaSilent:
        return QStringLiteral("ANT");
    case AlertKind::offline:
        return QStringLiteral("OFF");
    }
    return {};
}

QString alertEventText(AlertKind kind, bool started)
{
    switch (kind) {
    case AlertKind::batteryLow:
        return started ? QStringLiteral("battery low") : QStringLiteral("battery low ended");
    case AlertKind::batteryCritical:
        return started ? QStringLiteral("battery critical") : QStringLiteral("battery critical ended");
    case AlertKind::rfDropOut:
        return started ? QStringLiteral("RF drop-out") : QStringLiteral("RF back");
    case AlertKind::antennaSilent:
        return started ? QStringLiteral("antenna silent") : QStringLiteral("antenna back");
    case AlertKind::offline:
        return started ? QStringLiteral("offline") : QStringLiteral("online");
    }
    return {};
}

int alertSeverity(AlertKind kind)
{
    switch (kind) {
    case AlertKind::offline:
        return 5;
    case AlertKind::rfDropOut:
        return 4;
    case AlertKind::batteryCritical:
        return 3;
    case AlertKind::batteryLow:
        return 2;
    case AlertKind::antennaSilent:
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- thresholds

nlohmann::ordered_json AlertThresholds::toJson() const
{
    return {{"batteryLowBlocks", batteryLowBlocks}, {"batteryCriticalBlocks", batteryCriticalBlocks},
            {"batteryHoldMs", batteryHoldMs},       {"rfDropOutMs", rfDropOutMs},
            {"rfRecentMs", rfRecentMs},             {"antennaGapDb", antennaGapDb},
            {"antennaHoldMs", antennaHoldMs},       {"offlineHoldMs", offlineHoldMs},
            {"rfBackDb", rfBackDb},                 {"rfBackHoldMs", rfBackHoldMs}};
}

AlertThresholds AlertThresholds::fromJson(const nlohmann::ordered_json& j)
{
    AlertThresholds t;
    if (!j.is_object())
        return t;
    auto take = [&j](const char* key, auto& field) {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number())
            return;
        // Read as a number first: a huge value must not overflow the field.
        const double v = std::clamp(it->get<double>(), -1e9, 1e9);
        if constexpr (std::is_integral_v<std::decay_t<decltype(field)>>)
            field = int(std::lround(v));
        else
            field = v;
    };
    take("batteryLowBlocks", t.batteryLowBlocks);
    take("batteryCriticalBlocks", t.batteryCriticalBlocks);
    take("batteryHoldMs", t.batteryHoldMs);
    take("rfDropOutMs", t.rfDropOutMs);
    take("rfRecentMs", t.rfRecentMs);
    take("antennaGapDb", t.antennaGapDb);
    take("antennaHoldMs", t.antennaHoldMs);
    take("offlineHoldMs", t.offlineHoldMs);
    take("rfBackDb", t.rfBackDb);
    take("rfBackHoldMs", t.rfBackHoldMs);
    return t.sane();
}

AlertThresholds AlertThresholds::sane() const
{
    constexpr int kHour = 3600000;
    AlertThresholds t = *this;
    t.batteryLowBlocks = std::clamp(t.batteryLowBlocks, 0, 5);
    t.batteryCriticalBlocks = std::clamp(t.batteryCriticalBlocks, 0, t.batteryLowBlocks);
    t.batteryHoldMs = std::clamp(t.batteryHoldMs, 0, kHour);
    t.rfDropOutMs = std::clamp(t.rfDropOutMs, 0, kHour);
    t.rfRecentMs = std::clamp(t.rfRecentMs, t.rfDropOutMs, kHour);
    t.antennaGapDb = std::isfinite(t.antennaGapDb) ? std::clamp(t.antennaGapDb, 1.0, 60.0) : 20.0;
    t.antennaHoldMs = std::clamp(t.antennaHoldMs, 0, kHour);
    t.offlineHoldMs = std::clamp(t.offlineHoldMs, 0, kHour);
    t.rfBackDb = std::isfinite(t.rfBackDb) ? std::clamp(t.rfBackDb, 0.0, 20.0) : 3.0;
    t.rfBackHoldMs = std::clamp(t.rfBackHoldMs, 0, kHour);
    return t;
}

// ---------------------------------------------------------------- state

std::optional<AlertKind> ChannelAlertState::shownAlert() const
{
    auto mostUrgent = [this](auto take) {
        std::optional<AlertKind> best;
        for (int i = 0; i < kAlertKindCount; ++i) {
            const auto k = static_cast<AlertKind>(i);
            if (take(alerts[i]) && (!best || alertSeverity(k) > alertSeverity(*best)))
                best = k;
        }
        return best;
    };
    if (const auto unseen = mostUrgent([](const AlertFlag& f) { return f.pending; }))
        return unseen;
    return mostUrgent([](const AlertFlag& f) { return f.shown(); });
}

int ChannelAlertState::activeCount() const
{
    return int(std::count_if(alerts.begin(), alerts.end(), [](const AlertFlag& f) { return f.active; }));
}

bool rfPresent(const LevelSample& s)
{
    return std::max(s.rfDbuvA, s.rfDbuvB) > std::max(s.sqThresholdDbuv, kOpenSquelchDbuv);
}

namespace {

void setActive(ChannelAlertState& st, AlertKind k, bool on, std::vector<AlertChange>& out)
{
    AlertFlag& f = st.flag(k);
    if (f.active == on)
        return;
    f.active = on;
    if (on)
        f.pending = true;
    out.push_back({on ? AlertChange::started : AlertChange::ended, k});
}

// A condition that must hold `holdMs` before its alert starts; it ends at the
// first sample where it no longer holds. `since` is the time it began to hold.
void holdRule(ChannelAlertState& st, AlertKind k, bool holds, qint64& since, qint64 now, int holdMs,
              std::vector<AlertChange>& out)
{
    if (!holds) {
        since = -1;
        setActive(st, k, false, out);
        return;
    }
    if (since < 0)
        since = now;
    if (now - since >= holdMs)
        setActive(st, k, true, out);
}

} // namespace

std::vector<AlertChange> stepAlerts(ChannelAlertState& st, const LevelSample& s, const AlertThresholds& t)
{
    std::vector<AlertChange> out;

    // Advance the watched time by the step from the previous sample, unless a gap lies between them.
    if (st.lastSampleMs >= 0) {
        const qint64 dt = s.timeMs - st.lastSampleMs;
        if (dt > 0 && !isSampleGap(dt, st.lastOffline)) {
            st.watchMs += dt;
            if (!st.lastOffline && !s.isOffline)
                st.readMs += dt;
        }
    }
    st.lastSampleMs = s.timeMs;
    st.lastOffline = s.isOffline;

    if (st.seenSample && s.isMute != st.lastMute)
        out.push_back({s.isMute ? AlertChange::muted : AlertChange::unmuted, AlertKind::offline});
    st.seenSample = true;
    st.lastMute = s.isMute;

    // Offline: a few lost replies are no alert (the strip shows them at once), a receiver gone for a while is.
    holdRule(st, AlertKind::offline, s.isOffline, st.offlineSince, st.watchMs, t.offlineHoldMs, out);
    if (s.isOffline) {
        // No readings: the level rules wait (their holds start afresh), their alerts stay as they were.
        st.batteryLowSince = st.batteryCriticalSince = st.antennaGapSince = -1;
        st.belowSince = st.backSince = -1;
        return out;
    }

    const qint64 now = st.readMs;
    const bool present = rfPresent(s);

    // Battery: without a transmitter heard the reading means nothing, so the rule waits.
    if (present) {
        holdRule(st, AlertKind::batteryLow, s.batteryLevel <= t.batteryLowBlocks, st.batteryLowSince, now,
                 t.batteryHoldMs, out);
        holdRule(st, AlertKind::batteryCritical, s.batteryLevel <= t.batteryCriticalBlocks, st.batteryCriticalSince,
                 now, t.batteryHoldMs, out);
    } else {
        st.batteryLowSince = st.batteryCriticalSince = -1;
    }

    // RF drop-out: the squelch closed on a transmitter that was heard a moment ago. It ends
    // once the transmitter is clearly above the squelch for a while, so that one hovering
    // at the squelch level does not start and end it every few seconds.
    if (present) {
        st.lastAboveMs = now;
        st.belowSince = -1;
    } else if (st.lastAboveMs >= 0) {
        if (st.belowSince < 0)
            st.belowSince = now;
        if (now - st.belowSince > t.rfDropOutMs && now - st.lastAboveMs <= t.rfRecentMs)
            setActive(st, AlertKind::rfDropOut, true, out);
    }
    if (st.flag(AlertKind::rfDropOut).active) {
        const bool clearlyBack = std::max(s.rfDbuvA, s.rfDbuvB) > std::max(s.sqThresholdDbuv, kOpenSquelchDbuv) + t.rfBackDb;
        if (!clearlyBack) {
            st.backSince = -1;
        } else {
            if (st.backSince < 0)
                st.backSince = now;
            if (now - st.backSince >= t.rfBackHoldMs) {
                st.backSince = -1;
                setActive(st, AlertKind::rfDropOut, false, out);
            }
        }
    } else {
        st.backSince = -1;
    }

    // One antenna silent: a gap between the two antennas while the better one hears the transmitter.
    if (s.dualAntenna && present) {
        holdRule(st, AlertKind::antennaSilent, std::abs(s.rfDbuvA - s.rfDbuvB) > t.antennaGapDb, st.antennaGapSince,
                 now, t.antennaHoldMs, out);
    } else {
        st.antennaGapSince = -1;
    }
    return out;
}

bool acknowledgeAlert(ChannelAlertState& st, AlertKind kind)
{
    AlertFlag& f = st.flag(kind);
    if (!f.pending)
        return false;
    f.pending = false;
    return true;
}
