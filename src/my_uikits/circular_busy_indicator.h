#pragma once

#include <QVariantAnimation>
#include <QWidget>

// A 46 x 46 spinning ring with a short caption inside (e.g. a progress text).
// It animates only while shown.
class CircularBusyIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 46;
    static constexpr qreal kStrokeWidth = 4;
    static inline const QColor kColor = QColor::fromRgba(0xFFA0F0FE);

    explicit CircularBusyIndicator(const QString& caption, QWidget* parent = nullptr);
    ~CircularBusyIndicator() override;

    QString caption() const { return _caption; }
    void setCaption(const QString& caption);
    bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QString _caption;
    qreal _phase = 0;
    QVariantAnimation _animation;
};
