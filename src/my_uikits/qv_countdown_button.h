#pragma once

#include <QAbstractButton>
#include <QTimer>

#include <functional>

// The "Check" button: a press calls the action and counts 5s, 4s, ... 1s;
// presses are ignored until the count has run out.
class QvCountdownButton : public QAbstractButton {
    Q_OBJECT
public:
    static inline const QString _title = QStringLiteral("Check");
    static constexpr int _countdownSeconds = 5;
    static constexpr int kTickMs = 1000;
    static constexpr int kMinTextPadding = 10;

    explicit QvCountdownButton(std::function<void()> onPressed = {}, QWidget* parent = nullptr);
    // Without an action yet (disabled until setOnPressed).
    explicit QvCountdownButton(QWidget* parent);
    ~QvCountdownButton() override;

    void setOnPressed(std::function<void()> onPressed);
    bool isCounting() const { return _isCounting; }
    int remaining() const { return _remaining; }
    bool isTimerActive() const { return _timer.isActive(); }
    QString label() const;
    QColor labelColor() const;

    // One "second" of the count; tests shorten it.
    void setTickInterval(int ms) { _timer.setInterval(ms); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void labelChanged(const QString& label);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void onPress();
    void tick();

    std::function<void()> _onPressed;
    bool _isCounting = false;
    int _remaining = _countdownSeconds;
    QTimer _timer;
};
