#include "views/dev_arr_rack_widget.h"

#include "l10n/app_localizations.h"
#include "models/racks_model.h"
#include "my_uikits/qv_icons.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_question_dialog.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_common_ui.h"
#include "my_uikits/vorel_input_dialog.h"
#include "providers/rack_manager_provider.h"
#include "views/dev_arr_receiver_widget.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kOuterH = 10;
constexpr int kOuterV = 4;
constexpr int kInnerTop = 5;
constexpr int kInnerBottom = 10;
constexpr int kNameTop = 8;
constexpr int kNameRight = 48;
constexpr int kMenuTop = 10;
constexpr int kMenuRight = 14;
constexpr int kMenuSize = 24;
constexpr qreal kMenuRadius = 6;

// The rack menu's button: a small rounded square with a down arrow.
class MenuButton : public QToolButton {
public:
    explicit MenuButton(QWidget* parent) : QToolButton(parent)
    {
        setFixedSize(kMenuSize, kMenuSize);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor bg = VorelColors::kPrimaryContainer;
        if (isDown())
            bg = bg.lighter(125);
        else if (underMouse())
            bg = bg.lighter(112);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), kMenuRadius, kMenuRadius);
        QvIcons::paintArrowDown(p, QRectF(rect()), VorelColors::kOnPrimaryContainer);
    }
};
} // namespace

RackWidget::RackWidget(ProviderContainer& ref, std::weak_ptr<Rack> rack, qreal tileWidth, QWidget* parent)
    : QWidget(parent), _ref(ref), _rack(std::move(rack)), _tileWidth(tileWidth)
{
    setObjectName(QStringLiteral("RackWidget"));
    auto r = _rack.lock();
    nameProvider.set(r ? r->name : QString());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kOuterH, kOuterV, kOuterH, kOuterV);
    outer->setSpacing(0);
    _panel = new QWidget(this);
    outer->addWidget(_panel);
    _rowsLayout = new QVBoxLayout(_panel);
    _rowsLayout->setContentsMargins(0, kInnerTop, 0, kInnerBottom);
    _rowsLayout->setSpacing(0);
    _emptyArea = new QWidget(_panel);
    _emptyArea->setFixedHeight(kEmptyHeight);
    _rowsLayout->addWidget(_emptyArea);

    _nameLabel = new QLabel(nameProvider.value(), this);
    _nameLabel->setObjectName(QStringLiteral("rackName"));
    _nameLabel->setFont(QvKitStyle::font(20, QFont::Bold));
    QPalette p = _nameLabel->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    _nameLabel->setPalette(p);
    _nameSub = nameProvider.listen([this](const QString&, const QString& name) {
        _nameLabel->setText(name);
        placeCorner();
    });

    _menuButton = new MenuButton(this);
    _menuButton->setObjectName(QStringLiteral("rackMenuButton"));
    connect(_menuButton, &QToolButton::clicked, this, [this] {
        const AppLocalizations& l10n = AppLocalizations::of();
        QMenu* menu = VorelCommonUI::createPopupMenu({l10n.addReceiver4Ch(), l10n.addReceiver2Ch(),
                                                      l10n.addReceiver1Ch(), l10n.menuRename(), l10n.menuDelete()},
                                                     -1, this);
        menu->setObjectName(QStringLiteral("rackMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        connect(menu, &QMenu::triggered, this, [this](QAction* a) {
            if (const auto v = VorelCommonUI::valueOf(a))
                _doMenuAction(*v);
        });
        menu->popup(_menuButton->mapToGlobal(QPoint(0, kMenuOffset)));
    });

    if (r)
        _countSub = r->receiverCount.listen([this](const int&, const int&) { rebuildRows(); });
    rebuildRows();
}

void RackWidget::rebuildRows()
{
    // Old rows go after this turn: one of them may be the caller (its delete).
    for (auto* row : _rows) {
        row->hide();
        _rowsLayout->removeWidget(row);
        row->deleteLater();
    }
    _rows.clear();
    auto rack = _rack.lock();
    const bool empty = !rack || rack->receiverCount.value() < 1;
    _emptyArea->setVisible(empty);
    if (!empty) {
        for (const auto& receiver : rack->receivers) {
            auto* row = new ReceiverWidget(_ref, rack, receiver, _tileWidth, _panel);
            _rowsLayout->addWidget(row);
            _rows.push_back(row);
        }
    }
    placeCorner();
}

void RackWidget::setTileWidth(qreal tileWidth)
{
    _tileWidth = tileWidth;
    for (auto* row : _rows)
        row->setTileWidth(tileWidth);
}

void RackWidget::placeCorner()
{
    _nameLabel->adjustSize();
    _nameLabel->move(width() - kOuterH - kNameRight - _nameLabel->width(), kOuterV + kNameTop);
    _menuButton->move(width() - kOuterH - kMenuRight - kMenuSize, kOuterV + kMenuTop);
    _nameLabel->raise();
    _menuButton->raise();
}

void RackWidget::resizeEvent(QResizeEvent*) { placeCorner(); }

void RackWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBackground);
    p.drawRoundedRect(QRectF(rect()).adjusted(kOuterH, kOuterV, -kOuterH, -kOuterV), kCornerRadius, kCornerRadius);
}

void RackWidget::_doMenuAction(int value)
{
    switch (value) {
    case 1: _addReceiver(4); break;
    case 2: _addReceiver(2); break;
    case 3: _addReceiver(1); break;
    case 4: _rename(); break;
    case 5: _confirmBeforeDelete(); break;
    default: break;
    }
}

void RackWidget::_addReceiver(int channelType)
{
    auto rack = _rack.lock();
    if (!rack)
        return;
    rack->addReceiver(QStringLiteral("RX%1").arg(rack->receivers.size() + 1), channelType);
    rack->receiverCount.set(static_cast<int>(rack->receivers.size()));
}

QCoro::Task<> RackWidget::_rename()
{
    std::weak_ptr<Rack> weak = _rack;
    auto renaming = renameItem(this, nameProvider, [weak](const QString& name) {
        auto rack = weak.lock();
        if (rack)
            rack->name = name;
        return static_cast<bool>(rack);
    });
    co_await std::move(renaming);
}

QCoro::Task<> RackWidget::_confirmBeforeDelete()
{
    QPointer<RackWidget> self(this);
    auto asking = QvQuestionDialog::confirmDelete(window());
    const bool confirmed = co_await std::move(asking);
    if (self && confirmed)
        _deleteMySelf();
}

void RackWidget::_deleteMySelf()
{
    if (auto rack = _rack.lock())
        rackManager(_ref).deleteRack(rack);
}
