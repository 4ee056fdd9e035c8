#pragma once

#include "providers/level_sample_feed.h"
#include "utils/listeners.h"
#include "utils/provider_container.h"
#include "watch/alert_rules.h"
#include "watch/event_log.h"

#include <map>
#include <memory>
#include <optional>

class ShowRecorder;
class QvSharedPreferences;

// The show watch of the whole run: every level sample of every polled channel
// goes through the alert rules, into the event log and into the recording.
// Views ask it for the alert of a channel and listen for changes.
class ShowWatch {
public:
    static inline const QString kThresholdsKey = QStringLiteral("ShowWatchThresholds");

    // `settings` null: the shared settings file.
    explicit ShowWatch(QvSharedPreferences* settings = nullptr);
    ~ShowWatch();
    ShowWatch(const ShowWatch&) = delete;
    ShowWatch& operator=(const ShowWatch&) = delete;

    // The day files of the events go to `folder` (the log folder); older ones than 30 days leave.
    void enableEventFile(const QString& folder);
    // Records into the database at `path`; `clock` as ShowRecorder's.
    void enableRecording(const QString& path, std::function<qint64()> clock = {});
    ShowRecorder* recorder() const { return _recorder.get(); }
    void newShow(const QString& name);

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
    // Alerts shown on all channels (active or not yet acknowledged).
    int shownAlertCount() const { return _shownCount; }

    EventLog& events() { return _events; }
    // An operator write that changed a channel (frequency, squelch, name, ...).
    void logWrite(int address, const QString& name, const QString& what, const QString& value);

    const AlertThresholds& thresholds() const { return _thresholds; }
    // Takes effect with the next sample and is kept in the settings file.
    void setThresholds(const AlertThresholds& t);

    // Called with the address whose alert display changed (and -1 after a threshold change).
    [[nodiscard]] Subscription listen(std::function<void(int address)> cb) { return _changed.add(std::move(cb)); }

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
    int _shownCount = 0;
};

// The one ShowWatch of the run.
extern const NotifierProvider<ShowWatch> gShowWatchProvider;
