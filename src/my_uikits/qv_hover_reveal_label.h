#pragma once

#include "my_uikits/qv_timer_source.h"

#include <QLabel>

#include <memory>

// A label that shows its normal text, and its hidden text only after the
// pointer has rested on it for the whole delay; leaving brings the normal
// text back.
class QvHoverRevealLabel : public QLabel {
    Q_OBJECT
public:
    QvHoverRevealLabel(const QString& normalText, const QString& revealedText,
                       std::chrono::milliseconds delay, QvTimerSource& timers = QvTimerSource::system(),
                       QWidget* parent = nullptr);

    bool isRevealed() const { return _revealed; }
    bool isTimerRunning() const { return _running; }

signals:
    void revealedChanged(bool revealed);

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void _startTimer();
    void setRevealed(bool on);

    QString _normal;
    QString _revealedText;
    std::chrono::milliseconds _delay;
    QvTimerSource& _timers;
    std::unique_ptr<QvTimerHandle> _timer;
    bool _revealed = false;
    bool _running = false;
};
