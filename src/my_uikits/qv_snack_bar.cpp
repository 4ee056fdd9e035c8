/*
 * Shows a program-wide, one-at-a-time message bar floating over the bottom of a window.
 * QvSnackBar::show picks the window, sets a static flag and builds a QvSnackBarView. The view's
 * constructor lays out a bold wrapped label and a close button, watches the window through an
 * event filter to stay placed and on top, and then shows itself. A single-shot timer clears the
 * flag and closes the bar once the duration has passed.
 */
#include "my_uikits/qv_snack_bar.h"

#include "my_uikits/circular_button.h"
#include "my_uikits/qv_icons.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_colors.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

namespace {
// Floating bars keep this margin from the window's sides and bottom.
constexpr int kSideMargin = 15;
constexpr int kBottomMargin = 10;
constexpr qreal kRadius = 4;
} // namespace

QvSnackBarView::QvSnackBarView(QWidget* window, const QString& text, const QColor& background)
    : QFrame(window)
    , _background(background)
{
    setObjectName(QStringLiteral("QvSnackBar"));
    // Closing deletes the bar, so dismiss() both hides and frees it, and the static QPointer then
    // reads null.
    setAttribute(Qt::WA_DeleteOnClose);
    _label = new QLabel(text, this);
    _label->setWordWrap(true);
    _label->setFont(QvKitStyle::font(QvSnackBar::kFontSize, QFont::Bold));
    QPalette pal = _label->palette();
    pal.setColor(QPalette::WindowText, VorelColors::kSurface);
    _label->setPalette(pal);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("QvSnackBarClose"));
    close->setIcon(QvIcons::close(VorelColors::kSurface));
    close->setIconSize(QSize(24, 24));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    QObject::connect(close, &QToolButton::clicked, this, &QvSnackBarView::dismiss);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->addWidget(_label, 1);
    layout->addWidget(close, 0, Qt::AlignVCenter);

    // The filter keeps the bar sized and stacked as the window changes.
    window->installEventFilter(this);
    place();
    raise();
    show();
}

QString QvSnackBarView::text() const
{
    return _label->text();
}

void QvSnackBarView::dismiss()
{
    close();
}

void QvSnackBarView::place()
{
    QWidget* w = parentWidget();
    if (!w)
        return;
    // The width spans the window less both side margins, never under 100: a 400 px window gives
    // 370.
    const int width = qMax(100, w->width() - 2 * kSideMargin);
    // A wrapped label gives the layout a height for each width; when that is not positive, the
    // size hint's height is used.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    // The bar sits at the bottom: in a 600 px tall window, a 44 px bar has its top at 546.
    setGeometry(kSideMargin, w->height() - kBottomMargin - height, width, height);
}

bool QvSnackBarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        place();
        raise();
    } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded) {
        raise(); // stay above widgets added after the bar
    }
    // The event is passed on, never consumed.
    return QFrame::eventFilter(watched, event);
}

void QvSnackBarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(shape, _background);
}

void QvSnackBar::showMessage(QWidget* context, const QString& text, int ms)
{
    show(context, text, ms, kMessageColor);
}

void QvSnackBar::resetForTests()
{
    if (_current)
        _current->dismiss();
    // Clearing the flag lets the next message show at once; the old timer may still fire later and
    // clear the flag again.
    _isShowing = false;
}

void QvSnackBar::showWarning(QWidget* context, const QString& text, int ms)
{
    show(context, text, ms, VorelColors::kAmber);
}

void QvSnackBar::show(QWidget* context, const QString& text, int ms, const QColor& background)
{
    // While a bar's time runs, new messages are dropped, not queued.
    if (_isShowing)
        return;
    // Without a context the active window is used; with neither, nothing shows and the flag stays
    // clear.
    QWidget* window = context ? context->window() : QApplication::activeWindow();
    if (!window)
        return; // nowhere to show it
    _isShowing = true;
    // A negative duration is treated as zero, closing the bar on the next timer pass.
    ms = qMax(0, ms);
    auto* bar = new QvSnackBarView(window, text, background);
    _current = bar;
    QPointer<QvSnackBarView> guard(bar);
    // The flag clears after the full duration even when the bar was closed early.
    QTimer::singleShot(ms, qApp, [guard] {
        _isShowing = false;
        if (guard)
            guard->dismiss();
    });
}
