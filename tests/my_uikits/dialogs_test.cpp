/*
 * Checks snack bars, the rename dialog, the self-closing dialog and the footer that reveals a
 * hidden line. Whether a snack bar is showing is static state shared by every window, so the
 * fixture waits for it to clear before each test. The rename dialog's show returns a task: the
 * test finds the opened dialog among the top-level widgets, clicks in it, then completes the task
 * with orvane::test::run. The hover label runs on a QvManualTimerSource, so time advances only
 * when the test advances it.
 */
#include "my_uikits/qv_auto_dismiss_dialog.h"
#include "my_uikits/qv_hover_reveal_label.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/qv_timer_source.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_input_dialog.h"
#include "support/hover_events.h"
#include "support/test_support.h"
#include "support/time_control.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using orvane::test::sendEnter;
using orvane::test::sendLeave;
using orvane::test::spinUntil;

// ---- snack bar -------------------------------------------------------------------

namespace {
struct SnackBarFixture : ::testing::Test {
    void SetUp() override
    {
        // A bar from an earlier test keeps isShowing true until its time runs out, and a message
        // shown during that time would be dropped.
        ASSERT_TRUE(spinUntil([] { return !QvSnackBar::isShowing(); }));
        window.resize(600, 400);
        window.show();
    }
    QList<QvSnackBarView*> bars() const
    {
        QList<QvSnackBarView*> out;
        // Only visible views count, so a bar that is closed but still a child of the window is
        // ignored.
        for (auto* b : window.findChildren<QvSnackBarView*>())
            if (b->isVisible())
                out << b;
        return out;
    }
    QWidget window;
};
} // namespace

TEST_F(SnackBarFixture, ASecondMessageWithinTheFirstOnesTimeIsDropped)
{
    QvSnackBar::showWarning(&window, QStringLiteral("first"), 150);
    // This second message is dropped rather than queued: after the first one's time ends, only
    // "third" appears.
    QvSnackBar::showWarning(&window, QStringLiteral("second"), 150);
    ASSERT_EQ(bars().size(), 1);
    EXPECT_EQ(bars().front()->text(), QStringLiteral("first"));
    EXPECT_EQ(bars().front()->background(), QColor::fromRgba(0xFFFFC107)); // amber
    // Floating at the bottom of the window.
    EXPECT_EQ(bars().front()->geometry().bottom(), window.height() - 10 - 1);

    ASSERT_TRUE(spinUntil([] { return !QvSnackBar::isShowing(); }));
    // showMessage uses grey where showWarning used amber.
    QvSnackBar::showMessage(&window, QStringLiteral("third"), 100);
    ASSERT_TRUE(spinUntil([&] { return bars().size() == 1 && bars().front()->text() == "third"; }));
    EXPECT_EQ(bars().front()->background(), QColor::fromRgba(0xFF9E9E9E)); // grey
}

TEST_F(SnackBarFixture, ClosingEarlyStillKeepsOthersOutUntilTheTimeIsUp)
{
    QvSnackBar::showMessage(&window, QStringLiteral("first"), 200);
    // The close button is found by its object name.
    auto* close = bars().front()->findChild<QToolButton*>(QStringLiteral("QvSnackBarClose"));
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(spinUntil([&] { return bars().isEmpty(); }));
    // Closing hides the bar, but the 200 ms still have to run out, so the next message produces no
    // bar.
    EXPECT_TRUE(QvSnackBar::isShowing());
    QvSnackBar::showMessage(&window, QStringLiteral("dropped"), 100);
    EXPECT_TRUE(bars().isEmpty());
}

// ---- rename dialog ---------------------------------------------------------------

namespace {
// Spins the event loop until a visible rename dialog is among the top-level widgets. Returns
// nullptr if none appears before spinUntil stops waiting.
VorelInputDialog* openDialog()
{
    VorelInputDialog* found = nullptr;
    spinUntil([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<VorelInputDialog*>(w); d && d->isVisible())
                found = d;
        return found != nullptr;
    });
    return found;
}
} // namespace

TEST(RenameDialog, OkGivesTheTextAndNothingWhenEmpty)
{
    struct Case {
        QString initial;
        QString typed;
        bool ok;
        std::optional<QString> result;
    };
    // OK on empty text gives nothing, and Cancel gives nothing whatever was typed. OK on unchanged
    // text still gives that text back.
    const Case cases[] = {
        {"Mic 1", "", true, std::nullopt},
        {"Mic 1", "Lead vocal", true, QStringLiteral("Lead vocal")},
        {"Mic 1", "Lead vocal", false, std::nullopt},
        {"Mic 1", "Mic 1", true, QStringLiteral("Mic 1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto task = VorelInputDialog::show(nullptr, c.initial);
        VorelInputDialog* d = openDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Rename"));
        EXPECT_EQ(d->textField()->text(), c.initial);
        EXPECT_EQ(d->textField()->placeholderText(), QStringLiteral("Please enter a new name for the item."));
        d->textField()->setText(c.typed);
        (c.ok ? d->okButton() : d->cancelButton())->click();
        // The click has closed the dialog, and run gives the task's result.
        EXPECT_EQ(orvane::test::run(std::move(task)), c.result);
    }
}

TEST(RenameDialog, ClosingOtherwiseGivesNothing)
{
    auto task = VorelInputDialog::show(nullptr, QStringLiteral("abc"));
    VorelInputDialog* d = openDialog();
    ASSERT_NE(d, nullptr);
    // Closing the window without either button also gives nothing.
    d->close();
    EXPECT_EQ(orvane::test::run(std::move(task)), std::nullopt);
}

TEST(RenameDialog, ATwentyFirstCharacterCannotBeTyped)
{
    // 19 characters plus "b" reach the 20-character limit, so "c" is rejected. Both key events
    // carry Qt::Key_B, and only their text differs.
    VorelInputDialog d(QString(19, QLatin1Char('a')));
    for (const char* ch : {"b", "c"}) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QString::fromLatin1(ch));
        QCoreApplication::sendEvent(d.textField(), &key);
    }
    EXPECT_EQ(d.textField()->text(), QString(19, QLatin1Char('a')) + QLatin1Char('b'));
    EXPECT_EQ(d.textField()->maxLength(), 20);

    // Initial text longer than the limit is cut to 20 characters.
    VorelInputDialog tooLong(QString(25, QLatin1Char('x')));
    EXPECT_EQ(tooLong.textField()->text().size(), 20);
}

