#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;

// The floating bar itself, kept at the bottom of its window.
class QvSnackBarView : public QFrame {
    Q_OBJECT
public:
    QvSnackBarView(QWidget* window, const QString& text, const QColor& background);
    QString text() const;
    QColor background() const { return _background; }
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void place();
    QLabel* _label;
    QColor _background;
};

// Short messages at the bottom of the main window. One at a time for the
// whole program: a message that arrives while one is showing is dropped.
class QvSnackBar {
public:
    static inline const QColor kMessageColor = QColor::fromRgba(0xFF9E9E9E);
    static constexpr qreal kFontSize = 22;

    static void showMessage(QWidget* context, const QString& text, int ms);
    static void showWarning(QWidget* context, const QString& text, int ms);

    static bool isShowing() { return _isShowing; }
    // The bar on screen, if any (it may have been closed before its time ran out).
    static QvSnackBarView* current() { return _current; }
    // Between two tests: the bar showing goes, and the next message shows at
    // once instead of waiting out the last one's duration.
    static void resetForTests();

private:
    static void show(QWidget* context, const QString& text, int ms, const QColor& background);
    static inline bool _isShowing = false;
    static inline QPointer<QvSnackBarView> _current;
};
