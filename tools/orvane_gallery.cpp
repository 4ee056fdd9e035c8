// Developer gallery of the UI kit: every meter, button, dialog and indicator in
// its states, on the console's dark theme. `--screenshot FILE` grabs the window
// to a PNG and quits.

#include "my_uikits/circular_busy_indicator.h"
#include "my_uikits/circular_button.h"
#include "my_uikits/qv_auto_dismiss_dialog.h"
#include "my_uikits/qv_blinking_button.h"
#include "my_uikits/qv_countdown_button.h"
#include "my_uikits/qv_group_widget.h"
#include "my_uikits/qv_icons.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_loading_text.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/qv_vertical_battery_level_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/qv_vertical_smooth_progress_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_common_ui.h"
#include "my_uikits/vorel_input_dialog.h"
#include "my_uikits/vorel_theme.h"
#include "views/vorel_about_dialog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Sets the colour through the palette's WindowText, so the caption keeps the variant text colour
// under the applied theme.
QLabel* caption(const QString& text, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setFont(QvKitStyle::font(11));
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, VorelColors::kOnSurfaceVariant);
    l->setPalette(p);
    return l;
}

// A widget over its caption.
QWidget* labelled(QWidget* w, const QString& text)
{
    // The box is created without a parent; the layout it is added to later reparents it.
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);
    // Bottom-aligning the widget keeps the captions in a row on one line when the widgets above
    // them differ in height.
    v->addWidget(w, 0, Qt::AlignHCenter | Qt::AlignBottom);
    v->addWidget(caption(text), 0, Qt::AlignHCenter);
    return box;
}

// Every item sits on the row's bottom line. The trailing stretch keeps the items packed to the
// left when the row is wider than they need.
QWidget* row(const QList<QWidget*>& items)
{
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(14);
    for (auto* i : items)
        h->addWidget(i, 0, Qt::AlignBottom);
    h->addStretch();
    return w;
}

// Every section uses the same frame colour, the same background and the same last argument, 14;
// only the labels group in labels() passes 10.
QvGroupWidget* section(const QString& title, QWidget* content)
{
    return new QvGroupWidget(title, content, VorelColors::kOutline, VorelColors::kBackground, 14);
}

class Gallery : public QMainWindow {
public:
    // The grid has four sections on row 0, then two sections per row, each two columns wide, on
    // rows 1 and 2. Row 3 and column 4 are empty and take all spare stretch, so the sections keep
    // their natural size in the top-left corner.
    Gallery()
    {
        setWindowTitle(QStringLiteral("Orvane UI kit gallery"));
        auto* body = new QWidget;
        auto* grid = new QGridLayout(body);
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(16);
        grid->addWidget(section(QStringLiteral("Battery 0..6"), batteries()), 0, 0);
        grid->addWidget(section(QStringLiteral("Interval bar 0..6"), intervals()), 0, 1);
        grid->addWidget(section(QStringLiteral("Smooth bar (value / mark)"), smooths()), 0, 2);
        grid->addWidget(section(QStringLiteral("Live strip"), live()), 0, 3);
        grid->addWidget(section(QStringLiteral("Buttons"), buttons()), 1, 0, 1, 2);
        grid->addWidget(section(QStringLiteral("DUV / Check / indicators"), stateful()), 1, 2, 1, 2);
        grid->addWidget(section(QStringLiteral("Labels and mute"), labels()), 2, 0, 1, 2);
        grid->addWidget(section(QStringLiteral("Dialogs and messages"), dialogs()), 2, 2, 1, 2);
        grid->setRowStretch(3, 1);
        grid->setColumnStretch(4, 1);

        // The scroll area keeps the whole grid reachable when the window is smaller than the grid.
        // widgetResizable lets the body grow to fill the area when it is larger.
        auto* scroll = new QScrollArea;
        scroll->setWidget(body);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        setCentralWidget(scroll);
    }

private:
    QWidget* batteries()
    {
        QList<QWidget*> items;
        for (int level = 0; level <= 6; ++level)
            items << labelled(new QvVerticalBatteryLevelBar(8, level, 17), QString::number(level));
        return row(items);
    }

    QWidget* intervals()
    {
        QList<QWidget*> items;
        for (int v = 0; v <= 6; ++v) {
            auto* bar = new QvVerticalIntervalProgressBar(v, 6, 16);
            bar->setValue(v); // shown at once: the gallery compares still pictures
            items << labelled(bar, QString::number(v));
        }
        return row(items);
    }

