#pragma once

#include <QAbstractButton>

#include <functional>

// A square button with an icon: highlight background, disabled grey without an action.
class QvFloatingActionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 6;
    QvFloatingActionButton(qreal size, std::function<void()> onPressed, const QIcon& icon,
                           QWidget* parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    QColor backgroundColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal _size;
    std::function<void()> _onPressed;
};
