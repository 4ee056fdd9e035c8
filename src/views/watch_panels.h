#pragma once

#include "utils/listeners.h"
#include "watch/alert_rules.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <optional>

class ProviderContainer;
class ShowWatch;
class QComboBox;
class QTableWidget;
class QSpinBox;
class QDoubleSpinBox;

// The counter of shown alerts in the window's top bar; a click opens the event log.
class WatchAlertCounter : public QPushButton {
    Q_OBJECT
public:
    static inline const QColor kAlertColour = QColor::fromRgba(0xFFF44336);
    WatchAlertCounter(ProviderContainer& ref, QWidget* parent = nullptr);
    int count() const { return _count; }

private:
    void refresh();
    ProviderContainer& _ref;
    ShowWatch& _watch;
    int _count = -1;
    Subscription _sub;
};

// Beside the counter: what the watch cannot see or keep ("Not watching 12 channels",
// "Not recording"), hidden while it sees and records everything.
class WatchStatusLabel : public QLabel {
    Q_OBJECT
public:
    static inline const QColor kBlindColour = QColor::fromRgba(0xFFFFA000);
    static inline const QColor kNotRecordingColour = QColor::fromRgba(0xFFF44336);
    WatchStatusLabel(ProviderContainer& ref, QWidget* parent = nullptr);

private:
    void refresh();
    ShowWatch& _watch;
    Subscription _sub;
};

// The events of the run, newest first, with a filter by channel and kind.
class WatchEventLogPanel : public QDialog {
    Q_OBJECT
public:
    WatchEventLogPanel(ShowWatch& watch, QWidget* parent = nullptr);
    QTableWidget* table() const { return _table; }
    void setFilter(std::optional<int> address, std::optional<int> kind);

private:
    void reload();
    void refreshAddresses();
    ShowWatch& _watch;
    QComboBox* _address = nullptr;
    QComboBox* _kind = nullptr;
    QTableWidget* _table = nullptr;
    Subscription _sub;
    bool _reloadQueued = false;
};

// The figures of the alert rules.
class WatchThresholdsDialog : public QDialog {
    Q_OBJECT
public:
    WatchThresholdsDialog(ShowWatch& watch, QWidget* parent = nullptr);
    AlertThresholds values() const;
    // Why the figures cannot be taken as they stand (empty when they can).
    QString problem() const;
    void accept() override;

private:
    ShowWatch& _watch;
    QSpinBox* _batteryLow = nullptr;
    QSpinBox* _batteryCritical = nullptr;
    QDoubleSpinBox* _batteryHold = nullptr;
    QDoubleSpinBox* _rfDropOut = nullptr;
    QDoubleSpinBox* _rfRecent = nullptr;
    QDoubleSpinBox* _antennaGap = nullptr;
    QDoubleSpinBox* _antennaHold = nullptr;
    QDoubleSpinBox* _offlineHold = nullptr;
    QDoubleSpinBox* _rfBack = nullptr;
    QDoubleSpinBox* _rfBackHold = nullptr;
    QLabel* _error = nullptr;
};
