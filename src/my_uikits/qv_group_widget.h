#pragma once

#include <QColor>
#include <QWidget>

// A titled frame: a thin rounded border around the child, the title sitting on
// the top border over a patch of the title background.
class QvGroupWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 6;
    static constexpr qreal kTitleLeft = 12;
    static constexpr qreal kTitleAbove = 4;
    static constexpr qreal kTitleFontSize = 14;

    QvGroupWidget(const QString& title, QWidget* child, const QColor& frameColour, const QColor& titleBackground,
                  qreal spacing, QWidget* parent = nullptr);

    QString title() const { return _title; }
    void setTitle(const QString& title);
    QWidget* child() const { return _child; }
    QRectF frameRect() const;
    QRectF titleRect() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _title;
    QWidget* _child;
    QColor _frameColour;
    QColor _titleBackground;
};
