/*
 * Checks the kit's buttons, indicators and value label through the state they report: size,
 * colours, timer activity and how often their action runs. Widgets are driven by click(), by
 * synthetic mouse or enter events, or by a shortened interval so that spinUntil can wait for
 * timer-driven changes. The default-timing tests instead run under a TimeScale, stamp events with
 * an EventClock, and compare against bounds from atLeastMs and designMs. Each test builds its own
 * widgets and deletes any that a factory returns.
 */
#include "my_uikits/circular_busy_indicator.h"
#include "my_uikits/circular_button.h"
#include "my_uikits/qv_blinking_button.h"
#include "my_uikits/qv_countdown_button.h"
#include "my_uikits/qv_loading_text.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_common_ui.h"
#include "support/test_support.h"
#include "support/time_control.h"

#include <QMouseEvent>
#include <vector>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using orvane::test::spinUntil;

namespace {
// The design's colours (ARGB): highlight is the scheme's primaryContainer,
// on-highlight its onPrimaryContainer; disabled is black at 26 % opacity.
const QColor kHighlight = QColor::fromRgba(0xFF2A6670);
const QColor kOnHighlight = QColor::fromRgba(0xFFEBF2F4);
const QColor kDisabledGrey = QColor::fromRgba(0x42000000);
// Expected background of a muted mute button; it is also the fill of the value label under test.
const QColor kAmber = QColor::fromRgba(0xFFFFC107);

void tap(QWidget& w)
{
    // Both events are delivered with sendEvent, so the handlers run before tap returns and the
    // effect can be checked on the next line without spinning the event loop.
    const QPointF at(w.width() / 2.0, w.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    // The release reports no button held, as a real release does, so a widget that acts on release
    // sees a complete click at the same point as the press.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &release);
}
} // namespace

// ---- DUV blinking button ---------------------------------------------------------

TEST(BlinkingButton, HeightIsCappedAndTheLabelFollowsIt)
{
    // The requested height of 80 is capped to 50, and 23 is 0.46 × 50; the small case below is
    // under the cap, so it keeps 30 and gets 0.46 × 30 = 13.8.
    QvBlinkingButton button(false, [] {}, QSizeF(120, 80));
    EXPECT_EQ(button.size(), QSize(120, 50));
    EXPECT_DOUBLE_EQ(button.labelFontSize(), 23);
    EXPECT_EQ(button.text(), QStringLiteral("DUV"));

    QvBlinkingButton small(false, [] {}, QSizeF(60, 30));
    EXPECT_EQ(small.size(), QSize(60, 30));
    EXPECT_DOUBLE_EQ(small.labelFontSize(), 0.46 * 30);
}

TEST(BlinkingButton, APressWhileBlinkingDoesNotCallAgain)
{
    int calls = 0;
    QvBlinkingButton button(false, [&] { ++calls; });
    // A click runs the action but does not start the timer; blinking only starts when setBlinking
    // is called.
    button.click();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(button.isTimerActive());

    button.setBlinking(true); // the operation it started is now running
    EXPECT_TRUE(button.isTimerActive());
    // Both clicks come while the timer runs, and neither reaches the action.
    button.click();
    button.click();
    EXPECT_EQ(calls, 1);

    // Stopping stops the timer and leaves the button unhighlighted, and the next click reaches the
    // action again.
    button.setBlinking(false);
    EXPECT_FALSE(button.isTimerActive());
    EXPECT_FALSE(button.isHighlighted());
    button.click();
    EXPECT_EQ(calls, 2);
}

TEST(BlinkingButton, BlinkingSwapsTheColoursAndStoppingRestoresThem)
{
    QvBlinkingButton button(true, [] {});
    // A 5 ms interval lets spinUntil see several toggles quickly. The button starts unhighlighted,
    // showing the highlight fill with a white label, and the highlighted phase swaps to the
    // on-highlight fill with a black label.
    button.setBlinkInterval(5);
    EXPECT_EQ(button.backgroundColor(), kHighlight);
    EXPECT_EQ(button.labelColor(), QColor(Qt::white));
    ASSERT_TRUE(spinUntil([&] { return button.isHighlighted(); }));
    EXPECT_EQ(button.backgroundColor(), kOnHighlight);
    EXPECT_EQ(button.labelColor(), QColor(Qt::black));
    // Waiting for the phase to go off and then on again shows that the timer repeats rather than
    // firing once.
    ASSERT_TRUE(spinUntil([&] { return !button.isHighlighted(); }));
    ASSERT_TRUE(spinUntil([&] { return button.isHighlighted(); }));
    button.setBlinking(false);
    // Stopping during the highlighted phase still returns the button to its plain phase.
    EXPECT_FALSE(button.isHighlighted());
    EXPECT_FALSE(button.isTimerActive());
}

TEST(BlinkingButton, TheDefaultBlinkIsHalfASecond)
{
    orvane::test::TimeScale scale(0.5);
    orvane::test::EventClock clock;
    QvBlinkingButton button(false, [] {});
    button.setBlinking(true);
    const double started = clock.now();
    // The start time is the first entry, so a size of 4 means three toggles have been seen and
    // toggles[k] is the k-th toggle.
    QList<double> toggles{started};
    bool shown = button.isHighlighted();
    ASSERT_TRUE(spinUntil([&] {
        if (button.isHighlighted() != shown) {
            shown = button.isHighlighted();
            toggles.append(clock.now());
        }
        return toggles.size() == 4;
    }));
    // A periodic timer keeps its phase (a late tick is followed by an early
    // one), so the k-th toggle is measured from the start.
    for (int k = 1; k < toggles.size(); ++k) {
        // For k = 3, the toggle must come no earlier than 3 × atLeastMs(500) and before 3 ×
        // designMs(500) + 400, which leaves room for event-loop delay.
        EXPECT_GE(toggles[k] - started, k * orvane::test::atLeastMs(500)) << "toggle " << k;
        EXPECT_LT(toggles[k] - started, k * orvane::test::designMs(500) + 400) << "toggle " << k;
    }
}

TEST(BlinkingButton, WithoutAnActionItIsDisabledGrey)
{
    // With no action, the button is disabled and painted in the same grey as the factory buttons
    // further down.
    QvBlinkingButton button(false);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.backgroundColor(), kDisabledGrey);
}

