// The frequency editor on its own: the commit decision table and the input
// filter as the operator types into the real widget.
#include "views/frequency_editor.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace {

using Action = FrequencyCommit::Action;

// One row of the commit table: the typed text and the tuned frequency go into
// FrequencyCommit::evaluate, and the remaining fields are what the result must hold.
struct CommitCase {
    const char* label;
    const char* text;
    double current;
    Action action;
    double sent;          // MHz, for send
    const char* shownText; // editor text afterwards; nullptr: left as typed
};
// gtest finds this PrintTo by argument lookup and uses it to print a parameter, so a failing row
// is named by its label rather than dumped as raw bytes.
void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.label; }

// Tuning range 470.000 .. 510.000 throughout.
constexpr double kMin = 470.0;
constexpr double kMax = 510.0;

// The snapping rows follow a 25 kHz raster: "470.13" is 470130 kHz, which lies 5 past 470.125 and
// snaps down; 470.112 lies 12 past 470.100 and goes down, while 470.113 lies 13 past it and goes
// up to 470.125. The range test uses the value as typed, before snapping, so 469.990 reverts even
// though it would round onto 470.000. The tuned-value rows compare in whole kHz, so 480.0004 and
// 479.9996 both count as 480000.
const CommitCase kCommitCases[] = {
    {"5 kHz above the raster snaps down", "470.13", 480.0, Action::send, 470.125, "470.125"},
    {"remainder 12 snaps down", "470.112", 480.0, Action::send, 470.100, "470.100"},
    {"remainder 13 snaps up", "470.113", 480.0, Action::send, 470.125, "470.125"},
    {"on the raster is sent as is", "475.5", 480.0, Action::send, 475.5, "475.500"},
    {"the tuned value sends nothing", "480.000", 480.0, Action::none, 0, nullptr},
    {"the tuned value written short sends nothing", "480", 480.0, Action::none, 0, nullptr},
    {"a text rounding to the tuned kHz sends nothing", "480.0", 480.0004, Action::none, 0, nullptr},
    {"a text rounding up to the tuned kHz sends nothing", "480.0", 479.9996, Action::none, 0, nullptr},
    {"1 kHz off the tuned value sends the raster point", "480.001", 480.0, Action::send, 480.0, "480.000"},
    {"empty reverts", "", 480.0, Action::revert, 0, "480.000"},
    {"below the range reverts", "469.975", 480.0, Action::revert, 0, "480.000"},
    {"above the range reverts", "510.025", 480.0, Action::revert, 0, "480.000"},
    {"below the range reverts though it snaps onto the lowest", "469.990", 480.0, Action::revert, 0, "480.000"},
    {"above the range reverts though it snaps onto the highest", "510.010", 480.0, Action::revert, 0, "480.000"},
    {"far outside reverts", "9", 480.0, Action::revert, 0, "480.000"},
    {"the lowest frequency is accepted", "470", 480.0, Action::send, 470.0, "470.000"},
    {"the highest frequency is accepted", "510.000", 480.0, Action::send, 510.0, "510.000"},
    {"a trailing point reads as whole MHz", "490.", 480.0, Action::send, 490.0, "490.000"},
};

class FrequencyCommitTable : public ::testing::TestWithParam<CommitCase> {};

TEST_P(FrequencyCommitTable, DecidesWhatLeavingTheFieldDoes)
{
    const auto& c = GetParam();
    // The result carries the chosen action, the frequency to send and the text the editor should
    // show afterwards.
    const auto r = FrequencyCommit::evaluate(QString::fromLatin1(c.text), c.current, kMin, kMax);
    EXPECT_EQ(r.action, c.action) << c.label;
    if (c.action == Action::send) {
        // Both sides go through toKHz, so 470.125 and its nearest double meet as 470125 rather
        // than as two doubles that may differ in the last bit.
        EXPECT_EQ(FrequencyCommit::toKHz(r.frequency), FrequencyCommit::toKHz(c.sent)) << c.label;
    }
    // Rows with a null shownText skip this check, because there the field keeps what was typed.
    if (c.shownText) {
        EXPECT_EQ(r.text, QString::fromLatin1(c.shownText)) << c.label;
    }
}

