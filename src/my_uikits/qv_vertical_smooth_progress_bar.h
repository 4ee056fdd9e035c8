#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

// RF strength: a continuous bar with a mark line (the squelch threshold).
// Values are fractions of the height (1.0 = full). A new value animates from
// the previous one, eased in and out. The background, the full fill and the
// mark are cached as pixmaps clipped to the rounded shape, so a frame of the
// animation only blits.
class QvVerticalSmoothProgressBar : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kFillColor = QColor::fromRgba(0xFF38DCF9);
    static inline const QColor kMarkColor = QColor::fromRgba(0xFFF44336);
    static inline const QColor kBackgroundColor = QColor::fromRgba(0xFF9E9E9E);
    static constexpr int kAnimationMs = 100;
    static constexpr qreal kMarkHeight = 2.0;

    // The first value is shown at once: an operator opening a screen sees real levels.
    QvVerticalSmoothProgressBar(qreal width, qreal height, qreal value, qreal markValue,
                                QWidget* parent = nullptr);

    qreal value() const { return _value; }
    qreal markValue() const { return _markValue; }
    qreal barWidth() const { return _width; }
    qreal barHeight() const { return _height; }
    qreal borderRadius() const { return _borderRadius; }
    // The fraction drawn now (moves during the animation).
    qreal animatedValue() const { return _animated; }
    bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }

    void setValue(qreal value);
    // A negative mark is not drawn (a threshold nobody knows).
    void setMarkValue(qreal markValue);
    void setBarSize(qreal width, qreal height);
    void setAnimationDuration(int ms) { _animation.setDuration(ms); }

    // Top edge of the fill and of the mark in widget coordinates.
    qreal fillTop() const;
    QRectF markRect() const;

    QSize sizeHint() const override;

signals:
    void animatedValueChanged(qreal fraction);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void renderLayers();
    void setAnimated(qreal v);

    qreal _width;
    qreal _height;
    qreal _value;
    qreal _markValue;
    qreal _borderRadius;
    qreal _animated;
    QVariantAnimation _animation;
    QPixmap _background;
    QPixmap _fill;
    QPixmap _mark;
};