// ---- "Check" countdown button ----------------------------------------------------

TEST(CountdownButton, PressedTwiceWithinTheCountCallsOnce)
{
    int calls = 0;
    QvCountdownButton button([&] { ++calls; });
    // A 5 ms tick lets the whole count run inside a spinUntil.
    button.setTickInterval(5);
    QStringList labels;
    // Every emission is recorded, including a repeated "Check", so the list length counts ticks
    // rather than distinct labels.
    QObject::connect(&button, &QvCountdownButton::labelChanged, [&](const QString& l) { labels << l; });
    EXPECT_EQ(button.label(), QStringLiteral("Check"));

    button.click();
    EXPECT_EQ(calls, 1);
    // The first label is set and emitted by the click itself, before any tick.
    EXPECT_EQ(button.label(), QStringLiteral("5s"));
    // The label says "Check" again after five ticks, but the count has one more to go.
    ASSERT_TRUE(spinUntil([&] { return labels.size() == 6; }));
    // Six entries are "5s" plus five ticks, so the sixth tick is still due, and a press here must
    // be swallowed.
    EXPECT_TRUE(button.isCounting());
    button.click();
    EXPECT_EQ(calls, 1);

    ASSERT_TRUE(spinUntil([&] { return !button.isCounting(); }));
    EXPECT_FALSE(button.isTimerActive());
    // Seven emissions in all; the final "Check" is emitted when the count ends, and only after
    // that does a click call the action again.
    EXPECT_EQ(labels, (QStringList{"5s", "4s", "3s", "2s", "1s", "Check", "Check"}));
    button.click();
    EXPECT_EQ(calls, 2);
}

TEST(CountdownButton, TheDefaultCountTicksOncePerSecond)
{
    orvane::test::TimeScale scale(0.1);
    orvane::test::EventClock clock;
    QvCountdownButton button([] {});
    QList<double> ticks;
    // Records the time of each label change, including the immediate one.
    QObject::connect(&button, &QvCountdownButton::labelChanged, [&] { ticks.append(clock.now()); });
    const double pressed = clock.now();
    button.click(); // "5s" at once
    ASSERT_TRUE(spinUntil([&] { return !button.isCounting(); }, 5000ms));
    // Seven entries are the immediate "5s" plus six ticks. The first entry is swapped for the
    // press time, so ticks[k] is the k-th tick. For example, ticks[5] is the tick that shows
    // "Check" again, and ticks[6] is the one that ends the count.
    ASSERT_EQ(ticks.size(), 7);
    ticks.removeFirst();
    ticks.prepend(pressed);
    // The k-th tick from the press (a periodic timer keeps its phase).
    for (int k = 1; k < ticks.size(); ++k)
        EXPECT_GE(ticks[k] - pressed, k * orvane::test::atLeastMs(1000)) << "tick " << k;
    EXPECT_GE(ticks[5] - pressed, orvane::test::atLeastMs(5000)) << "\"Check\" again after 5 s";
    EXPECT_LT(ticks.last() - pressed, orvane::test::designMs(6000) + 1000);
}

