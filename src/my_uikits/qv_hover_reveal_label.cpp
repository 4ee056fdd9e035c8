/*
 * A label that switches to its revealed text once the pointer has stayed over it for the delay.
 * Entering asks the timer source for a one-shot callback. Leaving drops the handle, clears the
 * running flag and brings back the normal text.
 */
#include "my_uikits/qv_hover_reveal_label.h"

QvHoverRevealLabel::QvHoverRevealLabel(const QString& normalText, const QString& revealedText,
                                       std::chrono::milliseconds delay, QvTimerSource& timers,
                                       QWidget* parent)
    : QLabel(normalText, parent)
    , _normal(normalText)
    , _revealedText(revealedText)
    , _delay(delay)
    , _timers(timers)
{
    setAttribute(Qt::WA_Hover);
}

void QvHoverRevealLabel::enterEvent(QEnterEvent* e)
{
    QLabel::enterEvent(e);
    _startTimer();
}

void QvHoverRevealLabel::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    // The handle is released and the running flag cleared before the normal text returns.
    _timer.reset();
    _running = false;
    setRevealed(false);
}

void QvHoverRevealLabel::_startTimer()
{
    _timer.reset();
    _running = true;
    // The fired handle stays until the next enter or leave: it must not be
    // freed while its own callback runs.
    _timer = _timers.singleShot(_delay, [this] {
        _running = false;
        setRevealed(true);
    });
}

void QvHoverRevealLabel::setRevealed(bool on)
{
    // The guard makes revealedChanged fire only on a real change.
    if (on == _revealed)
        return;
    _revealed = on;
    setText(on ? _revealedText : _normal);
    emit revealedChanged(on);
}
