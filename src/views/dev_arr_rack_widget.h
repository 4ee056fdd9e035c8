#pragma once

#include "utils/listeners.h"
#include "utils/state_cell.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class ProviderContainer;
class QLabel;
class QVBoxLayout;
class QvFloatingActionButton;
class QAbstractButton;
class Rack;
class ReceiverWidget;

// One rack: a grey panel with its name and menu in the top-right corner and its
// receivers, top to bottom. The rows are rebuilt from the model whenever the
// rack's receiver count changes.
class RackWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEmptyHeight = 38;
    static constexpr int kMenuOffset = 30;
    static constexpr qreal kCornerRadius = 10;
    static inline const QColor kBackground = QColor::fromRgba(0xFF8F9A9B);

    // `buildRows` false: the receiver rows are made only by ensureBuilt() (a
    // rack below the visible area, made when it scrolls into view); until
    // then the panel keeps the height they will take.
    RackWidget(ProviderContainer& ref, std::weak_ptr<Rack> rack, qreal tileWidth, QWidget* parent = nullptr,
               bool buildRows = true);

    // Whether every receiver has its row.
    bool isBuilt() const { return _built; }
    void ensureBuilt();
    // Makes the rows that start above `bottom` (in this panel's coordinates).
    void ensureBuiltTo(int bottom);
    void setTileWidth(qreal tileWidth);
    std::shared_ptr<Rack> rack() const { return _rack.lock(); }
    QLabel* nameLabel() const { return _nameLabel; }
    QAbstractButton* menuButton() const { return _menuButton; }
    // The receiver rows shown now.
    const std::vector<ReceiverWidget*>& rows() const { return _rows; }

    void _doMenuAction(int value);
    void _addReceiver(int channelType);
    QCoro::Task<> _rename();
    QCoro::Task<> _confirmBeforeDelete();
    void _deleteMySelf();

    StateCell<QString> nameProvider;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // Makes rows for new receivers and drops those of removed ones; the
    // others stay as they are.
    void syncRows(size_t limit);
    void placeCorner();

    ProviderContainer& _ref;
    std::weak_ptr<Rack> _rack;
    qreal _tileWidth;
    QWidget* _panel;
    QVBoxLayout* _rowsLayout;
    QWidget* _emptyArea;
    QLabel* _nameLabel;
    QAbstractButton* _menuButton;
    std::vector<ReceiverWidget*> _rows;
    bool _built = false;
    Subscription _countSub;
    Subscription _nameSub;
};
