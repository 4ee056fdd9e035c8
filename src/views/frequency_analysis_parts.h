#pragma once

#include "utils/listeners.h"

#include <QColor>
#include <QWidget>

#include <functional>

class ProviderContainer;
class QLabel;
class QToolButton;
class QvVerticalIntervalProgressBar;

// Small pieces shared by the tabs of the Frequency Analysis page.
namespace FrequencyAnalysisParts {

inline const QColor kFrameColor = QColor::fromRgba(0xFF5F6B6D);
constexpr int kFrameRadius = 6;
constexpr int kLabelFontSize = 15;

// A thin rounded frame around its children.
class FramedBox : public QWidget {
public:
    explicit FramedBox(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override;
};

// A label in the page's text colour.
QLabel* text(const QString& t, QWidget* parent, int pixelSize = kLabelFontSize);
// The style sheet of check boxes that show on the dark background: a light
// frame, filled in the primary colour when on.
const QString& darkCheckBoxStyle();
// A flat arrow button of `size`; without focus so that it never steals Enter.
QToolButton* arrowButton(Qt::ArrowType arrow, int size, QWidget* parent, std::function<void()> onPressed);

// The squelch column beside a chart, aligned to the bottom: an up and a down
// arrow (26), the 5-block meter (blocks 28 wide) and the caption "SQ", with
// `bottomSpace` below it.
struct SquelchColumn {
    static constexpr int kButtonSize = 26;
    static constexpr int kBlocks = 5;
    static constexpr int kBlockWidth = 28;

    QWidget* widget = nullptr;
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
    QvVerticalIntervalProgressBar* meter = nullptr;
};
SquelchColumn squelchColumn(QWidget* parent, int bottomSpace, std::function<void()> onUp, std::function<void()> onDown);

// What each tab of the page watches: the address chosen in the scanner and a
// new scan's channel holders (both call `rebind`), the busy lock (`onBusy`),
// and the page's tab index: leaving tab `tabIndex` while `isRunning()` is
// undone at once through `setTabIndex`, with the warning.
struct TabWatch {
    Subscription address;
    Subscription rows;
    Subscription tab;
    Subscription busy;
};
struct TabWatchActions {
    std::function<void()> rebind;
    std::function<void()> onBusy;
    std::function<bool()> isRunning;
    std::function<void(int)> setTabIndex;
};
TabWatch watchTab(ProviderContainer& ref, QWidget* tab, int tabIndex, TabWatchActions actions);

} // namespace FrequencyAnalysisParts
