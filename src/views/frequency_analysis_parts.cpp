/*
 * Builds the small widgets shared by the Frequency Analysis tabs: a framed box, colour-matched
 * labels, flat arrow buttons and the squelch column assembled from them. watchTab subscribes a tab
 * to four providers and returns the subscriptions together in a TabWatch. Through the tab-index
 * listener it undoes leaving a tab while that tab reports it is running.
 */
#include "views/frequency_analysis_parts.h"

#include "l10n/app_localizations.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/vorel_colors.h"
#include "providers/global_provider.h"
#include "providers/vorel_providers.h"
#include "utils/provider_container.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace FrequencyAnalysisParts {

void FramedBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kFrameColor, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1 px pen on pixel rows, so the whole stroke stays inside
    // the widget and is not clipped at the edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFrameRadius, kFrameRadius);
}

const QString& darkCheckBoxStyle()
{
    // Built once on first call and shared by every caller through the returned reference.
    static const QString style = QStringLiteral(
        "QCheckBox { color: #E0E3E3; spacing: 8px; }"
        "QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid #B1CBCF; border-radius: 3px;"
        " background: #191C1D; }"
        "QCheckBox::indicator:checked { background: #4DD9E6; border-color: #4DD9E6; }"
        "QCheckBox::indicator:indeterminate { background: #2A6670; border-color: #4DD9E6; }"
        "QCheckBox::indicator:disabled { border-color: #5A666A; }");
    return style;
}

QLabel* text(const QString& t, QWidget* parent, int pixelSize)
{
    auto* l = new QLabel(t, parent);
    l->setFont(QvKitStyle::font(pixelSize));
    // Only the text colour changes; the rest of the palette is inherited from the label.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, VorelColors::kOnSurface);
    l->setPalette(pal);
    return l;
}

QToolButton* arrowButton(Qt::ArrowType arrow, int size, QWidget* parent, std::function<void()> onPressed)
{
    auto* b = new QToolButton(parent);
    b->setArrowType(arrow);
    b->setFixedSize(size, size);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    // The button is the connection's context, so the callback is dropped together with the button.
    QObject::connect(b, &QToolButton::clicked, b, std::move(onPressed));
    return b;
}

SquelchColumn squelchColumn(QWidget* parent, int bottomSpace, std::function<void()> onUp, std::function<void()> onDown)
{
    SquelchColumn c;
    c.widget = new QWidget(parent);
    auto* column = new QVBoxLayout(c.widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The leading stretch pushes everything below it to the bottom: up, down, meter, caption, then
    // bottomSpace.
    column->addStretch(1);
    c.up = arrowButton(Qt::UpArrow, SquelchColumn::kButtonSize, c.widget, std::move(onUp));
    c.down = arrowButton(Qt::DownArrow, SquelchColumn::kButtonSize, c.widget, std::move(onDown));
    column->addWidget(c.up, 0, Qt::AlignHCenter);
    column->addWidget(c.down, 0, Qt::AlignHCenter);
    c.meter = new QvVerticalIntervalProgressBar(0, SquelchColumn::kBlocks, SquelchColumn::kBlockWidth, c.widget);
    column->addWidget(c.meter, 0, Qt::AlignHCenter);
    auto* caption = text(QStringLiteral("SQ"), c.widget);
    caption->setAlignment(Qt::AlignHCenter);
    column->addWidget(caption, 0, Qt::AlignHCenter);
    column->addSpacing(bottomSpace);
    return c;
}

// rebind, onBusy and isRunning are called without a check and must be set; setTabIndex may be
// empty. Each listener keeps its own copy of the functions it needs.
TabWatch watchTab(ProviderContainer& ref, QWidget* tab, int tabIndex, TabWatchActions actions)
{
    constexpr int kWarningMs = 2000;
    TabWatch watch;
    watch.address = ref.listen(gSelectedAddressProvider, [rebind = actions.rebind](const int&, const int&) { rebind(); });
    // A new scan makes new channel holders.
    watch.rows = ref.listen(VorelProviders::chInfoListProvider,
                            [rebind = actions.rebind](const RxChannelInfoList&, const RxChannelInfoList&) { rebind(); });
    // Fires after the index has already changed. Leaving tab 1 for tab 0 while running gives
    // previous 1: the warning shows and setTabIndex(1) moves back. The write back to 1 arrives
    // with previous 0, which does not match, so it cannot loop.
    watch.tab = ref.listen(gFrAnTabProvider, [tab, tabIndex, actions](const int& previous, const int&) {
        if (previous == tabIndex && actions.isRunning()) {
            QvSnackBar::showWarning(tab, AppLocalizations::of().cannotGoToOtherPage(), kWarningMs);
            if (actions.setTabIndex)
                actions.setTabIndex(tabIndex);
        }
    });
    // The old and new busy addresses are ignored; onBusy reads whatever it needs itself.
    watch.busy = ref.listen(gBusyAddressProvider, [onBusy = actions.onBusy](const int&, const int&) { onBusy(); });
    return watch;
}

} // namespace FrequencyAnalysisParts
