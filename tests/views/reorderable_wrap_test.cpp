#include "views/reorderable_wrap.h"

#include "support/pointer_drag.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// Sends a real mouse event to the widget under `posInWrap`, as the window would.
void sendMouse(QvReorderableWrap& wrap, QEvent::Type type, QPoint posInWrap, Qt::MouseButtons buttons)
{
    QWidget* target = wrap.childAt(posInWrap);
    if (!target)
        target = &wrap;
    const QPoint global = wrap.mapToGlobal(posInWrap);
    QMouseEvent e(type, target->mapFromGlobal(global), global,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

void drag(QvReorderableWrap& wrap, QPoint from, QPoint to)
{
    sendMouse(wrap, QEvent::MouseButtonPress, from, Qt::LeftButton);
    const QPoint mid = (from + to) / 2;
    sendMouse(wrap, QEvent::MouseMove, from + QPoint(QApplication::startDragDistance() + 2, 0), Qt::LeftButton);
    sendMouse(wrap, QEvent::MouseMove, mid, Qt::LeftButton);
    sendMouse(wrap, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(wrap, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

struct WrapFixture : ::testing::Test {
    QvReorderableWrap wrap;
    int made = 0;
    std::vector<std::pair<int, int>> moves;

    void SetUp() override
    {
        wrap.setFactory([this](const QString& key) {
            ++made;
            auto* l = new QLabel(key);
            l->setFixedSize(100, 80);
            return l;
        });
        wrap.onReorder = [this](int a, int b) { moves.emplace_back(a, b); };
        wrap.resize(360, 400); // three items per line (110 wide each with margins)
        wrap.setKeys({"01", "02", "03", "04", "05"});
        wrap.show();
        QApplication::processEvents();
    }
    QPoint centreOf(const QString& key) const
    {
        QWidget* item = wrap.itemForKey(key);
        return item->mapTo(&wrap, item->rect().center());
    }
};

TEST_F(WrapFixture, WrapsOntoNewLinesWithItemMargins)
{
    const QPoint first = wrap.itemForKey("01")->mapTo(&wrap, QPoint(0, 0));
    EXPECT_EQ(first, QPoint(10, 10));
    // The fourth item no longer fits on the first line.
    EXPECT_EQ(wrap.itemForKey("04")->mapTo(&wrap, QPoint(0, 0)), QPoint(10, 100));
    EXPECT_EQ(wrap.itemForKey("03")->mapTo(&wrap, QPoint(0, 0)), QPoint(230, 10));
}

// The rows of controls that wrap in a narrow window: a caption stands level
// with the taller control beside it, and the height asked for grows with the
// lines the width needs.
TEST(WrapLayout, CentresEachItemInItsLineAndAsksTheHeightItsWidthNeeds)
{
    QWidget box;
    auto* layout = new QvWrapLayout(&box, 10, 6);
    auto add = [&](int w, int h) {
        auto* item = new QWidget;
        item->setFixedSize(w, h);
        layout->addWidget(item);
        return item;
    };
    QWidget* caption = add(60, 20);
    QWidget* button = add(100, 40);
    QWidget* third = add(100, 30);
    EXPECT_EQ(layout->heightForWidth(400), 40) << "one line";
    EXPECT_EQ(layout->heightForWidth(200), 40 + 6 + 30) << "the third item on a second line";
    EXPECT_EQ(layout->heightForWidth(90), 20 + 6 + 40 + 6 + 30) << "one item a line";
    box.resize(200, layout->heightForWidth(200));
    layout->activate();
    layout->setGeometry(box.rect());
    EXPECT_EQ(caption->geometry(), QRect(0, 10, 60, 20)) << "centred beside the button";
    EXPECT_EQ(button->geometry(), QRect(70, 0, 100, 40));
    EXPECT_EQ(third->geometry(), QRect(0, 46, 100, 30));
}

TEST_F(WrapFixture, DropReportsOldAndNewPosition)
{
    drag(wrap, centreOf("01"), centreOf("03"));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(0, 2));

    drag(wrap, centreOf("05"), centreOf("02"));
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1], std::make_pair(4, 1));
    // The wrap keeps its order until the owner hands the new one back.
    EXPECT_EQ(wrap.keys(), QStringList({"01", "02", "03", "04", "05"}));
}

TEST_F(WrapFixture, ClickOrDropOnItselfReportsNothing)
{
    const QPoint p = centreOf("02");
    sendMouse(wrap, QEvent::MouseButtonPress, p, Qt::LeftButton);
    sendMouse(wrap, QEvent::MouseButtonRelease, p, Qt::NoButton);
    drag(wrap, p, p + QPoint(20, 5));
    EXPECT_TRUE(moves.empty());
    EXPECT_FALSE(wrap.isDragging());
}

TEST_F(WrapFixture, NewOrderKeepsItemWidgets)
{
    QPointer<QWidget> kept = wrap.itemForKey("03");
    QPointer<QWidget> gone = wrap.itemForKey("05");
    const int before = made;
    wrap.setKeys({"03", "01", "02", "04", "06"});
    EXPECT_EQ(made, before + 1); // only "06" is new
    EXPECT_EQ(wrap.itemForKey("03"), kept.data());
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(wrap.indexOfKey("03"), 0);
    QApplication::processEvents();
    EXPECT_EQ(wrap.itemForKey("03")->mapTo(&wrap, QPoint(0, 0)), QPoint(10, 10));
}

// The wrap as the Monitor page holds it: the content of a scroll area too
// short for its lines. The button stays down while the event loop runs, so the
// auto-scroll timer fires during the drag as it does for an operator.
struct ScrolledWrapFixture : ::testing::Test {
    QScrollArea area;
    QvReorderableWrap* wrap = new QvReorderableWrap;
    std::vector<std::pair<int, int>> moves;

    void SetUp() override
    {
        wrap->setFactory([](const QString& key) {
            auto* l = new QLabel(key);
            l->setFixedSize(100, 80);
            return l;
        });
        wrap->onReorder = [this](int a, int b) { moves.emplace_back(a, b); };
        QStringList keys;
        for (int i = 1; i <= 15; ++i)
            keys << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        wrap->setKeys(keys); // five lines of three, 450 high
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.setWidget(wrap);
        area.resize(360 + area.verticalScrollBar()->sizeHint().width(), 250);
        area.show();
        QApplication::processEvents();
    }
    QScrollBar* bar() const { return area.verticalScrollBar(); }
    QPoint centreOf(const QString& key) const
    {
        QWidget* item = wrap->itemForKey(key);
        return item->mapTo(wrap, item->rect().center());
    }
    // A point of the visible area, in the wrap's coordinates as it scrolls.
    QPoint inWrap(QPoint inViewport) const { return wrap->mapFrom(area.viewport(), inViewport); }
    // Past the start distance, so the drag is on.
    static QPoint nudge(QPoint p) { return p + QPoint(QApplication::startDragDistance() + 4, 0); }
};

struct HeldDrag {
    const char* name;
    int heldMs;
};
void PrintTo(const HeldDrag& c, std::ostream* os) { *os << c.name; }

class WrapHeldDragTest : public ScrolledWrapFixture, public ::testing::WithParamInterface<HeldDrag> {};

// Away from the edges a held drag only waits: no scrolling, and the drop
// lands where the pointer is.
TEST_P(WrapHeldDragTest, DropsWhereItEndsWithoutScrolling)
{
    ASSERT_GT(bar()->maximum(), 0);
    const QPoint from = centreOf("04");
    const QPoint to = centreOf("06");
    {
        PointerDrag pointer(wrap, from);
        pointer.moveTo(nudge(from));
        spin(std::chrono::milliseconds(GetParam().heldMs));
        EXPECT_TRUE(wrap->isDragging());
        pointer.moveTo(to);
        spin(std::chrono::milliseconds(GetParam().heldMs));
        pointer.release(to);
    }
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{3, 5}}));
    EXPECT_FALSE(wrap->isDragging());
}

