#pragma once

#include <QColor>
#include <QFont>
#include <QVariantAnimation>
#include <QWidget>

// A placeholder for a value not yet known: one centred digit cycling 0..9
// every 800 ms. It animates only while shown and repaints only when the digit changes.
class QvLoadingText : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 800;
    explicit QvLoadingText(const QFont& font, const QColor& colour = Qt::white, QWidget* parent = nullptr);
    ~QvLoadingText() override;

    QString currentText() const { return QString::number(_digit); }
    bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QColor _colour;
    int _digit = 0;
    QVariantAnimation _animation;
};
