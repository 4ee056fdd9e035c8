#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;

// A row of joined toggle buttons of which exactly one is selected. A press
// asks the owner (onPressed with the index); the selection changes only when
// the owner sets it, so a locked choice simply ignores the press.
class QvToggleButtons : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 4;

    QvToggleButtons(const QStringList& texts, int minWidth, int height, std::function<void(int)> onPressed,
                    QWidget* parent = nullptr);

    void setSelected(int index);
    int selected() const { return _selected; }
    QPushButton* button(int index) const { return _buttons.at(static_cast<size_t>(index)); }
    int count() const { return static_cast<int>(_buttons.size()); }

private:
    std::vector<QPushButton*> _buttons;
    std::function<void(int)> _onPressed;
    int _selected = -1;
};
