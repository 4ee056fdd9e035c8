#pragma once

#include "utils/listeners.h"
#include "utils/state_cell.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class ProviderContainer;
class ShowWatch;
enum class AlertKind;

// The alert of one channel on the widget that shows the channel (a strip of
// the Monitor page, a tile of the Device Arrangement page): a coloured frame
// around the host and a short badge in its top right corner. A click on the
// badge acknowledges the channel's alerts. Both are children of the host that
// follow its size; the host only calls attach().
class WatchAlertBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 18;
    static constexpr int kMinWidth = 34;
    static constexpr int kFrameWidth = 3;
    static constexpr int kInset = 3;
    static inline const QColor kUrgent = QColor::fromRgba(0xFFF44336);  // offline, RF, battery critical
    static inline const QColor kWarning = QColor::fromRgba(0xFFFFA000); // battery low, antenna
    static inline const QColor kText = QColor::fromRgba(0xFF000000);
    static inline const QColor kNotWatched = QColor::fromRgba(0xFF9AA5A8);

    // The badge (and the frame) of `address` on `host`; `address` may change later (setAddress).
    static WatchAlertBadge* attach(QWidget* host, ProviderContainer& ref, int address);
    // ... following the host's address cell (the host outlives its children's subscriptions).
    static WatchAlertBadge* attach(QWidget* host, ProviderContainer& ref, StateCell<int>& address);

    int address() const { return _address; }
    void setAddress(int address);
    // Where "NOT WATCHED" stands on this host: centred at this height (over
    // meters that are not being read) instead of the top right corner, which
    // a host with a name there keeps for the short alert badges. -1: the corner.
    void setNotWatchedTop(int y);
    std::optional<AlertKind> shownKind() const { return _kind; }
    bool isPending() const { return _pending; }
    // The channel is not being read (and no alert is shown): the badge says so in grey.
    bool showsNotWatched() const { return !_kind && _notWatched; }
    QString text() const;
    QColor colour() const;
    QWidget* frame() const { return _frame; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int _notWatchedTop = -1;
    WatchAlertBadge(QWidget* host, ShowWatch& watch, int address);
    void refresh();
    void place();

    ShowWatch& _watch;
    int _address;
    std::optional<AlertKind> _kind;
    bool _pending = false;
    bool _notWatched = false;
    QPointer<QWidget> _frame;
    Subscription _sub;
    Subscription _addressSub;
};
