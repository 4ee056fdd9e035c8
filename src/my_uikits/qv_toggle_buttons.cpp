/*
 * Builds a row of checkable, unfocusable buttons with no gaps between them. Each button is styled
 * through a stylesheet so that the outer corners round and the checked button fills with the
 * highlight. A click does not change the selection: it re-applies the stored index, undoing the
 * check the click toggled, and then reports the pressed index to the owner, who calls setSelected
 * to move it.
 */
#include "my_uikits/qv_toggle_buttons.h"

#include "my_uikits/vorel_colors.h"

#include <QHBoxLayout>
#include <QPushButton>

QvToggleButtons::QvToggleButtons(const QStringList& texts, int minWidth, int height,
                                 std::function<void(int)> onPressed, QWidget* parent)
    : QWidget(parent), _onPressed(std::move(onPressed))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // An empty list gives -1 and no buttons; a single button is both first and last, so all four
    // of its corners round.
    const int last = static_cast<int>(texts.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        auto* b = new QPushButton(texts.at(i), this);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumWidth(minWidth);
        b->setFixedHeight(height);
        // Outer corners rounded, inner edges joined.
        const QString radius = QStringLiteral("border-top-left-radius: %1px; border-bottom-left-radius: %1px;")
                                   .arg(i == 0 ? kRadius : 0) +
                               QStringLiteral("border-top-right-radius: %1px; border-bottom-right-radius: %1px;")
                                   .arg(i == last ? kRadius : 0);
        // A checked button shows onHighlight text on the highlight; a hovered unchecked one gets a
        // faint white tint.
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                                        " font-size: 14px; padding: 0 8px; %3 }"
                                        "QPushButton:checked { color: %4; background: %5; }"
                                        "QPushButton:hover:!checked { background: rgba(255, 255, 255, 20); }")
                             .arg(VorelColors::kOnSurface.name(), VorelColors::kOutline.name(), radius,
                                  VorelColors::onHighlight().name(), VorelColors::highlight().name()));
        connect(b, &QPushButton::clicked, this, [this, i] {
            // The owner decides; until it does, the old choice stays shown.
            setSelected(_selected);
            if (_onPressed)
                _onPressed(i);
        });
        row->addWidget(b);
        _buttons.push_back(b);
    }
}

void QvToggleButtons::setSelected(int index)
{
    _selected = index;
    // An index outside 0..count()-1, such as the initial -1, leaves every button unchecked.
    for (int i = 0; i < count(); ++i)
        _buttons[static_cast<size_t>(i)]->setChecked(i == index);
}
