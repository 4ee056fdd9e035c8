#pragma once

#include <QColor>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

// Audio level: a column of blocks that moves one block per step from the
// previously wanted value to the new one. The step timer runs only while the
// shown value differs from the wanted one.
class QvVerticalIntervalProgressBar : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kLitColor = QColor::fromRgba(0xFF38DCF9);
    static inline const QColor kUnlitColor = QColor::fromRgba(0xFF848485);
    static constexpr int kDefaultStepMs = 50;

    QvVerticalIntervalProgressBar(int value, int blockCount, qreal width, QWidget* parent = nullptr);
    ~QvVerticalIntervalProgressBar() override;

    int value() const { return _value; }
    int blockCount() const { return _blockCount; }
    qreal barWidth() const { return _width; }
    int displayValue() const { return _displayValue; }
    int stepDirection() const { return _stepDirection; }
    bool isTimerActive() const { return _timer.isActive(); }

    qreal blockHeight() const { return _blockHeight; }
    qreal blockPadding() const { return _blockPadding; }
    qreal blockBorderRadius() const { return _blockBorderRadius; }

    // A new wanted value: the bar restarts from the previous wanted value.
    void setValue(int value);
    // A level that may be unknown (negative): then the blocks are drawn as
    // empty outlines, never as a level of 0.
    void setLevel(int level);
    bool isUnknown() const { return _unknown; }
    void setBlockCount(int blockCount);
    void setBarWidth(qreal width);

    // Step period; tests shorten it.
    void setStepInterval(int ms) { _timer.setInterval(ms); }

    QRectF blockRect(int index) const;
    QSize sizeHint() const override;

signals:
    void displayValueChanged(int displayValue);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void reCalculateSize();
    void _startUpdateTimer();
    void _cancelTimer();
    void onTick();
    void setDisplay(int v);
    void renderStatic();

    int _value;
    int _blockCount;
    qreal _width;
    qreal _blockHeight = 0;
    qreal _blockPadding = 0;
    qreal _blockBorderRadius = 0;
    int _stepDirection = 1;
    int _displayValue = 0;
    bool _unknown = false;
    QTimer _timer;
    QPixmap _unlit; // every block unlit
    QPixmap _lit;   // every block lit
};
