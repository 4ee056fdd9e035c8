/*
 * Shows one rack as a rounded grey panel. Its vertical layout holds one ReceiverWidget per
 * receiver, followed by a filler area, and the rack's name label and menu button are placed by
 * hand in the top-right corner over the rows. syncRows reconciles the row widgets with the rack's
 * receivers up to a limit: it reuses a widget whose receiver matches and sizes the filler to the
 * rows not yet made, so a partly built rack already has its full height. ensureBuiltTo turns a y
 * coordinate into a row count for that limit, and the receiver-count listener runs syncRows again
 * after each add or delete. placeCorner keeps the name clear of the first row's name button and
 * runs again on resize, on rename, on row changes and when a row is renamed.
 */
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
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {
// kOuterH and kOuterV are both the outer layout margins and the inset of the grey rectangle in
// paintEvent, so the rows sit inside the painted panel; ensureBuiltTo and placeCorner add them
// when they compute positions in this widget's coordinates.
constexpr int kOuterH = 10;
constexpr int kOuterV = 4;
constexpr int kInnerTop = 5;
constexpr int kInnerBottom = 10;
// With these values the name's right edge sits 48 px inside the panel edge and the menu button's
// left edge 14 + 24 = 38 px inside it, leaving 10 px between them.
constexpr int kNameTop = 8;
constexpr int kNameRight = 48;
constexpr int kNameGap = 12; // between the first receiver's name button and the rack's name
constexpr int kMenuTop = 10;
constexpr int kMenuRight = 14;
constexpr int kMenuSize = 24;
constexpr qreal kMenuRadius = 6;

// The rack menu's button: a small rounded square with a down arrow.
class MenuButton : public QToolButton {
public:
    // WA_Hover makes Qt repaint on mouse enter and leave, so underMouse() in paintEvent is up to
    // date.
    explicit MenuButton(QWidget* parent) : QToolButton(parent)
    {
        setFixedSize(kMenuSize, kMenuSize);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Draws only a filled rounded square and the arrow instead of QToolButton's own look, lighter
    // by 25% while pressed and by 12% while hovered.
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

RackWidget::RackWidget(ProviderContainer& ref, std::weak_ptr<Rack> rack, qreal tileWidth, QWidget* parent,
                       bool buildRows)
    : QWidget(parent), _ref(ref), _rack(std::move(rack)), _tileWidth(tileWidth)
{
    setObjectName(QStringLiteral("RackWidget"));
    auto r = _rack.lock();
    // A rack that no longer exists gives an empty name; the rest of the construction still runs,
    // but no count listener is installed.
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

    // The label and the menu button are children of this widget, not of _panel, so no layout moves
    // them; placeCorner does.
    _nameLabel = new QLabel(nameProvider.value(), this);
    _nameLabel->setObjectName(QStringLiteral("rackName"));
    _nameLabel->setFont(QvKitStyle::font(20, QFont::Bold));
    QPalette p = _nameLabel->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    _nameLabel->setPalette(p);
    // A rename changes the text width, so elision and position are computed again.
    _nameSub = nameProvider.listen([this](const QString&, const QString&) { placeCorner(); });

    _menuButton = new MenuButton(this);
    _menuButton->setObjectName(QStringLiteral("rackMenuButton"));
    connect(_menuButton, &QToolButton::clicked, this, [this] {
        const AppLocalizations& l10n = AppLocalizations::of();
        // _doMenuAction maps the values 1 to 5 to these five items in this order; WA_DeleteOnClose
        // frees each menu after use, so every click builds a fresh one.
        QMenu* menu = VorelCommonUI::createPopupMenu({l10n.addReceiver4Ch(), l10n.addReceiver2Ch(),
                                                      l10n.addReceiver1Ch(), l10n.menuRename(), l10n.menuDelete()},
                                                     -1, this);
        menu->setObjectName(QStringLiteral("rackMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        connect(menu, &QMenu::triggered, this, [this](QAction* a) {
            if (const auto v = VorelCommonUI::valueOf(a))
                _doMenuAction(*v);
        });
        // Opens kMenuOffset (30 px) below the button's top-left corner, just under the 24 px
        // button.
        menu->popup(_menuButton->mapToGlobal(QPoint(0, kMenuOffset)));
    });

    // Once the rack is fully built, every receiver gets its row; otherwise the row count may
    // shrink but never grow. For example, with 3 of 10 rows made, a count going to 11 gives
    // syncRows(3) with the filler now 8 rows tall, while a drop to 2 gives syncRows(2).
    if (r)
        _countSub = r->receiverCount.listen([this](const int&, const int&) {
            // Rows already made are kept; a rack built only down to the visible
            // area stays so (the place of the rows not made is kept below them).
            auto rack = _rack.lock();
            const size_t n = rack ? rack->receivers.size() : 0;
            syncRows(_built ? n : std::min(_rows.size(), n));
        });
    // Over the rows whatever they become: raised once, not at every change
    // (raising costs more the more siblings there are).
    _nameLabel->raise();
    _menuButton->raise();
    // Even without rows, syncRows(0) sizes the filler to the height of all receivers, so the list
    // can place panels below this one.
    if (buildRows)
        ensureBuilt();
    else
        syncRows(0);
}

// INT_MAX is the value ensureBuiltTo reads as no bottom at all, meaning every row.
void RackWidget::ensureBuilt() { ensureBuiltTo(std::numeric_limits<int>::max()); }

void RackWidget::ensureBuiltTo(int bottom)
{
    if (_built)
        return;
    auto rack = _rack.lock();
    const size_t n = rack ? rack->receivers.size() : 0;
    size_t wanted = n;
    if (bottom < std::numeric_limits<int>::max()) {
        // Rows are all the same height: those starting above `bottom` are made.
        const int first = kOuterV + kInnerTop;
        const int rowHeight = std::max(1, ReceiverWidget::heightFor(_tileWidth));
        const int reach = bottom <= first ? 0 : (bottom - first + rowHeight - 1) / rowHeight;
        wanted = std::clamp<size_t>(static_cast<size_t>(reach), _rows.size(), n);
    }
    syncRows(wanted);
    // _built only becomes true when the reach covers every receiver, so later calls can still
    // extend a partly built rack.
    _built = wanted == n;
}

// With the rack gone n is 0, the limit is 0 and rack is never dereferenced. old is a copy: each
// matched widget is nulled in it, so whatever stays non-null afterwards is exactly the set of rows
// to delete.
void RackWidget::syncRows(size_t limit)
{
    auto rack = _rack.lock();
    const size_t n = rack ? rack->receivers.size() : 0;
    limit = std::min(limit, n);
    std::vector<ReceiverWidget*> next;
    std::vector<ReceiverWidget*> old = _rows;
    next.reserve(limit);
    for (size_t i = 0; i < limit; ++i) {
        const auto& receiver = rack->receivers[i];
        // Matches by receiver object, so a surviving row is moved rather than rebuilt.
        auto it = std::find_if(old.begin(), old.end(),
                               [&](ReceiverWidget* row) { return row && row->receiver() == receiver; });
        if (it != old.end()) {
            next.push_back(*it);
            *it = nullptr;
        } else {
            next.push_back(nullptr); // made below, in place
        }
    }
    // When the same widgets are already in the same order the layout is left alone; the filler and
    // the corner are still updated below.
    const bool same = next.size() == _rows.size() && std::equal(next.begin(), next.end(), _rows.begin());
    if (!same) {
        // Removed rows go after this turn: one of them may be the caller (its delete).
        for (auto* row : old) {
            if (!row)
                continue;
            // Hidden and taken out of the layout now, so it neither shows nor takes space until
            // deleteLater runs.
            row->hide();
            _rowsLayout->removeWidget(row);
            row->deleteLater();
        }
        for (size_t i = 0; i < next.size(); ++i) {
            if (!next[i]) {
                next[i] = new ReceiverWidget(_ref, rack, rack->receivers[i], _tileWidth, _panel);
                // The first row's name button width limits the rack name's room, so a row rename
                // runs placeCorner again.
                connect(next[i], &ReceiverWidget::nameShown, this, [this] { placeCorner(); });
            }
            // In model order, above the area kept for the rows not made.
            if (_rowsLayout->indexOf(next[i]) != static_cast<int>(i)) {
                _rowsLayout->removeWidget(next[i]);
                _rowsLayout->insertWidget(static_cast<int>(i), next[i]);
            }
        }
        _rows = std::move(next);
    }
    // An empty rack shows its empty area; rows not made yet keep their place.
    const size_t rest = n - _rows.size();
    if (n == 0)
        _emptyArea->setFixedHeight(kEmptyHeight);
    else if (rest > 0)
        _emptyArea->setFixedHeight(static_cast<int>(rest) * ReceiverWidget::heightFor(_tileWidth));
    _emptyArea->setVisible(n == 0 || rest > 0);
    placeCorner();
}

// Rows resize their tiles; syncRows then keeps either the full set or the same partial count, and
// resizes the filler with the new row height.
void RackWidget::setTileWidth(qreal tileWidth)
{
    _tileWidth = tileWidth;
    for (auto* row : _rows)
        row->setTileWidth(tileWidth);
    syncRows(_built ? std::numeric_limits<size_t>::max() : _rows.size());
}

void RackWidget::placeCorner()
{
    // The name keeps clear of the first receiver's name button: a name too
    // long for the room left is cut with an ellipsis, whole in its tool tip.
    // (Not before the list has given the panel its width.)
    const int right = width() - kOuterH - kNameRight;
    const QString full = nameProvider.value();
    QString shown = full;
    if (testAttribute(Qt::WA_Resized)) {
        int left = kOuterH + kNameGap;
        if (!_rows.empty())
            left += ReceiverWidget::kNameLeftMargin + _rows.front()->nameButton()->sizeHint().width();
        shown = QFontMetrics(_nameLabel->font()).elidedText(full, Qt::ElideRight, std::max(0, right - left));
    }
    _nameLabel->setText(shown);
    // The tool tip carries the full name only when it was cut.
    _nameLabel->setToolTip(shown == full ? QString() : full);
    // adjustSize fits the label to the shown text so it can be right-aligned at right; the label
    // sits 12 px down, the menu 14 px.
    _nameLabel->adjustSize();
    _nameLabel->move(right - _nameLabel->width(), kOuterV + kNameTop);
    _menuButton->move(width() - kOuterH - kMenuRight - kMenuSize, kOuterV + kMenuTop);
}

// The width sets both the name's right edge and its room.
void RackWidget::resizeEvent(QResizeEvent*) { placeCorner(); }

void RackWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBackground);
    p.drawRoundedRect(QRectF(rect()).adjusted(kOuterH, kOuterV, -kOuterH, -kOuterV), kCornerRadius, kCornerRadius);
}

// Values come from the rack menu: 1, 2 and 3 add a receiver with 4, 2 or 1 channels, 4 renames and
// 5 asks before deleting; any other value does nothing.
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
    // Named after the count it will reach, e.g. a rack with two receivers gets "RX3". Setting
    // receiverCount afterwards fires this widget's listener, which makes or reserves the new row.
    rack->addReceiver(QStringLiteral("RX%1").arg(rack->receivers.size() + 1), channelType);
    rack->receiverCount.set(static_cast<int>(rack->receivers.size()));
}

QCoro::Task<> RackWidget::_rename()
{
    // The apply function holds the rack weakly: if the rack is gone when the dialog returns, apply
    // returns false and renameItem leaves the name alone.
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
    // QPointer tells whether this panel was deleted while the question was open; in that case
    // nothing is deleted.
    QPointer<RackWidget> self(this);
    auto asking = QvQuestionDialog::confirmDelete(window());
    const bool confirmed = co_await std::move(asking);
    if (self && confirmed)
        _deleteMySelf();
}

void RackWidget::_deleteMySelf()
{
    // If this changes the manager's rack count, the page rebuilds its list and drops this panel
    // with deleteLater, since this call is still on its stack.
    if (auto rack = _rack.lock())
        rackManager(_ref).deleteRack(rack);
}