TEST(CountdownButton, WithoutAnActionItIgnoresPresses)
{
    // The cast selects the constructor that takes only a parent widget, which leaves the button
    // without an action.
    QvCountdownButton button(static_cast<QWidget*>(nullptr));
    EXPECT_FALSE(button.isEnabled());
    button.click();
    EXPECT_FALSE(button.isCounting());
    int calls = 0;
    // Supplying an action later is enough for the next click to run it.
    button.setOnPressed([&] { ++calls; });
    button.click();
    EXPECT_EQ(calls, 1);
}

TEST(CountdownButton, TheCountStaysWhiteWhileItsOwnCheckDisablesIt)
{
    // On a black sheet, so that only the label can be bright.
    QWidget sheet;
    // A filled black background makes the label the only candidate for bright pixels in the grab.
    sheet.setAutoFillBackground(true);
    QPalette pal = sheet.palette();
    pal.setColor(QPalette::Window, Qt::black);
    sheet.setPalette(pal);
    QvCountdownButton button([] {}, &sheet);
    // A 60 s tick keeps the label at "5s" for the rest of the test.
    button.setTickInterval(60000);
    button.resize(button.sizeHint());
    sheet.resize(button.size());
    // Grabs the sheet rather than the button, so the button is seen as painted over black, then
    // keeps the pixel with the highest lightness.
    auto brightest = [&] {
        const QImage image = sheet.grab().toImage();
        QColor best(Qt::black);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.lightness() > best.lightness())
                    best = c;
        return best;
    };
    button.setEnabled(false);
    // Below 200 means that the idle label is drawn greyed, not white.
    EXPECT_LT(brightest().lightness(), 200) << "an idle disabled button is greyed";

    button.setEnabled(true);
    button.click();
    button.setEnabled(false); // the busy address disables every "Check"
    // After being disabled mid-count, the button keeps its countdown label and white colour. The
    // grab confirms that white is actually painted, not just reported by labelColor.
    EXPECT_EQ(button.label(), QStringLiteral("5s"));
    EXPECT_EQ(button.labelColor(), QColor(Qt::white));
    EXPECT_EQ(brightest(), QColor(Qt::white));
}

// ---- mute button -----------------------------------------------------------------

TEST(MuteButton, ColourFollowsMutedAndDisabled)
{
    struct Case {
        bool muted;
        bool disabled;
        QColor colour;
    };
    // Disabled takes precedence over muted: both disabled rows expect the grey, whatever the muted
    // flag.
    const Case cases[] = {
        {false, false, kHighlight},
        {true, false, kAmber},
        {false, true, kDisabledGrey},
        {true, true, kDisabledGrey},
    };
    for (const auto& c : cases) {
        // The size argument sets both sides, giving a square 36 × 36 button.
        auto* b = VorelCommonUI::buildMuteButton(c.muted, c.disabled, 36, [] {});
        EXPECT_EQ(b->backgroundColor(), c.colour) << c.muted << c.disabled;
        EXPECT_EQ(b->size(), QSize(36, 36));
        delete b;
    }
}

