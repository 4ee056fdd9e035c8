/*
 * Shows a frameless notice whose label and icon are colored by its style. A single-shot timer
 * accepts it; the timer runs only while the dialog is shown, and a mouse press accepts it sooner.
 * showWarning builds a self-deleting warning that appears without taking focus.
 */
#include "my_uikits/qv_auto_dismiss_dialog.h"

#include "my_uikits/qv_icons.h"
#include "my_uikits/qv_kit_style.h"
#include "utils/time_scale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

QvAutoDismissDialog::QvAutoDismissDialog(const QString& text, std::chrono::milliseconds duration,
                                         QvDialogStyle style, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , _style(style)
{
    setObjectName(QStringLiteral("QvAutoDismissDialog"));
    _icon = new QLabel(this);
    _label = new QLabel(text, this);
    _label->setFont(QvKitStyle::font(kFontSize));
    _label->setWordWrap(true);
    // Wrap only what does not fit on one line of at most 700.
    _label->setMinimumWidth(qMin(700, QFontMetrics(_label->font()).horizontalAdvance(text) + 2));
    _label->setMaximumWidth(700);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    layout->addWidget(_icon, 0, Qt::AlignVCenter);
    layout->addWidget(_label, 1, Qt::AlignVCenter);

    _timer.setSingleShot(true);
    _timer.setInterval(duration);
    // Expiry calls accept, so the result is Accepted whether the timer or a click closes the
    // dialog.
    connect(&_timer, &QTimer::timeout, this, &QDialog::accept);
    setStyle(style);
}

QvAutoDismissDialog* QvAutoDismissDialog::showWarning(QWidget* parent, const QString& text)
{
    auto* d = new QvAutoDismissDialog(text, orvane::scaled(std::chrono::seconds(kSeconds)), QvDialogStyle::warning,
                                      parent);
    // Qt frees the dialog when it closes.
    d->setAttribute(Qt::WA_DeleteOnClose);
    // A notice, not a question: the keyboard and the mouse stay with the
    // window below, so what the operator types next is not lost.
    d->setWindowModality(Qt::NonModal);
    d->setAttribute(Qt::WA_ShowWithoutActivating);
    d->setWindowFlags(d->windowFlags() | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    d->show();
    return d;
}

QColor QvAutoDismissDialog::backgroundFor(QvDialogStyle style)
{
    switch (style) {
    case QvDialogStyle::info: return Qt::white;
    case QvDialogStyle::warning: return QColor::fromRgba(0xFFFF6F00);
    // error, and any value outside the three styles, gets the red background.
    default: return QColor::fromRgba(0xFFF44336);
    }
}

void QvAutoDismissDialog::setStyle(QvDialogStyle style)
{
    _style = style;
    // Dark text on the light backgrounds, white on red.
    const QColor fg = style == QvDialogStyle::error ? QColor(Qt::white) : QColor(Qt::black);
    QPalette pal = _label->palette();
    pal.setColor(QPalette::WindowText, fg);
    _label->setPalette(pal);
    // Every style uses the same info icon, tinted to match the text.
    _icon->setPixmap(QvIcons::info(fg).pixmap(kIconSize, kIconSize));
    update();
}

QString QvAutoDismissDialog::text() const
{
    return _label->text();
}

void QvAutoDismissDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Restarted on every show, so a dialog shown again gets its full duration.
    _timer.start();
}

void QvAutoDismissDialog::hideEvent(QHideEvent* e)
{
    // Stopped on hide, so a hidden dialog cannot accept later.
    _timer.stop();
    QDialog::hideEvent(e);
}

void QvAutoDismissDialog::mousePressEvent(QMouseEvent*)
{
    accept(); // a click closes it early
}

void QvAutoDismissDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), backgroundFor(_style));
}
