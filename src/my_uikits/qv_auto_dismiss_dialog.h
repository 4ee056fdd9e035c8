#pragma once

#include <QDialog>
#include <QTimer>

#include <chrono>

enum class QvDialogStyle { info, warning, error };

// A short notice that closes itself after a few seconds (result: accepted).
class QvAutoDismissDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSeconds = 3;
    static constexpr int kIconSize = 40;
    static constexpr qreal kFontSize = 30;

    QvAutoDismissDialog(const QString& text, std::chrono::milliseconds duration, QvDialogStyle style,
                        QWidget* parent = nullptr);

    // Shows a warning over the window for 3 s and returns at once; it takes
    // no input, so the window below keeps the keyboard and the mouse.
    static QvAutoDismissDialog* showWarning(QWidget* parent, const QString& text);

    static QColor backgroundFor(QvDialogStyle style);
    QvDialogStyle style() const { return _style; }
    void setStyle(QvDialogStyle style);
    QString text() const;
    bool isTimerActive() const { return _timer.isActive(); }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    class QLabel* _label;
    class QLabel* _icon;
    QvDialogStyle _style;
    QTimer _timer;
};
