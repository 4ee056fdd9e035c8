#include "views/reorderable_wrap.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <gtest/gtest.h>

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

} // namespace
