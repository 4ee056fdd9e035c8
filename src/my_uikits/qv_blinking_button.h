#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>
#include <optional>

// The "DUV" button: while blinking it swaps its two colours every 500 ms, and
// a press while it blinks does not call the action again.
class QvBlinkingButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kBlinkMs = 500;
    static constexpr int kColorAnimationMs = 500;
    static constexpr qreal kMaxHeight = 50;
    static constexpr qreal kFontFactor = 0.46;
    static inline const QString kLabel = QStringLiteral("DUV");

    QvBlinkingButton(bool blinking, std::function<void()> onPressed = {},
                     std::optional<QSizeF> size = std::nullopt, QWidget* parent = nullptr);
    ~QvBlinkingButton() override;

    // New inputs from the owner, as on a rebuild.
    void setBlinking(bool blinking);
    void setOnPressed(std::function<void()> onPressed);

    bool isBlinking() const { return _blinking; }
    bool isHighlighted() const { return _isHighlighted; }
    bool isTimerActive() const { return _timer.isActive(); }
    qreal labelFontSize() const { return _fontSize; }
    QColor backgroundColor() const; // the target colour of the current state
    QColor labelColor() const;

    void setBlinkInterval(int ms) { _timer.setInterval(ms); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void onPress();
    void toggle();
    void animateTo(bool highlighted);

    bool _blinking;
    std::function<void()> _onPressed;
    std::optional<QSizeF> _size;
    qreal _fontSize;
    bool _isHighlighted = false;
    qreal _mix = 0; // 0 = normal colours, 1 = swapped
    QTimer _timer;
    QVariantAnimation _colorAnimation;
};