// testIdFrom turns each sentence label into the instance name that gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, FrequencyCommitTable, ::testing::ValuesIn(kCommitCases),
                         [](const auto& info) { return orvane::test::testIdFrom(info.param.label); });

// A maximum of 0 puts any nonzero frequency above the range, so even a value on the raster
// reverts.
TEST(FrequencyCommit, WithoutAKnownRangeEveryNewValueIsOutOfRange)
{
    // Before the holder has read the tuning range, both ends are 0.
    EXPECT_EQ(FrequencyCommit::evaluate(QStringLiteral("470.125"), 0, 0, 0).action, Action::revert);
}

struct TypingCase {
    const char* label;
    const char* keys;
    const char* expected;
};
void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.label; }

// Each key is filtered on its own: in "47..0.5" the second and third points are dropped as they
// arrive, which leaves "47.05", and "1234567" stops at the sixth digit.
const TypingCase kTypingCases[] = {
    {"a plain frequency", "470.125", "470.125"},
    {"a fourth decimal is dropped", "470.1125", "470.112"},
    {"letters are dropped", "4a7b0", "470"},
    {"a second point is dropped", "47..0.5", "47.05"},
    {"at most six digits in all", "1234567", "123456"},
    {"a leading point is dropped", ".470", "470"},
    {"a sign is dropped", "-470", "470"},
    {"spaces are dropped", "47 0", "470"},
};

class FrequencyEditorTyping : public ::testing::TestWithParam<TypingCase> {};

// Real key events go through the editor's own input handling rather than through the filter
// function alone; the editor is shown and focused first so that it accepts them as typed input.
TEST_P(FrequencyEditorTyping, KeepsOnlyAFrequency)
{
    const auto& c = GetParam();
    FrequencyEditor editor;
    editor.show();
    editor.setFocus();
    QTest::keyClicks(&editor, QString::fromLatin1(c.keys));
    EXPECT_EQ(editor.text(), QString::fromLatin1(c.expected)) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, FrequencyEditorTyping, ::testing::ValuesIn(kTypingCases),
                         [](const auto& info) { return orvane::test::testIdFrom(info.param.label); });

// setText is filtered as well: three decimals at most cut "470.125999" to seven characters. The
// static filter stops at the first character it refuses, so "470.1x5" keeps "470.1" and "x470"
// keeps nothing, whereas typing "4a7b0" key by key keeps 470.
TEST(FrequencyEditor, NeverHoldsMoreThanSevenCharacters)
{
    FrequencyEditor editor;
    editor.setText(QStringLiteral("470.125999"));
    EXPECT_EQ(editor.text(), QStringLiteral("470.125"));
    EXPECT_EQ(FrequencyInputFilter::filter(QStringLiteral("470.1x5")), QStringLiteral("470.1"));
    EXPECT_EQ(FrequencyInputFilter::filter(QStringLiteral("x470")), QString());
    // Digits of other scripts are not frequencies.
    EXPECT_EQ(FrequencyInputFilter::filter(QStringLiteral("47\u0663")), QStringLiteral("47"));
}

// focusChanged carries true on gaining focus and false on losing it. Enter must give focus up and
// report the loss exactly once, and a later ordinary focus move must add only its own pair, which
// makes four signals in all.
TEST(FrequencyEditor, EnterAndLeavingReportTheLossOfFocusOnce)
{
    QWidget window;
    auto* editor = new FrequencyEditor(&window);
    auto* other = new QLineEdit(&window);
    // Moving the second field off the editor keeps the two widgets from overlapping.
    other->move(0, 100);
    window.show();
    window.activateWindow();
    // Focus changes only produce focus events in an active window, so the window is activated
    // before any focus is moved.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Focus starts elsewhere, so the spy's first signal is the editor gaining it.
    other->setFocus(Qt::OtherFocusReason);
    QSignalSpy spy(editor, &FrequencyEditor::focusChanged);
    editor->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());

    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(1).at(0).toBool());
    EXPECT_FALSE(editor->hasFocus());

    editor->setFocus(Qt::MouseFocusReason);
    other->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(spy.count(), 4);
    EXPECT_FALSE(spy.at(3).at(0).toBool());
}

} // namespace
