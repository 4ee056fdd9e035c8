/*
 * Runs the show watch. Each level sample from the feed goes to the recorder and is remembered per
 * address with its time and offline flag. It is then stepped through the alert rules, and each
 * resulting change is appended to the event log; operator writes from the write feed land in the
 * same log. A repeating timer calls checkWatching, which logs once when a found address stops
 * sending samples, and onSample logs the matching resume. Listeners hear _changed with an address
 * (or -1) and _status for recording or not-watched changes. takeDataFolder only reports a held
 * folder; it does not block enableEventFile or enableRecording.
 */
#include "watch/show_watch.h"

#include "providers/vorel_providers.h"
#include "utils/filepath_helper.h"
#include "utils/qv_shared_preferences.h"
#include "utils/time_scale.h"
#include "watch/show_recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <algorithm>

// Builds the watch with a null settings pointer, so it uses the shared settings file.
const NotifierProvider<ShowWatch> gShowWatchProvider{
    "gShowWatchProvider", [](ProviderContainer&) { return std::make_unique<ShowWatch>(); }};

ShowWatch::ShowWatch(QvSharedPreferences* settings)
    : _settings(settings ? settings : &QvSharedPreferences::shared())
{
    // Thresholds are loaded before the feeds are subscribed, so the very first sample is judged by
    // the saved values.
    _thresholds = AlertThresholds::fromJson(_settings->getJsonNow(kThresholdsKey));
    _feed = LevelSampleFeed::listen([this](const LevelSample& s) { onSample(s); });
    _writes = ChannelWriteFeed::listen([this](const ChannelWrite& w) { logWrite(w.address, w.name, w.what, w.value); });
    QObject::connect(&_watchTimer, &QTimer::timeout, [this] { checkWatching(); });
    // Starts at once and repeats, since a QTimer is not single-shot by default; the interval is
    // kWatchCheckMs passed through orvane::scaledMs.
    _watchTimer.start(orvane::scaledMs(kWatchCheckMs));
}

ShowWatch::~ShowWatch() = default;

bool ShowWatch::takeDataFolder(const QString& folder)
{
    // An empty folder counts as success, with no lock taken and no status change.
    if (folder.isEmpty())
        return true;
    FilePathHelper::createPathIfNotExistsNow(folder);
    // The lock object is kept only when taken; on any failure it is destroyed when the function
    // returns.
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(kLockFileName));
    // A lock left by a console that died is taken over (QLockFile checks its process).
    lock->setStaleLockTime(0);
    // A zero timeout tries once without waiting. Success clears any earlier lock problem.
    if (lock->tryLock(0)) {
        _lock = std::move(lock);
        _lockProblem.clear();
    } else if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        lock->getLockInfo(&pid, &host, &app);
        _lockProblem = QStringLiteral("another console (process %1%2) records into %3")
                           .arg(pid)
                           .arg(host.isEmpty() || host == QSysInfo::machineHostName() ? QString() : QStringLiteral(" on ") + host,
                                QDir::toNativeSeparators(folder));
    } else {
        // No lock can be made (a read-only folder): the recording will say what fails.
        return true;
    }
    // Reached both after taking the lock and after a refusal, so listeners see the problem text
    // appear or clear.
    _status.notify();
    return _lockProblem.isEmpty();
}

void ShowWatch::enableEventFile(const QString& folder)
{
    // Without a folder no old files are pruned, nothing is reloaded and no writer is set.
    if (folder.isEmpty())
        return;
    const qint64 now = LevelSampleFeed::now();
    EventCsvWriter::deleteOlderThan(folder, QDateTime::currentMSecsSinceEpoch());
    // A missing or unreadable day file is skipped; otherwise its content is parsed and added as
    // earlier events before the writer is attached.
    QFile today(QDir(folder).filePath(event_csv::fileName(now)));
    if (today.open(QIODevice::ReadOnly))
        _events.addEarlier(event_csv::parse(today.readAll()));
    _events.setWriter(std::make_unique<EventCsvWriter>(folder));
}

void ShowWatch::enableRecording(const QString& path, std::function<qint64()> clock)
{
    // The old recorder is released before a new one is made, so two recorders never exist at once;
    // an empty path therefore just stops recording.
    _recorder.reset();
    if (!path.isEmpty()) {
        _recorder = std::make_unique<ShowRecorder>(path, std::move(clock));
        // Recorder state changes are forwarded to the status listeners.
        _recorder->onStatusChanged([this] { _status.notify(); });
    }
    // Notified in both cases, so a stop is announced too.
    _status.notify();
}

// False without a recorder, after a failed open, or while the recorder reports any problem; the
// folder lock is not consulted here.
bool ShowWatch::isRecording() const { return _recorder && !_recorder->openFailed() && _recorder->problem().isEmpty(); }

QString ShowWatch::recordingProblem() const
{
    // The folder lock problem is reported ahead of any recorder problem.
    if (!_lockProblem.isEmpty())
        return _lockProblem;
    return _recorder ? _recorder->problem() : QString();
}

