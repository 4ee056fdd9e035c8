#pragma once

#include "providers/level_sample_feed.h"
#include "utils/listeners.h"
#include "utils/provider_container.h"
#include "watch/alert_rules.h"
#include "watch/event_log.h"

#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <set>

class ShowRecorder;
class QvSharedPreferences;
class QLockFile;

// The show watch of the whole run: every level sample of every polled channel
// goes through the alert rules, into the event log and into the recording.
// Views ask it for the alert of a channel and listen for changes.
class ShowWatch {
public:
    static inline const QString kThresholdsKey = QStringLiteral("ShowWatchThresholds");
    static inline const QString kLockFileName = QStringLiteral("orvane.lock");
    static constexpr int kWatchCheckMs = 500;

    // `settings` null: the shared settings file.
    explicit ShowWatch(QvSharedPreferences* settings = nullptr);
    ~ShowWatch();
    ShowWatch(const ShowWatch&) = delete;
    ShowWatch& operator=(const ShowWatch&) = delete;

    // Takes the data folder for this console (a lock file in it). False when another console
    // holds it: this one then must neither record nor write day files (recordingProblem() says who).
    bool takeDataFolder(const QString& folder);
    // The day files of the events go to `folder` (the log folder); older ones than 30 days leave.
    // Today's events of earlier runs come into the log as they were.
    void enableEventFile(const QString& folder);
    // Records into the database at `path`; `clock` as ShowRecorder's.
    void enableRecording(const QString& path, std::function<qint64()> clock = {});
    ShowRecorder* recorder() const { return _recorder.get(); }
    // The recording is running and writing (a recorder that has not yet opened counts as running).
    bool isRecording() const;
    // Why nothing is recorded, in the operator's words; empty while it records or nobody asked it to.
    QString recordingProblem() const;
    // Something to know about the recording that needs no action (a damaged file put aside).
    QString recordingNotice() const;
    void newShow(const QString& name);

    // The found channels not being read (polling paused, stopped, the bus measuring, offline for a while
    // counts as read). Checked with every sample and every half second.
    const std::set<int>& notWatched() const { return _notWatched; }
    bool isWatched(int address) const { return !_notWatched.count(address); }
    void checkWatching();

    void onSample(const LevelSample& s);

    const ChannelAlertState* state(int address) const;
    std::optional<AlertKind> shownAlert(int address) const;
    // True when the shown alert of the channel is still waiting for the operator.
    bool hasPending(int address) const;
    // The operator has seen every alert of the channel.
    void acknowledge(int address);
    // The operator has seen the alert the badge shows (and any other of the same badge:
    // "BATT" is battery low and critical).
    void acknowledge(int address, AlertKind shown);
    // Channels with an alert badge (each badge shows one alert, however many are going on).
    int shownAlertCount() const { return _shownCount; }

    EventLog& events() { return _events; }
    // An operator write that changed a channel (frequency, squelch, name, ...).
    void logWrite(int address, const QString& name, const QString& what, const QString& value);

    const AlertThresholds& thresholds() const { return _thresholds; }
    // Takes effect with the next sample and is kept in the settings file.
    void setThresholds(const AlertThresholds& t);

    // Called with the address whose alert display changed (and -1 after a threshold change).
    [[nodiscard]] Subscription listen(std::function<void(int address)> cb) { return _changed.add(std::move(cb)); }
    // Called when the recording's state or the set of channels not watched changed.
    [[nodiscard]] Subscription listenStatus(std::function<void()> cb) { return _status.add(std::move(cb)); }

private:
    void recount();
    QString valueFor(AlertKind kind, const LevelSample& s) const;

    QvSharedPreferences* _settings;
    AlertThresholds _thresholds;
    std::map<int, ChannelAlertState> _states;
    std::map<int, QString> _names;
    EventLog _events;
    std::unique_ptr<ShowRecorder> _recorder;
    Subscription _feed;
    Subscription _writes;
    Listeners<int> _changed;
    Listeners<> _status;
    int _shownCount = 0;
    std::unique_ptr<QLockFile> _lock;
    QString _lockProblem;
    std::map<int, std::pair<qint64, bool>> _lastSample; // time, offline
    std::set<int> _notWatched;
    std::set<int> _stopLogged; // channels whose stop of watching is in the log
    QTimer _watchTimer;
};

// The one ShowWatch of the run.
extern const NotifierProvider<ShowWatch> gShowWatchProvider;
