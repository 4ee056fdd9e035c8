/*
 * A rounded pill button that runs its action on a press and then counts down in seconds, ignoring
 * further presses until the count ends. A click reaches onPress, which sets the counting state,
 * starts the timer, emits labelChanged and then calls the action. Each timer tick takes a second
 * off; the tick after the count reaches zero resets it and stops the timer. The enabled state
 * follows whether an action is set, and painting reads label() and labelColor().
 */
#include "my_uikits/qv_countdown_button.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_colors.h"
#include "utils/time_scale.h"

#include <QPainter>
#include <QPainterPath>

// The tick interval passes through orvane::scaledMs. setOnPressed runs last so that the enabled
// state matches the action; an empty function leaves the button disabled.
QvCountdownButton::QvCountdownButton(std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent)
{
    setFont(QvKitStyle::font(14, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _timer.setInterval(orvane::scaledMs(kTickMs));
    connect(&_timer, &QTimer::timeout, this, &QvCountdownButton::tick);
    connect(this, &QAbstractButton::clicked, this, &QvCountdownButton::onPress);
    setOnPressed(std::move(onPressed));
}

QvCountdownButton::QvCountdownButton(QWidget* parent)
    : QvCountdownButton(std::function<void()>{}, parent)
{
}

QvCountdownButton::~QvCountdownButton()
{
    _timer.stop();
}

void QvCountdownButton::setOnPressed(std::function<void()> onPressed)
{
    _onPressed = std::move(onPressed);
    // The button is enabled only while a callable action is set. update() repaints because the
    // colours follow the enabled state.
    setEnabled(bool(_onPressed));
    update();
}

QString QvCountdownButton::label() const
{
    // After a press this reads "5s", then "4s" down to "1s" at each tick. Once _remaining is 0 it
    // shows the title again, although counting stays on until the next tick.
    if (_isCounting && _remaining > 0)
        return QString::number(_remaining) + QLatin1Char('s');
    return _title;
}

void QvCountdownButton::onPress()
{
    // A press without an action, or during a count, does nothing.
    if (!_onPressed || _isCounting)
        return;
    // The count is set up and announced before the action runs, so the label already shows the
    // count when the action runs.
    _isCounting = true;
    _timer.start();
    update();
    emit labelChanged(label());
    _onPressed();
}

void QvCountdownButton::tick()
{
    // The tick that finds 0 ends the count, restores _countdownSeconds and stops the timer, so a
    // full count takes six ticks.
    if (_remaining < 1) {
        _isCounting = false;
        _remaining = _countdownSeconds;
        _timer.stop();
    } else {
        --_remaining;
    }
    update();
    emit labelChanged(label());
}

QColor QvCountdownButton::labelColor() const
{
    // The count stays white while the button is disabled: its own check sets
    // the busy address, which disables every "Check" button, this one too.
    if (_isCounting && _remaining > 0)
        return Qt::white;
    return isEnabled() ? VorelColors::onHighlight() : QColor::fromRgba(0x61E0E3E3);
}

QSize QvCountdownButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The width is the title's advance plus 48, and never under 64. The height is fixed at 40.
    return {qMax(64, fm.horizontalAdvance(_title) + 48), 40};
}

QSize QvCountdownButton::minimumSizeHint() const
{
    // A narrow cell (a grid column beside its scroll bar) takes the padding
    // first; the label itself always fits.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(_title) + 2 * kMinTextPadding, 24};
}

void QvCountdownButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath shape;
    // A corner radius of half the height gives a pill shape at any size.
    shape.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(shape, isEnabled() ? VorelColors::highlight() : VorelColors::kDisabledGrey);
    const QColor fg = labelColor();
    // While pressed, the label colour at 12% alpha is laid over the background.
    if (isEnabled() && isDown()) {
        QColor veil = fg;
        veil.setAlphaF(0.12);
        p.fillPath(shape, veil);
    }
    p.setFont(font());
    p.setPen(fg);
    p.drawText(r, Qt::AlignCenter, label());
}