QString ShowWatch::recordingNotice() const
{
    if (!_recorder)
        return {};
    // Holds up to two notices, one per set-aside file, joined by newlines; empty when neither file
    // was set aside.
    QStringList notices;
    const QString aside = _recorder->setAside();
    if (!aside.isEmpty())
        notices << QStringLiteral("the show recording was no database; kept as %1, a new one was started")
                       .arg(QDir::toNativeSeparators(aside));
    const QString pending = _recorder->pendingSetAside();
    if (!pending.isEmpty())
        notices << QStringLiteral("the show recording's file of its last samples was damaged; kept as %1, recording goes on")
                       .arg(QDir::toNativeSeparators(pending));
    return notices.join(QLatin1Char('\n'));
}

void ShowWatch::checkWatching()
{
    const qint64 now = LevelSampleFeed::now();
    // An address is blind when it never sent a sample, or when isSampleGap judges the age of its
    // last sample, given its offline flag, to be a gap.
    std::set<int> blind;
    for (int address : VorelProviders::foundAddresses()) {
        const auto it = _lastSample.find(address);
        if (it == _lastSample.end() || isSampleGap(now - it->second.first, it->second.second))
            blind.insert(address);
    }
    // An unchanged set means no events and no notifications, so the timer stays quiet between
    // changes.
    if (blind == _notWatched)
        return;
    // Only addresses newly blind that sent samples during this run get a stop event; never-sampled
    // ones join the set silently. The event carries the last sample time, not the check time.
    for (int address : blind)
        if (!_notWatched.count(address) && _lastSample.count(address)) {
            // A channel read during this run stops being read: the log says so once.
            _stopLogged.insert(address);
            WatchEvent e;
            e.timeMs = _lastSample[address].first;
            e.address = address;
            e.name = _names[address];
            e.event = kWatchingStopped;
            e.kind = WatchEventKind::online;
            _events.append(std::move(e));
        }
    // Replacing the set also drops addresses that are no longer among the found ones.
    _notWatched = std::move(blind);
    _status.notify();
    // -1 tells listeners that more than one address may have changed.
    _changed.notify(-1);
}

void ShowWatch::newShow(const QString& name)
{
    // Without a recorder the show name is dropped.
    if (_recorder)
        _recorder->newShow(name);
}

QString ShowWatch::valueFor(AlertKind kind, const LevelSample& s) const
{
    // Formats the value shown with an alert event. E.g. rfDbuvA 12.34 and rfDbuvB 8.0 give "12.3
    // dBuV" for rfDropOut (the stronger antenna) and "A 12.3 / B 8.0 dBuV" for antennaSilent;
    // offline carries no value.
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
    // Reached only for values outside the listed kinds.
    return {};
}

void ShowWatch::onSample(const LevelSample& s)
{
    // Every sample is recorded before any alert logic, whether or not it changes anything.
    if (_recorder)
        _recorder->record(s);
    // A sample without a name keeps the last known name of the address.
    if (!s.name.isEmpty())
        _names[s.address] = s.name;
    _lastSample[s.address] = {s.timeMs, s.isOffline};
    // erase returns 1 only when a stop was logged, so each logged stop gets exactly one resume
    // event.
    if (_stopLogged.erase(s.address)) {
        WatchEvent e;
        e.timeMs = s.timeMs;
        e.address = s.address;
        e.name = _names[s.address];
        e.event = kWatchingResumed;
        e.kind = WatchEventKind::online;
        _events.append(std::move(e));
    }
    // A returning address leaves the not-watched set at once instead of waiting for the next timer
    // check.
    if (_notWatched.erase(s.address)) {
        _status.notify();
        _changed.notify(s.address);
    }
    // The first sample of an address creates its default alert state.
    ChannelAlertState& st = _states[s.address];
    // Copies the flags before the step, to compare against them afterwards.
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
            // Offline starts and ends are logged as online-kind events, alongside watch stops and
            // resumes; other kinds are alert events.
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
    // The count and listeners are updated only when the shown state or the pending flag of some
    // kind changed; events logged above that alter neither notify nobody.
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
    // Null for an address that has never sent a sample.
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
    // True when the pending flag of any kind is set.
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
        // Kinds are grouped by badge text, so acknowledging one battery alert also acknowledges
        // the other battery kind that shares its badge.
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
    // Counts channels, not alerts: a channel with several alerts adds one. Scans every state on
    // each call.
    int n = 0;
    for (const auto& [address, st] : _states)
        n += st.shownAlert() ? 1 : 0;
    _shownCount = n;
}

void ShowWatch::logWrite(int address, const QString& name, const QString& what, const QString& value)
{
    WatchEvent e;
    // Stamped with the feed's current time when logged, not with a time carried by the write.
    e.timeMs = LevelSampleFeed::now();
    e.address = address;
    // An empty name falls back to the last name a sample gave; for an unknown address that inserts
    // an empty entry.
    e.name = name.isEmpty() ? _names[address] : name;
    e.event = what;
    e.value = value;
    e.kind = WatchEventKind::write;
    _events.append(std::move(e));
}

void ShowWatch::setThresholds(const AlertThresholds& t)
{
    // The normalized copy from sane() is what is kept, saved and flushed to the settings file.
    _thresholds = t.sane();
    _settings->setJson(kThresholdsKey, _thresholds.toJson());
    _settings->flush();
    // States already computed are not re-evaluated; -1 lets views redraw, and the new values apply
    // from the next sample.
    _changed.notify(-1);
}
