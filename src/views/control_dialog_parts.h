#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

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

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _label;
    QString _value;
};

namespace ControlDialogIcons {
// Arrow icons of the up and down buttons.
QIcon arrowUp(const QColor& colour = Qt::white);
QIcon arrowDown(const QColor& colour = Qt::white);
// Draws a settings gear into `box`.
void paintGear(class QPainter& p, const QRectF& box, const QColor& colour);
} // namespace ControlDialogIcons