// Every strip has a mute button: only a muted one may look muted. The stroke
// through the microphone, and the tooltip, follow the state.
TEST(MuteButton, OnlyAMutedButtonIsStruckThrough)
{
    constexpr int kSize = 48;
    // Points on the stroke at both ends, clear of the microphone (the glyph is
    // drawn on a 24-unit grid; the stroke runs from (5.5, 4.5) to (18.5, 20)).
    std::vector<QPoint> onStroke;
    // Maps each t along the stroke onto the 48-pixel button. For example, t = 0.04 gives (6.02 ×
    // 2, 5.12 × 2) = (12.04, 10.24), which rounds to (12, 10), and t = 0.96 gives (35.96, 38.76),
    // which rounds to (36, 39).
    for (double t : {0.04, 0.08, 0.92, 0.96})
        onStroke.emplace_back(qRound((5.5 + 13 * t) * kSize / 24), qRound((4.5 + 15.5 * t) * kSize / 24));
    // Against the button's own fill beside the glyph, as painted.
    const QPoint beside(4, kSize / 2);
    struct Case {
        bool muted;
        bool disabled;
        bool struck;
    };
    const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        QvMuteButton b(c.muted, c.disabled, kSize, [] {});
        // As on a strip: over an opaque background (the disabled fill is see-through).
        QImage image(b.size(), QImage::Format_ARGB32);
        image.fill(QColor(0x42, 0x48, 0x4A));
        // Rendering with only DrawChildren leaves out the widget's window background, so the
        // pre-filled backdrop shows through wherever the button is see-through.
        b.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor plain = image.pixelColor(beside);
        // Takes the largest summed RGB difference between a stroke point and the plain fill. Above
        // 60 counts as a stroke and below 20 as none, and the gap between them keeps anti-aliasing
        // from deciding the result.
        int distance = 0;
        for (const QPoint& at : onStroke) {
            const QColor seen = image.pixelColor(at);
            distance = std::max(distance, std::abs(seen.red() - plain.red()) + std::abs(seen.green() - plain.green())
                                              + std::abs(seen.blue() - plain.blue()));
        }
        if (c.struck)
            EXPECT_GT(distance, 60) << "muted " << c.muted << " disabled " << c.disabled;
        else
            EXPECT_LT(distance, 20) << "muted " << c.muted << " disabled " << c.disabled;
    }
    QvMuteButton b(false, false, kSize, [] {});
    // The tooltip is re-derived when setMuted changes the state, and the two texts must differ.
    EXPECT_EQ(b.toolTip(), QvMuteButton::toolTipFor(false));
    b.setMuted(true);
    EXPECT_EQ(b.toolTip(), QvMuteButton::toolTipFor(true));
    EXPECT_NE(QvMuteButton::toolTipFor(true), QvMuteButton::toolTipFor(false));
}

TEST(MuteButton, DisabledIgnoresTaps)
{
    int taps = 0;
    // Built muted and disabled, the button swallows the tap. updateMuteButton then enables it
    // while keeping it muted, so the next tap counts and the fill is amber.
    QvMuteButton* b = VorelCommonUI::buildMuteButton(true, true, 36, [&] { ++taps; });
    tap(*b);
    EXPECT_EQ(taps, 0);
    VorelCommonUI::updateMuteButton(b, true, false);
    tap(*b);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(b->backgroundColor(), kAmber);
    delete b;
}

// ---- popup menu entries ----------------------------------------------------------

