#include "WindowTestSupport.h"

#include "environment/EnvironmentView.h"
#include "service/ServicePaths.h"
#include "widgets/SectionLabel.h"
#include "workspace/files/FileTreeModel.h"
#include "workspace/files/FileTreeOutline.h"
#include "workspace/files/FileTreeView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/window/ActivityBar.h"
#include "workspace/window/PaneSlot.h"
#include "workspace/window/SidePanel.h"
#include "workspace/window/WorkspaceView.h"

#include <QAccessible>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class SidePanelTest : public WindowTest
{
protected:
    // The view is built on the base fixture's workspace, so it goes first, while that workspace
    // still exists.
    void TearDown() override
    {
        view.reset();
        WindowTest::TearDown();
    }

    void showView()
    {
        // Hour-long intervals keep timed repeats from falling inside a test, so the requests
        // counted come from the test's own steps. They are set before the view is made and shown.
        workspace->orchestrator().setPollIntervals(1h, 1h);
        view = std::make_unique<WorkspaceView>(*workspace);
        view->resize(1400, 860);
        view->show();
    }

    // Both lookups go through the view and dereference what they find, so showView() must have run
    // before either is called.
    ActivityBar &bar() const { return *view->activityBar().findChild<ActivityBar *>(); }
    SidePanel &panel() const { return *view->sidePanel().findChild<SidePanel *>(); }

    std::unique_ptr<WorkspaceView> view;
};

TEST_F(SidePanelTest, TheRailButtonsSwitchAndHideTheSectionsUnderTheirCapitalisedTitle)
{
    showView();
    ASSERT_TRUE(view->activityBar().findChild<ActivityBar *>());
    QToolButton &explorer = bar().railButton(SideRail::Explorer);
    QToolButton &devicesButton = bar().railButton(SideRail::Devices);
    EXPECT_EQ(explorer.accessibleName(), u"Explorer"_s);
    EXPECT_TRUE(explorer.isChecked());
    EXPECT_EQ(panel().title(), u"EXPLORER"_s);
    EXPECT_TRUE(panel().explorer().isVisible());
    int captions = 0;
    // Counts the captions a user could see: a label in a hidden section fails isVisibleTo and adds
    // nothing. A count of 2 would mean the section repeats the title the header already shows.
    for (const SectionLabel *caption : view->sidePanel().findChildren<SectionLabel *>())
        captions += caption->isVisibleTo(view.get()) && caption->text() == u"EXPLORER"_s ? 1 : 0;
    EXPECT_EQ(captions, 1) << "the section is named once, in the side panel's header";

    // Clicking the button of the section already in view works as a toggle: the first click hides
    // the whole panel, the second brings it back.
    explorer.click();
    EXPECT_FALSE(view->sidePanel().isVisible());
    EXPECT_FALSE(explorer.isChecked()) << "drawn unselected while the panel is hidden";
    explorer.click();
    EXPECT_TRUE(view->sidePanel().isVisible());
    EXPECT_TRUE(explorer.isChecked());

    // Minimised by its header, the panel comes back on the section clicked.
    panel().findChild<QToolButton *>(u"minimize"_s)->click();
    EXPECT_FALSE(layout().showSide());
    devicesButton.click();
    EXPECT_TRUE(view->sidePanel().isVisible());
    EXPECT_EQ(panel().title(), u"DEVICES"_s);
    EXPECT_TRUE(devicesButton.isChecked());
    EXPECT_FALSE(explorer.isChecked());
    EXPECT_TRUE(panel().section(SideRail::Devices)->isVisible());
    EXPECT_FALSE(panel().explorer().isVisible());
    bar().railButton(SideRail::Environment).click();
    EXPECT_EQ(panel().title(), u"ENVIRONMENT"_s);

    // The chat button maximises the chat and, from there, returns to balanced; it is checked only
    // in chat focus, not whenever the chat shows.
    bar().chatButton().click();
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Chat);
    EXPECT_TRUE(bar().chatButton().isChecked());
    bar().chatButton().click();
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Balanced);
    ASSERT_TRUE(layout().showChat());
    EXPECT_FALSE(bar().chatButton().isChecked());
    EXPECT_EQ(bar().chatButton().accessibleName(), u"Focus chat"_s);
    layout().setShowChat(false);
    EXPECT_FALSE(bar().chatButton().isChecked());
}

// What assistive tools read of the chat button: its own state, whatever the chat shows.
TEST_F(SidePanelTest, TheChatFocusBoxReadsCheckedOnlyInChatFocus)
{
    showView();
    // Qt's accessibility cache owns the interface, so it is not deleted here. state() and text()
    // are asked afresh each time, so the one pointer serves for every focus change below.
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(&bar().chatButton());
    ASSERT_TRUE(box);
    ASSERT_TRUE(layout().showChat());
    EXPECT_TRUE(box->state().checkable);
    EXPECT_FALSE(box->state().checked) << "the chat shows, but chat focus is off";
    layout().applyFocus(LayoutFocus::Chat);
    EXPECT_TRUE(box->state().checked);
    EXPECT_EQ(box->text(QAccessible::Name), u"Leave chat focus"_s);
    layout().applyFocus(LayoutFocus::Editor);
    EXPECT_FALSE(box->state().checked);
}

