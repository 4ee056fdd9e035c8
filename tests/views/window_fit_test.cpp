// The window on a small laptop screen: at 1366 x 768 and at its minimum size,
// every control of every page is on screen, with the simulated receivers on
// the bus and the console's theme (its fonts decide the widths).

#include "views/view_rig.h"

#include "utils/filepath_helper.h"
#include "utils/window_size.h"
#include "views/frequency_analysis_page.h"
#include "views/home.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

class WindowFitTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        FilePathHelper::setAppDataFolderOverride(scratch.path());
        theme.emplace();
    }
    void destroyWidgets() override { home.reset(); }
    void TearDown() override
    {
        ViewTest::TearDown();
        theme.reset();
        FilePathHelper::clearAppDataFolderOverride();
    }

    // What an operator can reach: a control is reachable when all of it lies
    // inside the window and inside every widget around it. Only a list that
    // scrolls up and down may hold a control below its visible part.
    static QStringList unreachableControls(QWidget* window)
    {
        QStringList out;
        QList<QWidget*> controls;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)
                || qobject_cast<QAbstractSpinBox*>(w))
                controls.append(w);
        }
        for (QWidget* w : controls) {
            if (!w->isVisibleTo(window) || w->size().isEmpty())
                continue;
            // Parts of other controls (a spin box's line edit, a scroll bar's buttons) count with them.
            if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget())
                || qobject_cast<QScrollBar*>(w->parentWidget()))
                continue;
            const QRect whole(w->mapTo(window, QPoint()), w->size());
            // Inside a part that scrolls up and down (it shows its scroll bar)
            // only the sides count: scrolling brings the rest.
            bool scrolled = false;
            for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
                if (auto* scroll = qobject_cast<QAbstractScrollArea*>(p); scroll && scroll->verticalScrollBar()->isVisible())
                    scrolled = true;
            auto clip = [&](QRect seen, QRect area) {
                if (scrolled) {
                    area.setTop(std::min(area.top(), seen.top()));
                    area.setBottom(std::max(area.bottom(), seen.bottom()));
                }
                return seen & area;
            };
            QRect seen = clip(whole, window->rect());
            for (QWidget* p = w->parentWidget(); p && p != window && !seen.isEmpty(); p = p->parentWidget())
                seen = clip(seen, QRect(p->mapTo(window, QPoint()), p->size()));
            const bool fits = seen == whole;
            if (!fits) {
                const QString label = qobject_cast<QAbstractButton*>(w)
                    ? qobject_cast<QAbstractButton*>(w)->text()
                    : QString();
                out << QStringLiteral("%1 \"%2\" (%3) at %4,%5 %6x%7 sees %8x%9")
                           .arg(QString::fromLatin1(w->metaObject()->className()), label, w->objectName())
                           .arg(whole.x())
                           .arg(whole.y())
                           .arg(whole.width())
                           .arg(whole.height())
                           .arg(seen.width())
                           .arg(seen.height());
            }
        }
        return out;
    }

    QTemporaryDir scratch;
    std::optional<ThemeScope> theme;
    std::unique_ptr<Home> home;
};

TEST_F(WindowFitTest, EveryControlOfEveryPageIsOnScreenOnASmallLaptop)
{
    scan({1, 2, 3, 4, 5, 6, 7, 8});
    home = std::make_unique<Home>(*ref);
    home->setMinimumSize(kMinWindowSize);
    home->show();
    ASSERT_LE(kMinWindowSize.height(), 700) << "a 1366 x 768 screen leaves about 700 px under its panels";

    struct Page {
        const char* name;
        int homeTab;
        int analysisTab; // -1: not the Frequency Analysis page
    };
    const Page pages[] = {
        {"device-arrangement", Home::deviceArrangement, -1},
        {"spectrum", Home::frequencyAnalysis, FrequencyAnalysisPage::spectrum},
        {"rf-monitor", Home::frequencyAnalysis, FrequencyAnalysisPage::rfMonitor},
        {"coordination", Home::frequencyAnalysis, FrequencyAnalysisPage::coordination},
        {"monitor", Home::monitor, -1},
    };
    const struct {
        const char* name;
        QSize size;
    } sizes[] = {{"laptop", QSize(1366, 768)}, {"minimum", kMinWindowSize}};

    for (const auto& size : sizes) {
        home->resize(size.size);
        for (const Page& page : pages) {
            SCOPED_TRACE(std::string(size.name) + " " + page.name);
            home->setHomeTabIndex(page.homeTab);
            if (page.analysisTab >= 0)
                static_cast<FrequencyAnalysisPage*>(home->page(Home::frequencyAnalysis))->setTabIndex(page.analysisTab);
            spin(700ms); // layouts settle, a drawer ends its slide
            ASSERT_EQ(home->size(), size.size) << "nothing inside holds the window larger";
            const QStringList unreachable = unreachableControls(home.get());
            EXPECT_TRUE(unreachable.isEmpty()) << unreachable.join(QLatin1Char('\n')).toStdString();
            home->grab().save(QStringLiteral("/tmp/wt43b_fit_%1_%2.png")
                                  .arg(QString::fromLatin1(size.name), QString::fromLatin1(page.name)));
        }
    }
}

} // namespace