    QWidget* smooths()
    {
        QList<QWidget*> items;
        // Pairs of value and mark. The last pair has a value of 1.3, past the 0 to 1 range that
        // the other values stay in.
        const std::pair<qreal, qreal> cases[] = {{0, 0.2}, {0.25, 0.5}, {0.5, 0.5}, {0.75, 0.34}, {1.0, 0.8}, {1.3, 0.95}};
        for (auto [v, m] : cases)
            items << labelled(new QvVerticalSmoothProgressBar(16, 120, v, m),
                              QStringLiteral("%1/%2").arg(v).arg(m));
        return row(items);
    }

    // One strip's meters driven by changing values, to watch the steps and easing.
    QWidget* live()
    {
        auto* rfA = new QvVerticalSmoothProgressBar(16, 120, 0.4, 0.34);
        auto* rfB = new QvVerticalSmoothProgressBar(16, 120, 0.3, 0.34);
        auto* af = new QvVerticalIntervalProgressBar(3, 6, 16);
        auto* ba = new QvVerticalBatteryLevelBar(8, 4, 17);
        // The timer is parented to the window, so it runs as long as the gallery exists and is
        // deleted with it.
        auto* timer = new QTimer(this);
        timer->setInterval(700);
        // The lambda copies the four widget pointers and keeps its own counter n, which only
        // changes because the lambda is mutable. At n = 1: RF A gets 0.2 + 0.7 * 7 / 10 = 0.69, RF
        // B gets 0.31, AF gets 5 and BAT gets 2. Over ticks, RF A stays within 0.2..0.83, AF
        // cycles 5, 3, 1, 6, 4, 2, 0 and BAT cycles 2, 3, 4, 5, 1.
        connect(timer, &QTimer::timeout, this, [=, n = 0]() mutable {
            ++n;
            rfA->setValue(0.2 + 0.7 * ((n * 37) % 10) / 10.0);
            rfB->setValue(0.1 + 0.7 * ((n * 53) % 10) / 10.0);
            af->setValue((n * 5) % 7);
            ba->setLevel(1 + n % 5);
        });
        timer->start();
        return row({labelled(rfA, "RF A"), labelled(rfB, "RF B"), labelled(af, "AF"), labelled(ba, "BAT")});
    }

    QWidget* buttons()
    {
        auto* w = new QWidget;
        auto* g = new QGridLayout(w);
        g->setContentsMargins(0, 0, 0, 0);
        g->setHorizontalSpacing(14);
        g->setVerticalSpacing(6);
        // The buttons given noop are captioned as enabled, and the calls that leave out the action
        // are captioned as disabled.
        auto noop = [] {};
        g->addWidget(labelled(VorelButtonFactory::buildFilledButton("Scan", std::nullopt,
                                                                    QvIcons::restart(VorelColors::onHighlight()), noop),
                              "filled + icon"), 0, 0);
        g->addWidget(labelled(VorelButtonFactory::buildFilledButton("Stop", std::nullopt, {}, noop), "filled"), 0, 1);
        g->addWidget(labelled(VorelButtonFactory::buildFilledButton("Stop"), "filled disabled"), 0, 2);
        g->addWidget(labelled(VorelButtonFactory::buildFilledButton("Save", QSize(140, 36), {}, noop), "filled 140x36"), 0, 3);
        g->addWidget(labelled(VorelButtonFactory::buildOutlinedButton("Sort by address", {}, noop), "outlined"), 1, 0);
        g->addWidget(labelled(VorelButtonFactory::buildOutlinedButton("Sort by address"), "outlined disabled"), 1, 1);
        g->addWidget(labelled(VorelButtonFactory::buildIconFAB(40, QvIcons::restart(VorelColors::onHighlight()), noop),
                              "FAB"), 1, 2);
        g->addWidget(labelled(VorelButtonFactory::buildIconFAB(40, QvIcons::restart(VorelColors::onHighlight())),
                              "FAB disabled"), 1, 3);
        g->addWidget(labelled(new CircularButton(noop), "close (hover)"), 1, 4);
        return w;
    }

    QWidget* stateful()
    {
        auto noop = [] {};
        // These differ only in the flag, the action and the size; the one with an empty action is
        // the disabled one.
        auto* blinking = new QvBlinkingButton(true, noop, QSizeF(80, 40));
        auto* idle = new QvBlinkingButton(false, noop, QSizeF(80, 40));
        auto* disabled = new QvBlinkingButton(false, {}, QSizeF(80, 40));
        auto* capped = new QvBlinkingButton(false, noop, QSizeF(120, 80));
        auto* check = new QvCountdownButton(noop);
        auto* counting = new QvCountdownButton(noop);
        // The click is queued for the event loop, so it happens after the window is built and the
        // button shows its countdown. The screenshot timer in main waits for this.
        QTimer::singleShot(0, counting, &QAbstractButton::click);
        // The explicit null QWidget* cast picks one constructor overload; a bare nullptr would not
        // say which type is meant. This gives the button captioned as disabled.
        auto* checkDisabled = new QvCountdownButton(static_cast<QWidget*>(nullptr));
        auto* top = row({labelled(idle, "DUV"), labelled(blinking, "DUV blinking"), labelled(disabled, "DUV disabled"),
                         labelled(capped, "120x80 -> 120x50")});
        auto* mid = row({labelled(check, "Check"), labelled(counting, "counting"), labelled(checkDisabled, "disabled"),
                         labelled(new CircularBusyIndicator("1%"), "busy"),
                         labelled(new CircularBusyIndicator("42%"), "busy"),
                         labelled(new QvLoadingText(QvKitStyle::monoFont(16), Qt::white), "loading")});
        auto* w = new QWidget;
        auto* v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(top);
        v->addWidget(mid);
        return w;
    }

