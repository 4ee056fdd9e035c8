#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// Small pieces of the channel control dialog that the kit does not offer.

// A two-digit value (or "--") in bold white monospace, scaled as a whole to
// fill its box while keeping its proportions.
class FittedValueText : public QWidget {
    Q_OBJECT
public:
    FittedValueText(qreal width, qreal height, QWidget* parent = nullptr);
    QString text() const { return _text; }
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal _width;
    qreal _height;
    QString _text;
};

// A bordered box with a grey label on the left and a value on the right, or a
// settings (gear) icon in place of an empty value. The control dialog shows
// the firmware version in it (and the TV channel).
class FixedFrame : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kBorderColour = QColor::fromRgba(0xFF93969C);
    static constexpr qreal kRadius = 6;
    static constexpr qreal kLabelFontSize = 16;
    static constexpr qreal kValueFontSize = 24;
    static constexpr qreal kBaseline = 24;
    static constexpr qreal kGap = 14;
    static constexpr qreal kPaddingX = 10;
    static constexpr qreal kPaddingY = 4;

    FixedFrame(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString label() const { return _label; }
    QString value() const { return _value; }
    void setValue(const QString& value);
    // True while the gear icon stands in place of an empty value.
    bool showsSettingsIcon() const { return _value.isEmpty(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A press (not the release) anywhere on the box, at that position.
    void pressed(const QPoint& position);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString _label;
    QString _value;
};

// The thin progress line of the DUV group: empty while idle, a segment
// sweeping along it while running.
class DuvProgressLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 140;
    static constexpr int kHeight = 6;
    static constexpr qreal kRadius = 10;
    static constexpr int kSweepMs = 1800;
    static inline const QColor kColour = QColor::fromRgba(0xFFA0F0FE);

    explicit DuvProgressLine(QWidget* parent = nullptr);
    void setRunning(bool running);
    bool isRunning() const { return _sweep.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVariantAnimation _sweep;
};

// A two-state switch that shows a value it is given and reports taps; it
// never flips by itself, so it always shows what its owner holds.
class ControlledSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 52;
    static constexpr int kHeight = 32;
    static inline const QColor kActiveThumb = QColor::fromRgba(0xFF374A4E);
    static inline const QColor kActiveTrack = QColor::fromRgba(0xFFD2E6EA);

    explicit ControlledSwitch(std::function<void()> onToggle, QWidget* parent = nullptr);
    bool isOn() const { return _on; }
    void setOn(bool on);
    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onToggle;
    bool _on = false;
};

// One choice of the DUV-8 antenna group: a rounded box with a centred label,
// filled in the highlight colour while selected.
class AntennaChoiceButton : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 6;
    static constexpr qreal kFontSize = 16;
    static inline const QColor kIdleFill = QColor::fromRgba(0xFFD9D9D9);
    static inline const QColor kIdleText = QColor::fromRgba(0xFF1E4D54);

    AntennaChoiceButton(const QString& label, QSizeF size, std::function<void()> onTap, QWidget* parent = nullptr);
    QString label() const { return _label; }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    QColor fillColour() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _label;
    QSizeF _size;
    std::function<void()> _onTap;
    bool _selected = false;
};

namespace ControlDialogIcons {
// Arrow icons of the up and down buttons.
QIcon arrowUp(const QColor& colour = Qt::white);
QIcon arrowDown(const QColor& colour = Qt::white);
// Draws a settings gear into `box`.
void paintGear(class QPainter& p, const QRectF& box, const QColor& colour);
} // namespace ControlDialogIcons