TEST_F(SidePanelTest, TheEnvironmentSectionAsksForTheStatusEachTimeItIsChosen)
{
    const standin::RouteKey status{"GET", QString(ServicePaths::envStatus)};
    bool polled = false;
    // Connected before the view is shown, so the first poll cannot slip by unseen. Once true, the
    // flag stays true whatever action starts next.
    QObject::connect(&workspace->orchestrator(), &WorkspaceOrchestrator::actionStarted, &workspace->orchestrator(),
                     [&polled](WorkspaceAction action) { polled = polled || action == WorkspaceAction::Poll; });
    showView();
    ASSERT_TRUE(waitUntil([this] { return workspace->orchestrator().isPolling(); }));
    // Counts only the status requests whose target is flutter-ios; requests to the same route for
    // another target are left out.
    const auto asked = [this, &status] {
        int count = 0;
        for (const standin::RecordedRequest &request : standIn().requests(status))
            count += request.query.queryItemValue(u"target"_s) == u"flutter-ios"_s ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(qobject_cast<EnvironmentView *>(panel().section(SideRail::Environment)));
    // Local tools are not allowed: the open sequence shows the section and asks once; the poll
    // loop's first turn does not ask again.
    ASSERT_TRUE(waitUntil([this] { return layout().sideRail() == SideRail::Environment; }));
    ASSERT_TRUE(waitUntil([&polled] { return polled; }));
    ASSERT_TRUE(waitUntil([&] { return asked() == 1; }));
    // Each round leaves for Explorer and comes back, which adds one request, so the count goes 1,
    // 2, 3. Leaving first matters: a click on the button of the section in view would hide the
    // panel instead of choosing the section again.
    bar().railButton(SideRail::Explorer).click();
    bar().railButton(SideRail::Environment).click();
    EXPECT_TRUE(panel().section(SideRail::Environment)->isVisible());
    EXPECT_TRUE(waitUntil([&] { return asked() == 2; }));
    bar().railButton(SideRail::Explorer).click();
    bar().railButton(SideRail::Environment).click();
    EXPECT_TRUE(waitUntil([&] { return asked() == 3; }));
}

TEST_F(SidePanelTest, TheProjectsButtonLeavesTheProject)
{
    showView();
    int closes = 0;
    QObject::connect(view.get(), &WorkspaceView::closeRequested, view.get(), [&closes] { ++closes; });
    QToolButton *projects = named<QToolButton>(bar(), u"Projects"_s);
    ASSERT_TRUE(projects);
    projects->click();
    EXPECT_EQ(closes, 1);
    for (const QToolButton *button : view->activityBar().findChildren<QToolButton *>())
        EXPECT_FALSE(button->accessibleName().isEmpty()) << "every control has a name";
}

TEST_F(SidePanelTest, SelectingAFileReplacesTheEditorTextAtOnce)
{
    showView();
    // The file has to be in the store before it is selected, or there would be no text to put in
    // the editor.
    ASSERT_TRUE(waitUntil([this] { return workspace->files().files().size() == 1; }));
    state().setEditorText(u"unsaved typing"_s);
    // The signal is emitted directly, in place of a click in the tree. The checks that follow do
    // not wait, so the selection and the new text must both be in place when the emit returns.
    Q_EMIT panel().explorer().fileSelected(u"lib/main.dart"_s);
    EXPECT_EQ(workspace->files().selectedPath(), u"lib/main.dart"_s);
    EXPECT_EQ(state().editorText(), u"void main() {}"_s);
}

TEST_F(SidePanelTest, TheExplorerMarksTheBrokenDartAndJsonFilesAndTheirFolders)
{
    // Two files are broken: main.dart never closes its brace, and config.json closes a bracket
    // with a brace. The other two are sound and show that the scan does not mark everything.
    setCloudFiles({{u"lib/main.dart"_s, u"void main() {\n  print('hi');\n"_s},
                   {u"lib/ok.dart"_s, u"class Ok {}\n"_s},
                   {u"assets/config.json"_s, u"{\"name\": [1, 2}\n"_s},
                   {u"README.md"_s, u"# App\n"_s}});
    workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
    showView();
    // The scan waits until all four files are loaded; started on a shorter list, it could miss a
    // broken one.
    ASSERT_TRUE(
        waitUntil([this] { return workspace->files().files().size() == 4 && workspace->orchestrator().isPolling(); }));
    workspace->orchestrator().scanIssues();
    const FileTreeModel &model = panel().explorer().outline().treeModel();
    // The scan's result arrives later, so one path is waited for. The others are read straight
    // after it, which relies on the results reaching the model together.
    ASSERT_TRUE(waitUntil([&model] { return model.pathHealth().value(u"assets/config.json"_s) == PathHealth::Error; }))
        << "the scan feeds the explorer";
    EXPECT_EQ(model.pathHealth().value(u"lib/main.dart"_s), PathHealth::Error);
    // One broken file is enough to mark its folder: lib is an Error although lib/ok.dart inside it
    // is Ok.
    EXPECT_EQ(model.pathHealth().value(u"lib"_s), PathHealth::Error);
    EXPECT_EQ(model.pathHealth().value(u"assets"_s), PathHealth::Error);
    EXPECT_EQ(model.pathHealth().value(u"lib/ok.dart"_s), PathHealth::Ok);
    EXPECT_EQ(model.pathHealth().value(u"README.md"_s), PathHealth::Ok);
}

} // namespace