INSTANTIATE_TEST_SUITE_P(Holds, WrapHeldDragTest,
                         ::testing::Values(HeldDrag{"ShortOverTwoTimerTicks", 2 * QvReorderableWrap::kAutoScrollMs},
                                           HeldDrag{"LongOverASecond", 1200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrolledWrapFixture, RestingAtAnEdgeScrollsAndDropsOnTheItemBroughtIn)
{
    const int h = area.viewport()->height();
    {
        // Down to the last line: the pointer rests on the bottom edge.
        PointerDrag pointer(wrap, centreOf("02"));
        pointer.moveTo(nudge(centreOf("02")));
        const QPoint bottomEdge(180, h - 8);
        pointer.moveTo(inWrap(bottomEdge));
        ASSERT_TRUE(spinUntil([&] { return bar()->value() > 0; }, 2000ms));
        const int firstStep = bar()->value();
        ASSERT_TRUE(spinUntil([&] { return bar()->value() == bar()->maximum(); }, 3000ms));
        EXPECT_GT(bar()->maximum(), firstStep) << "it kept scrolling while the pointer rested";
        // The pointer has not moved on the screen; under it is now the last line.
        pointer.release(inWrap(bottomEdge));
    }
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, 1);
    EXPECT_EQ(moves[0].second, 13) << "the middle item of the last line";

    {
        // And back up to the first line.
        const QPoint start = centreOf("14");
        PointerDrag pointer(wrap, start);
        pointer.moveTo(nudge(start));
        pointer.moveTo(inWrap(QPoint(60, 6)));
        ASSERT_TRUE(spinUntil([&] { return bar()->value() == 0; }, 3000ms));
        pointer.release(inWrap(QPoint(60, 6)));
    }
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1], std::make_pair(13, 0));
}

} // namespace
