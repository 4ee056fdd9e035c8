#pragma once

#include "my_uikits/qv_floating_action_button.h"

#include <QIcon>
#include <QPushButton>

#include <functional>
#include <optional>

// A painted push button in the console's two standard looks.
class QvKitButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { filled, outlined };
    QvKitButton(Kind kind, const QString& text, const QIcon& icon, QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    // Replaces the action; no action disables the button.
    void setOnPressed(std::function<void()> onPressed);

    // Colours for the current state (enabled or not), as painted.
    QColor backgroundColor() const;
    QColor textColor() const;
    QColor outlineColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind _kind;
    std::function<void()> _onPressed;
};

// Builders of the console's standard buttons.
class VorelButtonFactory {
public:
    static constexpr qreal kFontSize = 16;
    static constexpr qreal kOutlinedRadius = 6;

    // Highlight background, on-highlight text; with an icon, the icon stands
    // before the text. No action: disabled.
    static QvKitButton* buildFilledButton(const QString& text, std::optional<QSize> size = std::nullopt,
                                          const QIcon& icon = {}, std::function<void()> onPressed = {},
                                          QWidget* parent = nullptr);
    // Highlight outline and text on the on-highlight background.
    static QvKitButton* buildOutlinedButton(const QString& text, const QIcon& icon = {},
                                            std::function<void()> onPressed = {}, QWidget* parent = nullptr);
    static QvFloatingActionButton* buildIconFAB(qreal size, const QIcon& icon,
                                                std::function<void()> onPressed = {}, QWidget* parent = nullptr);
};