    QWidget* labels()
    {
        auto noop = [] {};
        // The mute button in all four combinations of its two flags; the captions name each state.
        auto* top = row({labelled(VorelCommonUI::buildMuteButton(false, false, 36, noop), "mute"),
                         labelled(VorelCommonUI::buildMuteButton(true, false, 36, noop), "muted"),
                         labelled(VorelCommonUI::buildMuteButton(false, true, 36, noop), "disabled"),
                         labelled(VorelCommonUI::buildMuteButton(true, true, 36, noop), "muted, disabled"),
                         labelled(VorelCommonUI::buildAddressLabel("07", 46, 30), "address"),
                         labelled(VorelCommonUI::buildAddressLabel("64", 46, 30, VorelColors::kErrorContainer),
                                  "offline"),
                         labelled(VorelCommonUI::buildAddressLabel("12", 90, 60), "address 90x60")});
        // Passing std::nullopt for the text gives the label that is captioned "no text yet".
        auto* bottom = row({labelled(VorelCommonUI::buildColorBgLabel(60, QStringLiteral("G 03"), QColor(0xFFD54F)),
                                     "colour label"),
                            labelled(VorelCommonUI::buildColorBgLabel(60, std::nullopt, QColor(0x80DEEA)),
                                     "no text yet"),
                            labelled(new QvGroupWidget("Frequency MHz", new QLabel("  606.000  "), VorelColors::kOutline,
                                                       VorelColors::kBackground, 10),
                                     "group")});
        auto* w = new QWidget;
        auto* v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(top);
        v->addWidget(bottom);
        return w;
    }