// ---- self-closing dialog ---------------------------------------------------------

TEST(AutoDismissDialog, ClosesItselfAcceptedAfterItsTime)
{
    QvAutoDismissDialog d(QStringLiteral("Out of range"), 30ms, QvDialogStyle::warning);
    // backgroundFor is a static lookup per style, checked here for all three styles.
    EXPECT_EQ(QvAutoDismissDialog::backgroundFor(d.style()), QColor::fromRgba(0xFFFF6F00));
    EXPECT_EQ(QvAutoDismissDialog::backgroundFor(QvDialogStyle::info), QColor(Qt::white));
    EXPECT_EQ(QvAutoDismissDialog::backgroundFor(QvDialogStyle::error), QColor::fromRgba(0xFFF44336));
    d.open();
    EXPECT_TRUE(d.isTimerActive());
    // The timer closes the dialog as Accepted and stops once it has fired.
    ASSERT_TRUE(spinUntil([&] { return !d.isVisible(); }));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isTimerActive());
}

TEST(AutoDismissDialog, AWarningClosesItselfAfterThreeSeconds)
{
    orvane::test::TimeScale scale(0.1);
    orvane::test::EventClock clock;
    QWidget window;
    window.show();
    // QPointer becomes null when the warning deletes itself after closing, which the last check
    // relies on.
    QPointer<QvAutoDismissDialog> d = QvAutoDismissDialog::showWarning(&window, QStringLiteral("Out of range"));
    ASSERT_TRUE(d);
    double closed = -1;
    QObject::connect(d, &QDialog::accepted, [&] { closed = clock.now(); });
    EXPECT_EQ(d->style(), QvDialogStyle::warning);
    ASSERT_TRUE(spinUntil([&] { return closed >= 0; }, 5000ms));
    // The accepted signal must come no earlier than the 3 s default and within 1 s after it.
    EXPECT_GE(closed, orvane::test::atLeastMs(3000));
    EXPECT_LT(closed, orvane::test::designMs(3000) + 1000);
    ASSERT_TRUE(spinUntil([&] { return d.isNull(); })) << "the warning deletes itself once closed";
}

TEST(AutoDismissDialog, GoingAwayEarlyCancelsTheTimer)
{
    QvAutoDismissDialog d(QStringLiteral("x"), 10s, QvDialogStyle::warning);
    d.open();
    // Rejecting before the 10 s are up stops the timer, so it cannot close or accept the dialog
    // later.
    d.reject();
    EXPECT_FALSE(d.isTimerActive());
}

// ---- footer that reveals after resting on it ------------------------------------

TEST(HoverRevealLabel, ShowsTheHiddenLineOnlyAfterTheWholeDelay)
{
    QvManualTimerSource clock;
    // The label takes its timers from the manual clock, so advance fires any timer that falls due
    // before the call returns.
    QvHoverRevealLabel label(QStringLiteral("notice"), QStringLiteral("credit"), 20s, clock);

    sendEnter(label);
    clock.advance(19s);
    EXPECT_EQ(label.text(), QStringLiteral("notice"));
    sendLeave(label);
    // Leaving before the 20 s are up cancels the pending timer instead of letting it fire later.
    EXPECT_EQ(clock.pending(), 0);

    // Coming back starts the wait again from zero.
    sendEnter(label);
    clock.advance(19s);
    EXPECT_FALSE(label.isRevealed());
    // The last second completes the 20 s from the second entry, and only then is the hidden line
    // shown.
    clock.advance(1s);
    EXPECT_TRUE(label.isRevealed());
    EXPECT_EQ(label.text(), QStringLiteral("credit"));

    sendLeave(label);
    // Leaving puts the first line back.
    EXPECT_EQ(label.text(), QStringLiteral("notice"));
}

TEST(HoverRevealLabel, ReEnteringRestartsTheTimer)
{
    QvManualTimerSource clock;
    QvHoverRevealLabel label(QStringLiteral("notice"), QStringLiteral("credit"), 20s, clock);
    sendEnter(label);
    clock.advance(15s);
    // A second enter at 15 s replaces the pending timer instead of adding one. At 30 s in all,
    // only 15 s have passed since it, so nothing is revealed; 5 s more make 20.
    sendEnter(label);
    clock.advance(15s);
    EXPECT_FALSE(label.isRevealed());
    EXPECT_EQ(clock.pending(), 1);
    clock.advance(5s);
    EXPECT_TRUE(label.isRevealed());
}
