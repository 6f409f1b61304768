/*
 * Lays a workspace view out at a small fixed size and checks by geometry that nothing is cut off.
 * The fixture stores its setting, builds the workspace, shows and resizes the view, then waits for
 * the files to be complete. Each test then picks a panel through the layout, waits until it is
 * visible, and compares child rectangles mapped into that panel or its viewport.
 */
#include "WindowTestSupport.h"

#include "support/ViewTestSupport.h"

#include "environment/EnvironmentStore.h"
#include "environment/EnvironmentView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/panels/BuildPipelinePanel.h"
#include "workspace/window/PaneSlot.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// The workspace at the window's least size, 1100 by 700.
class MinimumWindowTest : public WorkspaceViewTest
{
protected:
    void SetUp() override
    {
        WorkspaceViewTest::SetUp();
        // Local tools allowed: the permission card then holds its widest buttons.
        QSettings().setValue(EnvironmentStore::defaultsKey(project.id()), true);
        workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
        // Hour-long intervals keep polling from changing the panels while they are measured.
        workspace->orchestrator().setPollIntervals(std::chrono::hours(1), std::chrono::hours(1));
        showView();
        view->resize(1100, 700);
        ASSERT_TRUE(waitUntil([this] { return workspace->files().isComplete(); }));
    }

    // Where the widget lies in the area's coordinates.
    static QRect placeIn(const QWidget &widget, const QWidget &area)
    {
        // mapTo needs the area to be an ancestor of the widget. A button at (10, 5) in a card at
        // (20, 30) of the area lies at (30, 35).
        return QRect(widget.mapTo(&area, QPoint(0, 0)), widget.size());
    }
};

TEST_F(MinimumWindowTest, TheEnvironmentPanelsCardsFitTheSidePanelWithoutScrollingSideways)
{
    ASSERT_TRUE(workspace->environment().allowed());
    layout().setSideRail(SideRail::Environment);
    auto *panel = view->sidePanel().findChild<EnvironmentView *>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([panel] { return panel->isVisible(); }));
    auto &scroll = childNamed<QScrollArea>(*panel, u"scroll"_s);
    QWidget *viewport = scroll.viewport();
    ASSERT_TRUE(waitUntil([&] { return scroll.widget()->width() <= viewport->width(); }))
        << scroll.widget()->width() << " in " << viewport->width();
    EXPECT_FALSE(scroll.horizontalScrollBar()->isVisible());
    QPushButton &main = childNamed<QPushButton>(*panel, u"main"_s);
    EXPECT_TRUE(main.isVisible());
    for (const QWidget *shown : scroll.widget()->findChildren<QWidget *>()) {
        if (shown->isVisible()) {
            // QRect::right() is left + width - 1, so a widget at 10 that is 290 wide ends at 299.
            EXPECT_LE(placeIn(*shown, *viewport).right(), viewport->width()) << shown->objectName().toStdString();
        }
    }
}

TEST_F(MinimumWindowTest, TheBuildTabsActionsStayWhollyInView)
{
    layout().setBottomTab(BottomTab::Build);
    auto *panel = view->bottomPane().findChild<BuildPipelinePanel *>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([panel] { return panel->isVisible(); }));
    const QWidget &foot = childNamed(*panel, u"buildFoot"_s);
    for (const QPushButton *button : foot.findChildren<QPushButton *>()) {
        const QRect place = placeIn(*button, *panel);
        EXPECT_TRUE(panel->rect().contains(place)) << button->text().toStdString();
        // A squeezed button could still lie inside the panel, so its height is checked against its
        // size hint too.
        EXPECT_GE(button->height(), button->sizeHint().height()) << button->text().toStdString();
    }
}

} // namespace
