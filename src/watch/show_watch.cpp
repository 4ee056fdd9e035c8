#include "watch/show_watch.h"

#include "utils/qv_shared_preferences.h"
#include "watch/show_recorder.h"

#include <QDateTime>

#include <algorithm>

const NotifierProvider<ShowWatch> gShowWatchProvider{
    "gShowWatchProvider", [](ProviderContainer&) { return std::make_unique<ShowWatch>(); }};

ShowWatch::ShowWatch(QvSharedPreferences* settings)
    : _settings(settings ? settings : &QvSharedPreferences::shared())
{
    _thresholds = AlertThresholds::fromJson(_settings->getJsonNow(kThresholdsKey));
    _feed = LevelSampleFeed::listen([this](const LevelSample& s) { onSample(s); });
    _writes = ChannelWriteFeed::listen([this](const ChannelWrite& w) { logWrite(w.address, w.name, w.what, w.value); });
}

ShowWatch::~ShowWatch() = default;

void ShowWatch::enableEventFile(const QString& folder)
{
    if (folder.isEmpty())
        return;
    EventCsvWriter::deleteOlderThan(folder, QDateTime::currentMSecsSinceEpoch());
    _events.setWriter(std::make_unique<EventCsvWriter>(folder));
}

void ShowWatch::enableRecording(const QString& path, std::function<qint64()> clock)
{
    _recorder.reset();
    if (!path.isEmpty())
        _recorder = std::make_unique<ShowRecorder>(path, std::move(clock));
}

void ShowWatch::newShow(const QString& name)
{
    if (_recorder)
        _recorder->newShow(name);
}

QString ShowWatch::valueFor(AlertKind kind, const LevelSample& s) const
{
    switch (kind) {
    case AlertKind::batteryLow:
    case AlertKind::batteryCritical:
        return QStringLiteral("%1 blocks").arg(s.batteryLevel);
    case AlertKind::rfDropOut:
        return QStringLiteral("%1 dBuV").arg(std::max(s.rfDbuvA, s.rfDbuvB), 0, 'f', 1);
    case AlertKind::antennaSilent:
        return QStringLiteral("A %1 / B %2 dBuV").arg(s.rfDbuvA, 0, 'f', 1).arg(s.rfDbuvB, 0, 'f', 1);
    case AlertKind::offline:
        return {};
    }
    return {};
}

void ShowWatch::onSample(const LevelSample& s)
{
    if (_recorder)
        _recorder->record(s);
    if (!s.name.isEmpty())
        _names[s.address] = s.name;
    ChannelAlertState& st = _states[s.address];
    const auto before = st.alerts;
    const auto changes = stepAlerts(st, s, _thresholds);
    for (const AlertChange& c : changes) {
        WatchEvent e;
        e.timeMs = s.timeMs;
        e.address = s.address;
        e.name = _names[s.address];
        switch (c.type) {
        case AlertChange::started:
        case AlertChange::ended:
            e.event = alertEventText(c.kind, c.type == AlertChange::started);
            e.value = valueFor(c.kind, s);
            e.kind = c.kind == AlertKind::offline ? WatchEventKind::online : WatchEventKind::alert;
            break;
        case AlertChange::muted:
        case AlertChange::unmuted:
            e.event = c.type == AlertChange::muted ? QStringLiteral("muted") : QStringLiteral("unmuted");
            e.kind = WatchEventKind::mute;
            break;
        }
        _events.append(std::move(e));
    }
    bool changed = false;
    for (int i = 0; i < kAlertKindCount; ++i)
        changed = changed || before[i].shown() != st.alerts[i].shown() || before[i].pending != st.alerts[i].pending;
    if (changed) {
        recount();
        _changed.notify(s.address);
    }
}

const ChannelAlertState* ShowWatch::state(int address) const
{
    const auto it = _states.find(address);
    return it == _states.end() ? nullptr : &it->second;
}

std::optional<AlertKind> ShowWatch::shownAlert(int address) const
{
    const auto* st = state(address);
    return st ? st->shownAlert() : std::nullopt;
}

bool ShowWatch::hasPending(int address) const
{
    const auto* st = state(address);
    return st && std::any_of(st->alerts.begin(), st->alerts.end(), [](const AlertFlag& f) { return f.pending; });
}

void ShowWatch::acknowledge(int address)
{
    const auto it = _states.find(address);
    if (it == _states.end())
        return;
    bool changed = false;
    for (int i = 0; i < kAlertKindCount; ++i)
        changed = acknowledgeAlert(it->second, static_cast<AlertKind>(i)) || changed;
    if (changed) {
        recount();
        _changed.notify(address);
    }
}

void ShowWatch::acknowledge(int address, AlertKind shown)
{
    const auto it = _states.find(address);
    if (it == _states.end())
        return;
    bool changed = false;
    for (int i = 0; i < kAlertKindCount; ++i) {
        const auto k = static_cast<AlertKind>(i);
        if (alertBadgeText(k) == alertBadgeText(shown))
            changed = acknowledgeAlert(it->second, k) || changed;
    }
    if (changed) {
        recount();
        _changed.notify(address);
    }
}

void ShowWatch::recount()
{
    int n = 0;
    for (const auto& [address, st] : _states)
        for (const AlertFlag& f : st.alerts)
            n += f.shown() ? 1 : 0;
    _shownCount = n;
}

void ShowWatch::logWrite(int address, const QString& name, const QString& what, const QString& value)
{
    WatchEvent e;
    e.timeMs = LevelSampleFeed::now();
    e.address = address;
    e.name = name.isEmpty() ? _names[address] : name;
    e.event = what;
    e.value = value;
    e.kind = WatchEventKind::write;
    _events.append(std::move(e));
}

void ShowWatch::setThresholds(const AlertThresholds& t)
{
    _thresholds = t.sane();
    _settings->setJson(kThresholdsKey, _thresholds.toJson());
    _settings->flush();
    _changed.notify(-1);
}
