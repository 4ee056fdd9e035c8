#pragma once

#include "utils/listeners.h"
#include "utils/state_cell.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class ProviderContainer;

// Asks for a new name with the "Rename" dialog over `view`; `apply` stores it
// in the model and says whether the item still exists, then the view's name follows.
QCoro::Task<> renameItem(QWidget* view, StateCell<QString>& nameProvider, std::function<bool(const QString&)> apply);

class QPushButton;
class Rack;
class Receiver;
class RxChannelWidget;

// One receiver row in a rack: its name button (menu "Rename", "Delete") over
// one tile per channel slot.
class ReceiverWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMenuOffset = 35;
    static constexpr int kNameLeftMargin = 9; // of the name button

    ReceiverWidget(ProviderContainer& ref, std::weak_ptr<Rack> rack, std::weak_ptr<Receiver> receiver,
                   qreal tileWidth, QWidget* parent = nullptr);

    // The height of a row with tiles `tileWidth` wide, before it is made.
    static int heightFor(qreal tileWidth);

    void setTileWidth(qreal tileWidth);
    QPushButton* nameButton() const { return _nameButton; }
    const std::vector<RxChannelWidget*>& tiles() const { return _tiles; }
    std::shared_ptr<Receiver> receiver() const { return _receiver.lock(); }

    void _doMenuAction(int value);
    QCoro::Task<> _rename();
    QCoro::Task<> _confirmBeforeDelete();
    void _deleteMySelf();

    StateCell<QString> nameProvider;

signals:
    // The name button shows another name (and so may be wider).
    void nameShown();

private:
    ProviderContainer& _ref;
    std::weak_ptr<Rack> _rack;
    std::weak_ptr<Receiver> _receiver;
    QPushButton* _nameButton;
    std::vector<RxChannelWidget*> _tiles;
    Subscription _nameSub;
};
