#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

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
// A flat arrow button of `size`; without focus so that it never steals Enter.
QToolButton* arrowButton(Qt::ArrowType arrow, int size, QWidget* parent, std::function<void()> onPressed);

} // namespace FrequencyAnalysisParts
