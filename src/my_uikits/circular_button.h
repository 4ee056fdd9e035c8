#pragma once

#include <QAbstractButton>

#include <functional>

// The round close button of dialogs: a white close icon on a transparent
// circle that turns highlight under the pointer; releasing a press on it acts.
class CircularButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDiameter = 34;
    static constexpr int kIconSize = 30;

    explicit CircularButton(std::function<void()> onPressed, QWidget* parent = nullptr);
    void setOnPressed(std::function<void()> onPressed) { _onPressed = std::move(onPressed); }
    QColor circleColor() const;
    QSize sizeHint() const override { return {kDiameter, kDiameter}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    std::function<void()> _onPressed;
    bool _hovered = false;
};
