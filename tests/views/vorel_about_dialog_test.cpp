/*
 * These tests check the About dialog and its licence page. A manual timer source drives the
 * footer, which swaps the legal notice for the credit line only after 20 unbroken seconds of hover
 * and swaps back on leave. The version label shows exactly the string it is given. The static
 * show() opens a modal dialog that deletes itself when closed. The licences button opens a
 * separate top-level page that lists the shipped components and their licences in a fixed order.
 */
#include "my_uikits/circular_button.h"
#include "my_uikits/qv_hover_reveal_label.h"
#include "my_uikits/qv_timer_source.h"
#include "support/hover_events.h"
#include "support/test_support.h"
#include "views/vorel_about_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using orvane::test::sendEnter;
using orvane::test::sendLeave;

namespace {
// Spins until a visible top-level widget named VorelLicensePage exists. The last match in the list
// wins, and null comes back if spinUntil gives up.
QDialog* openLicensePage()
{
    QDialog* found = nullptr;
    orvane::test::spinUntil([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("VorelLicensePage") && w->isVisible())
                found = qobject_cast<QDialog*>(w);
        return found != nullptr;
    });
    return found;
}
} // namespace

TEST(VorelAboutDialogTest, FooterShowsTheCreditOnlyAfterTwentySecondsOfHover)
{
    // No real time passes: advance() on this clock is what fires the dialog's timers.
    QvManualTimerSource clock;
    VorelAboutDialog dialog(QStringLiteral("Version 1.2.3"), nullptr, clock);
    const QString notice = VorelAboutDialog::legalNotice();
    const QString credit = VorelAboutDialog::creditLine();
    ASSERT_NE(notice, credit);
    EXPECT_EQ(dialog.footerText(), notice);

    sendEnter(*dialog.footer());
    // 19 s is one second short of the threshold, so the leave that follows must cancel the pending
    // swap.
    clock.advance(19s);
    sendLeave(*dialog.footer());
    EXPECT_EQ(dialog.footerText(), notice);
    clock.advance(10s); // a cancelled timer never fires
    EXPECT_EQ(dialog.footerText(), notice);

    sendEnter(*dialog.footer());
    // A fresh 20 s after a new enter. The earlier 19 s are not carried over.
    clock.advance(20s);
    EXPECT_TRUE(dialog.isCreditShown());
    EXPECT_EQ(dialog.footerText(), credit);
    sendLeave(*dialog.footer());
    EXPECT_EQ(dialog.footerText(), notice);
}

TEST(VorelAboutDialogTest, ShowsTitleAndTheVersionItWasGiven)
{
    // The empty string stands for a version that is not yet known. The label must stay empty, not
    // show a placeholder.
    for (const QString& version : {QStringLiteral("Version 0.1.0"), QString()}) {
        VorelAboutDialog dialog(version);
        EXPECT_EQ(dialog.versionText(), version);
        auto* line = dialog.findChild<QLabel*>(QStringLiteral("AboutVersion"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), version); // empty before the version is known
        EXPECT_EQ(dialog.licensesButton()->text(), QStringLiteral("VIEW OPEN SOURCE LICENSES"));
    }
}

TEST(VorelAboutDialogTest, ShowOpensModallyAndTheCloseButtonClosesIt)
{
    QWidget window;
    window.show();
    // A QPointer becomes null when the dialog is deleted, which lets the wait below detect the
    // delete-on-close.
    QPointer<VorelAboutDialog> dialog = VorelAboutDialog::show(&window, QStringLiteral("Version 9"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    dialog->closeButton()->click();
    EXPECT_TRUE(orvane::test::spinUntil([&] { return !dialog; })); // deleted on close
}

TEST(VorelAboutDialogTest, LicencePageListsTheShippedComponents)
{
    VorelAboutDialog dialog(QStringLiteral("Version 0.1.0"));
    dialog.licensesButton()->click();
    QDialog* page = openLicensePage();
    ASSERT_NE(page, nullptr);
    QStringList components;
    for (auto* l : page->findChildren<QLabel*>(QStringLiteral("LicenseComponent")))
        components << l->text();
    EXPECT_EQ(components, (QStringList{"Qt 6", "QCoro", "libserialport", "nlohmann-json", "Noto Mono"}));
    QStringList licences;
    for (auto* l : page->findChildren<QLabel*>(QStringLiteral("LicenseName")))
        licences << QString(l->text()).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    EXPECT_EQ(licences, (QStringList{"LGPLv3", "MIT", "LGPLv3", "MIT", "SIL OFL 1.1"}));
    bool showsVersion = false;
    // The version may appear on any label of the page, so every label is checked.
    for (auto* l : page->findChildren<QLabel*>())
        showsVersion |= l->text() == QLatin1String("Version 0.1.0");
    EXPECT_TRUE(showsVersion);
    page->close();
}