TEST(PopupMenuItems, SelectionPrefixesAndValues)
{
    const QStringList items{"Off", "Low", "High"};
    struct Case {
        int selected;
        QStringList prefixes; // what each text starts with
    };
    // The selection is 1-based, like valueOf: 2 marks "Low". With -1 nothing gets a prefix, and an
    // out-of-range 9 pads every entry without marking any.
    const Case cases[] = {
        {2, {QStringLiteral("\u3000"), QStringLiteral("\u29BF "), QStringLiteral("\u3000")}},
        {-1, {QString(), QString(), QString()}},
        {9, {QStringLiteral("\u3000"), QStringLiteral("\u3000"), QStringLiteral("\u3000")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        // The returned actions belong to the caller and are deleted with qDeleteAll at the end of
        // each case.
        const auto actions = VorelCommonUI::createPopupMenuItems(items, c.selected);
        ASSERT_EQ(actions.size(), 3);
        std::vector<qreal> textStarts;
        for (int i = 0; i < 3; ++i) {
            const QString text = actions[i]->text();
            EXPECT_EQ(VorelCommonUI::valueOf(actions[i]), i + 1);
            EXPECT_TRUE(text.startsWith(c.prefixes[i])) << text.toStdString();
            EXPECT_TRUE(text.endsWith(items[i])) << text.toStdString();
            EXPECT_TRUE(actions[i]->font().bold());
            // Where the entry's own text starts, in the font the menu draws with.
            const QString prefix = text.left(text.size() - items[i].size());
            textStarts.push_back(QFontMetricsF(actions[i]->font()).horizontalAdvance(prefix));
        }
        // The marked entry's prefix must be as wide as the padding, within 1 px, so that all
        // labels line up. With -1, every prefix is empty and every width is 0.
        EXPECT_NEAR(textStarts[0], textStarts[1], 1.0) << "the marked entry starts where the others do";
        EXPECT_NEAR(textStarts[2], textStarts[1], 1.0);
        qDeleteAll(actions);
    }
}

// ---- buttons without an action ---------------------------------------------------

TEST(FactoryButtons, NoActionMeansDisabledGrey)
{
    // Built without an action, all three are disabled; the outlined button is only checked for
    // that.
    auto* filled = VorelButtonFactory::buildFilledButton("Scan");
    auto* outlined = VorelButtonFactory::buildOutlinedButton("Sort");
    auto* fab = VorelButtonFactory::buildIconFAB(40, QIcon());
    for (QWidget* w : {static_cast<QWidget*>(filled), static_cast<QWidget*>(outlined), static_cast<QWidget*>(fab)})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_EQ(filled->backgroundColor(), kDisabledGrey);
    EXPECT_EQ(fab->backgroundColor(), kDisabledGrey);

    int calls = 0;
    filled->setOnPressed([&] { ++calls; });
    fab->setOnPressed([&] { ++calls; });
    // Giving an action switches the filled button to the highlight fill and on-highlight text, and
    // both clicks below then reach the actions.
    EXPECT_EQ(filled->backgroundColor(), kHighlight);
    EXPECT_EQ(filled->textColor(), kOnHighlight);
    filled->click();
    fab->click();
    EXPECT_EQ(calls, 2);
    auto* sized = VorelButtonFactory::buildFilledButton("OK", QSize(120, 36), {}, [] {});
    // An explicit size is applied as given.
    EXPECT_EQ(sized->size(), QSize(120, 36));
    delete filled;
    delete outlined;
    delete fab;
    delete sized;
}

TEST(CircularButtonTest, ActsOnReleaseAndLightsUnderThePointer)
{
    int calls = 0;
    CircularButton b([&] { ++calls; });
    // The default size is 34 × 34, and the circle is fully transparent until the pointer enters.
    EXPECT_EQ(b.size(), QSize(34, 34));
    EXPECT_EQ(b.circleColor().alpha(), 0);
    // The enter event is sent directly, so the highlight colour is set without a real cursor.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.circleColor(), kHighlight);
    tap(b);
    EXPECT_EQ(calls, 1);
}

// ---- indicators ------------------------------------------------------------------

TEST(Indicators, AnimateOnlyWhileShown)
{
    CircularBusyIndicator busy(QStringLiteral("42%"));
    QvLoadingText digit(QFont(), Qt::black);
    EXPECT_FALSE(busy.isAnimating());
    EXPECT_FALSE(digit.isAnimating());
    // Showing starts both animations and hiding stops them, so hidden indicators keep no timers
    // running.
    busy.show();
    digit.show();
    EXPECT_TRUE(busy.isAnimating());
    EXPECT_TRUE(digit.isAnimating());
    const QString first = digit.currentText();
    // The digit's text must change within 2 s of being shown.
    EXPECT_TRUE(spinUntil([&] { return digit.currentText() != first; }, 2000ms));
    busy.hide();
    digit.hide();
    EXPECT_FALSE(busy.isAnimating());
    EXPECT_FALSE(digit.isAnimating());
    // The busy indicator stays 46 × 46 whatever text it was given.
    EXPECT_EQ(busy.size(), QSize(46, 46));
}

// ---- coloured value label -------------------------------------------------------
TEST(ColorBgLabel, ALongReadingShrinksToFitItsBoxAndAShortOneKeepsTheFont)
{
    QvColorBgLabel label(90, QString(), kAmber);
    const QFont base = label.font();
    for (const char* text : {"2.0 uV", "8913 uV", "5.88e+4 uV", "1.00e+12 uV"}) {
        SCOPED_TRACE(text);
        label.setText(QString::fromLatin1(text));
        const QFont used = label.textFont();
        // 4 px of the 90 px width is not available to the text.
        const qreal room = label.width() - 4;
        EXPECT_LE(QFontMetricsF(used).horizontalAdvance(label.text().value()), room);
        // Holds both ways: a reading that fits within room − 2 at the base font keeps exactly that
        // font, and any wider reading gets a different, smaller one that still fits the room.
        EXPECT_EQ(used == base, QFontMetricsF(base).horizontalAdvance(label.text().value()) <= room - 2);
    }
    label.setText(std::nullopt);
    // Clearing the text returns the label to its base font.
    EXPECT_EQ(label.textFont(), base);
}