    QWidget* dialogs()
    {
        auto* w = new QWidget;
        auto* g = new QGridLayout(w);
        g->setContentsMargins(0, 0, 0, 0);
        // Each button opens its message over the gallery window when clicked; both snack messages
        // use a 2000 timeout.
        g->addWidget(VorelButtonFactory::buildOutlinedButton("Snack message", {}, [this] {
            QvSnackBar::showMessage(this, QStringLiteral("Device scan stopped."), 2000);
        }), 0, 0);
        g->addWidget(VorelButtonFactory::buildOutlinedButton("Snack warning", {}, [this] {
            QvSnackBar::showWarning(this, QStringLiteral("Cannot go to another page while scanning."), 2000);
        }), 0, 1);
        g->addWidget(VorelButtonFactory::buildOutlinedButton("Self-closing warning", {}, [this] {
            QvAutoDismissDialog::showWarning(this, QStringLiteral("Frequency out of range"));
        }), 0, 2);
        // One shared caption shows the outcome of both the rename dialog and the popup menu.
        auto* result = caption(QString());
        g->addWidget(VorelButtonFactory::buildOutlinedButton("Rename...", {}, [this, result] {
            // The QPointer turns null if the label is destroyed while the dialog is open. The
            // coroutine checks it after resuming, so it never writes to a deleted label.
            QPointer<QLabel> out(result);
            // The lambda is called at once, and it takes parent and out as parameters, not
            // captures. A coroutine's parameters are copied into its frame, while captures live in
            // the lambda object, which is a temporary that is gone after the first suspension.
            [](QWidget* parent, QPointer<QLabel> out) -> QCoro::Task<> {
                const auto name = co_await VorelInputDialog::show(parent, QStringLiteral("Rack 1"));
                // An empty optional from the dialog shows "no result".
                if (out)
                    out->setText(name ? QStringLiteral("renamed: ") + *name : QStringLiteral("no result"));
            }(this, out);
        }), 1, 0);
        // The button is built without an action and given one through setOnPressed. The action
        // needs the button's own pointer to place the menu under it.
        auto* menuButton = VorelButtonFactory::buildOutlinedButton("Popup menu", {}, {});
        menuButton->setOnPressed([this, menuButton, result] {
            QMenu* menu = VorelCommonUI::createPopupMenu({"Off", "Low", "Mid", "High"}, 2, this);
            // WA_DeleteOnClose removes each menu when it closes, so repeated presses do not pile
            // up menus under the window.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // Using result as the connection's context ends the connection if the label is
            // destroyed. An action with no value shows -1.
            connect(menu, &QMenu::triggered, result, [result](QAction* a) {
                result->setText(QStringLiteral("menu value %1").arg(VorelCommonUI::valueOf(a).value_or(-1)));
            });
            // The menu opens at the button's bottom-left corner, mapped to global coordinates.
            menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
        });
        g->addWidget(menuButton, 1, 1);
        g->addWidget(VorelButtonFactory::buildOutlinedButton("About...", {}, [this] {
            VorelAboutDialog::show(this, QStringLiteral("Version ") + QCoreApplication::applicationVersion());
        }), 1, 2);
        g->addWidget(result, 2, 0, 1, 3);
        return w;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The packaged images live in a static library: pull them in.
    Q_INIT_RESOURCE(assets);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-gallery"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    // The theme is applied before the window is built, so every widget is created under it.
    applyVorelTheme(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Orvane UI kit gallery"));
    parser.addHelpOption();
    QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Grab the window to FILE (PNG) and quit."),
                            QStringLiteral("FILE"));
    QCommandLineOption show(QStringLiteral("show"),
                            QStringLiteral("Also open a dialog for the screenshot: about, rename, warning, snack, popup, licenses."),
                            QStringLiteral("WHAT"));
    parser.addOption(shot);
    parser.addOption(show);
    // process() handles --help and bad options itself and exits the program.
    parser.process(app);

    Gallery gallery;
    gallery.resize(1440, 900);
    gallery.show();

    const QString what = parser.value(show);
    if (!what.isEmpty()) {
        // Fires 50 ms after start, once the window is shown, with the gallery as the timer's
        // context. Names that match no branch open nothing. The rename dialog's result is
        // discarded.
        QTimer::singleShot(50, &gallery, [&gallery, what] {
            if (what == QLatin1String("about"))
                VorelAboutDialog::show(&gallery, QStringLiteral("Version 0.1.0"));
            else if (what == QLatin1String("rename"))
                (void)VorelInputDialog::show(&gallery, QStringLiteral("Rack 1"));
            else if (what == QLatin1String("warning"))
                QvAutoDismissDialog::showWarning(&gallery, QStringLiteral("Frequency out of range"));
            else if (what == QLatin1String("snack"))
                QvSnackBar::showWarning(&gallery, QStringLiteral("Cannot go to another page while scanning."), 5000);
            else if (what == QLatin1String("popup")) {
                QMenu* menu = VorelCommonUI::createPopupMenu({"Off", "Low", "Mid", "High"}, 2, &gallery);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                // The menu opens at a fixed point inside the window, 600 by 300 from its top-left.
                menu->popup(gallery.mapToGlobal(QPoint(600, 300)));
            } else if (what == QLatin1String("licenses"))
                VorelAboutDialog::openLicensePage(&gallery, QStringLiteral("Version 0.1.0"));
        });
    }

    if (parser.isSet(shot)) {
        const QString file = parser.value(shot);
        // Long enough for the countdown to show "5s" and the meters to settle.
        QTimer::singleShot(700, &app, [&app, &gallery, file] {
            // The modal dialog is preferred, then an open popup, as the thing to include in the
            // picture.
            QWidget* top = QApplication::activeModalWidget();
            if (!top)
                top = QApplication::activePopupWidget();
            // What the display really shows (dialog corners included); the
            // offscreen platform has no screen to grab, so the window is
            // grabbed and the dialog laid over it instead.
            const QRect frame(gallery.mapToGlobal(QPoint(0, 0)), gallery.size());
            QPixmap pm;
            // A screen grab over the window's rectangle already contains anything on top of it, so
            // top is cleared. If there is no usable screen, or the platform is offscreen, the grab
            // is empty and the window renders itself instead.
            if (QScreen* screen = gallery.screen(); screen && QGuiApplication::platformName() != QLatin1String("offscreen"))
                pm = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            if (!pm.isNull()) {
                top = nullptr;
            } else {
                pm = gallery.grab();
            }
            if (top && top != &gallery) {
                // Lay the dialog over the window where it stands.
                QPainter p(&pm);
                // The dialog's global top-left corner is mapped into window coordinates, so its
                // rendering lands where it appears on the display.
                p.drawPixmap(gallery.mapFromGlobal(top->mapToGlobal(QPoint(0, 0))), top->grab());
            }
            // A failed write exits with 1 and returns early, so exit(0) is not reached.
            if (!pm.save(file, "PNG")) {
                std::fprintf(stderr, "orvane-gallery: cannot write %s\n", qPrintable(file));
                app.exit(1);
                return;
            }
            app.exit(0);
        });
    }
    // Without --screenshot, the loop runs until the last window is closed.
    return app.exec();
}
