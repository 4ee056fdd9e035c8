/*
 * Shows one receiver as a row: a styled name button with a Rename/Delete menu above a left-aligned
 * row of RxChannelWidget tiles, one per channel slot. heightFor gives the row's height without
 * making a widget. It measures the name row once with a probe built by the same makeNameButton as
 * the real rows, which lets RackWidget reserve space for rows not yet made. Renames go through
 * renameItem, shared with the rack panel, and a delete updates the rack's receiverCount so the
 * rack drops this row.
 */
#include "views/dev_arr_receiver_widget.h"

#include "l10n/app_localizations.h"
#include "models/racks_model.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_question_dialog.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_common_ui.h"
#include "my_uikits/vorel_input_dialog.h"
#include "providers/rack_manager_provider.h"
#include "views/dev_arr_channel_widget.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kAllSlots = 4; // the tiles of a receiver that is gone
// Used both by the real name row and by heightFor, so the computed height matches the built one;
// the left margin is also read by RackWidget::placeCorner.
constexpr QMargins kNameMargins(ReceiverWidget::kNameLeftMargin, 10, 10, 4);

// The border uses the background colour and hover lightens it by 15%; heightFor's probe comes from
// here too, so its font, padding and size hint match the real buttons.
QPushButton* makeNameButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("receiverNameButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(QvKitStyle::font(16));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %1;"
                                         " border-radius: 6px; padding: 6px 16px; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(VorelColors::kPrimaryContainer.name(), VorelColors::kOnPrimaryContainer.name(),
                                   VorelColors::kPrimaryContainer.lighter(115).name()));
    return button;
}
} // namespace

int ReceiverWidget::heightFor(qreal tileWidth)
{
    // Measured on the first call and then reused: ensurePolished applies the style sheet's padding
    // before sizeHint is read, and unique_ptr frees the unparented probe. E.g. a 50 px name row
    // and tileWidth * kHeightFactor = 149.6 give 50 + 150 = 200.
    static const int nameRow = [] {
        std::unique_ptr<QPushButton> probe(makeNameButton(QStringLiteral("RX1"), nullptr));
        probe->ensurePolished();
        return kNameMargins.top() + probe->sizeHint().height() + kNameMargins.bottom();
    }();
    return nameRow + qRound(tileWidth * RxChannelWidget::kHeightFactor);
}

ReceiverWidget::ReceiverWidget(ProviderContainer& ref, std::weak_ptr<Rack> rack, std::weak_ptr<Receiver> receiver,
                               qreal tileWidth, QWidget* parent)
    : QWidget(parent), _ref(ref), _rack(std::move(rack)), _receiver(std::move(receiver))
{
    setObjectName(QStringLiteral("ReceiverWidget"));
    auto r = _receiver.lock();
    nameProvider.set(r ? r->name : QString());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _nameButton = makeNameButton(nameProvider.value(), this);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(kNameMargins);
    nameRow->addWidget(_nameButton);
    nameRow->addStretch(1);
    column->addLayout(nameRow);
    // nameShown lets the rack panel elide its own name again against this button's new width.
    _nameSub = nameProvider.listen([this](const QString&, const QString& name) {
        _nameButton->setText(name);
        emit nameShown();
    });

    connect(_nameButton, &QPushButton::clicked, this, [this] {
        const AppLocalizations& l10n = AppLocalizations::of();
        // _doMenuAction reads value 1 as Rename and 2 as Delete and ignores others; the menu opens
        // 35 px below the button's corner and is freed when closed.
        QMenu* menu = VorelCommonUI::createPopupMenu({l10n.menuRename(), l10n.menuDelete()}, -1, this);
        menu->setObjectName(QStringLiteral("receiverMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        connect(menu, &QMenu::triggered, this, [this](QAction* a) {
            if (const auto v = VorelCommonUI::valueOf(a))
                _doMenuAction(*v);
        });
        menu->popup(_nameButton->mapToGlobal(QPoint(0, kMenuOffset)));
    });

    auto* tiles = new QHBoxLayout;
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(0);
    // channelType is the number of tiles; a receiver already gone shows all four slots. Each tile
    // gets the receiver weakly, plus its slot index.
    const int count = r ? r->channelType : kAllSlots;
    for (int i = 0; i < count; ++i) {
        auto* tile = new RxChannelWidget(ref, _receiver, i, tileWidth, this);
        tiles->addWidget(tile);
        _tiles.push_back(tile);
    }
    // The stretch keeps the tiles at their own width on the left instead of spreading them.
    tiles->addStretch(1);
    column->addLayout(tiles);
}

// Only the tiles change; the name row keeps its size, matching the part of heightFor that is
// measured once.
void ReceiverWidget::setTileWidth(qreal tileWidth)
{
    for (auto* tile : _tiles)
        tile->setTileWidth(tileWidth);
}

void ReceiverWidget::_doMenuAction(int value)
{
    if (value == 1)
        _rename();
    else if (value == 2)
        _confirmBeforeDelete();
}

QCoro::Task<> renameItem(QWidget* view, StateCell<QString>& nameProvider, std::function<bool(const QString&)> apply)
{
    // view->window() is read before the await; afterwards the QPointer decides. Because
    // nameProvider belongs to the view, it is set only while the view lives, only after a
    // non-cancelled answer, and only when apply reports that the item still exists.
    QPointer<QWidget> self(view);
    auto asking = VorelInputDialog::show(view->window(), nameProvider.value());
    const std::optional<QString> name = co_await std::move(asking);
    if (self && name && apply(*name))
        nameProvider.set(*name);
}

QCoro::Task<> ReceiverWidget::_rename()
{
    // Held weakly, so if the receiver is removed meanwhile, apply returns false and no name is
    // set.
    std::weak_ptr<Receiver> weak = _receiver;
    auto renaming = renameItem(this, nameProvider, [weak](const QString& name) {
        auto receiver = weak.lock();
        if (receiver)
            receiver->name = name;
        return static_cast<bool>(receiver);
    });
    co_await std::move(renaming);
}

QCoro::Task<> ReceiverWidget::_confirmBeforeDelete()
{
    // If the row was deleted while the question was open, the delete is skipped.
    QPointer<ReceiverWidget> self(this);
    auto asking = QvQuestionDialog::confirmDelete(window());
    const bool confirmed = co_await std::move(asking);
    if (self && confirmed)
        _deleteMySelf();
}

void ReceiverWidget::_deleteMySelf()
{
    auto rack = _rack.lock();
    auto receiver = _receiver.lock();
    if (!rack || !receiver)
        return;
    // The receiver's channels are cancelled before it leaves the rack. Setting receiverCount then
    // fires RackWidget's listener, whose syncRows deletes this row with deleteLater because this
    // call is still running inside it.
    rackManager(_ref).cancelAllChannel(*receiver);
    rack->removeReceiver(receiver);
    rack->receiverCount.set(static_cast<int>(rack->receivers.size()));
}
