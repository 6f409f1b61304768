/*
 * Drives a whole workspace window and checks what its user sees: the layout, the Tab order, the
 * sheets that create files and folders, and the texts that name the project and its stack. Tests
 * set the state they need, show the window with showView(), act through widgets, signals or keys,
 * then read back both the widgets and the workspace behind them. Showing the window is what opens
 * the workspace, and much of its work finishes later, so such results are awaited with waitUntil.
 * A test that needs another project replaces the project and the workspace before showView(). The
 * derived fixtures add a live web session, or a first prompt with a fake npm.
 */
#include "WindowTestSupport.h"

#include "common/ToolPathsTesting.h"
#include "environment/EnvironmentStore.h"
#include "environment/EnvironmentView.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FocusRing.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/files/FileTreeView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/panels/OutputPanel.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/ChatPane.h"
#include "workspace/window/PaneBounds.h"
#include "workspace/window/PaneSlot.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/WorkspaceSheetsPresenter.h"
#include "workspace/window/WorkspaceSplitArea.h"
#include "workspace/window/WorkspaceToolbar.h"
#include "workspace/window/WorkspaceView.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

TEST_F(WorkspaceViewTest, TheWindowIsAToolbarOverTheActivityBarAndTheSplitArea)
{
    showView();
    EXPECT_EQ(view->activityBar().width(), PaneBounds::activityBarWidth);
    // QRect::bottom() is the last row inside the rectangle, so the strict comparison still lets
    // the two touch: a toolbar of 48 rows from 0 has its bottom at 47, and the split area may
    // start at 48.
    EXPECT_LT(view->toolbar().geometry().bottom(), view->splitArea().mapTo(view.get(), QPoint(0, 0)).y());
    EXPECT_EQ(&view->sidePanel(), &view->splitArea().sidePanel());
    EXPECT_TRUE(view->sidePanel().findChild<FileTreeView *>()) << "the explorer sits in the side panel";
    EXPECT_TRUE(qobject_cast<ChatPane *>(view->chatPane().content())) << "the chat pane fills the chat slot";
    for (PaneSlot *slot : {&view->editorPane(), &view->bottomPane(), &view->chatPane()})
        EXPECT_TRUE(slot->isVisible()) << slot->objectName().toStdString();

    // Under any focus the split area keeps the window's whole width, also where no pane may fill it.
    const int areaWidth = view->splitArea().width();
    layout().applyFocus(LayoutFocus::Chat);
    EXPECT_EQ(view->splitArea().width(), areaWidth);
    // The position is mapped to the split area, so it holds however many containers lie between
    // the two. Up to 2 pixels are allowed.
    EXPECT_LE(view->chatPane().mapTo(&view->splitArea(), QPoint(0, 0)).x(), 2) << "the chat stands at the leading edge";
}

// The window with a development server live, so the toolbar and the bottom bar carry their most.
class WorkspaceWindowControlsTest : public WorkspaceViewTest
{
protected:
    // The session is attached before any test body runs, so the window is already built with a
    // server live when showView() is called.
    void SetUp() override
    {
        WorkspaceViewTest::SetUp();
        LiveRunSession::shared().attachWeb(nullptr, u"http://localhost:3000"_s, {});
    }

    // The session is shared by the whole process and outlives the fixture, so it is detached here.
    // Otherwise the next test would start with a server live.
    void TearDown() override
    {
        WorkspaceViewTest::TearDown();
        LiveRunSession::shared().detach(false);
    }

    // The controls that the window cuts: narrower than their text asks, or cut off by what holds them.
    QStringList cutControls() const
    {
        QStringList cut;
        for (const QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
            // Visibility is asked relative to the view, so buttons on pages that are hidden at the
            // moment are left out. Buttons that are direct children of a scroll area are skipped
            // as well.
            if (!button->isVisibleTo(view.get()) || qobject_cast<const QScrollArea *>(button->parentWidget()))
                continue;
            // The name only identifies the button in a failure, so one without an accessible name
            // falls back to its object name.
            const QString name = button->accessibleName().isEmpty() ? button->objectName() : button->accessibleName();
            // A button gives at most one entry. One that is 60 wide and asks for 72 is listed by
            // its name. One that is 80 wide and asks for 72 passes this check, but is listed as
            // covered if its parents leave only 50 of it visible. Only widths are compared, so a
            // button clipped in height alone is not reported.
            if (button->width() < button->sizeHint().width())
                cut.append(name);
            else if (button->visibleRegion().boundingRect().width() < button->width()
                     && !insideScrolledContent(*button))
                cut.append(name + u" (covered)"_s);
        }
        return cut;
    }

    // Content that is scrolled partly out of sight can be scrolled back, so it does not count as
    // covered. The walk starts at the parent and looks for QAbstractScrollArea, the base class, so
    // text and item views count too, not just QScrollArea.
    static bool insideScrolledContent(const QWidget &widget)
    {
        for (const QWidget *up = widget.parentWidget(); up; up = up->parentWidget()) {
            if (qobject_cast<const QAbstractScrollArea *>(up))
                return true;
        }
        return false;
    }
};

TEST_F(WorkspaceWindowControlsTest, AtTheSmallestWindowNoControlIsCutAndTheTitleStays)
{
    showView();
    // The main window at its minimum, less its menu bar.
    view->resize(1100, 676);
    workspace->buildSessionStore().setFixing(true);
    layout().setBottomTab(BottomTab::Issues);
    ASSERT_TRUE(redrawn(*view));
    // Delivers the pending layout requests of all widgets now. Without this the widths below could
    // still be those from before the resize and the state changes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(cutControls(), QStringList());
    const auto *title = view->toolbar().findChild<ElidedLabel *>(u"title"_s);
    ASSERT_TRUE(title);
    // A title that asks for 60 must get all 60, while one that asks for 240 must keep at least
    // 100.
    EXPECT_GE(title->width(), qMin(title->sizeHint().width(), 100))
        << "the project's title is shortened, never dropped";
    for (const BottomTab tab : allBottomTabs) {
        // The style needs a check of its own: a tool button reduced to its icon also asks for less
        // width, so cutControls() would not report it.
        const auto *button = view->findChild<QToolButton *>(u"tab"_s + rawValue(tab));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << "tab names fit";
    }
}

TEST_F(WorkspaceWindowControlsTest, TabWalksTheToolbarWhereItStandsWithAFrameOnEveryStop)
{
    FocusRing ring;
    // Stop all takes no press for a double click's time after it takes Run's place: none here.
    QStyleHints *hints = QGuiApplication::styleHints();
    const int doubleClick = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(0);
    // The interval belongs to the whole application. The guard puts it back even when a failed
    // ASSERT leaves the test early.
    const auto restore = qScopeGuard([hints, doubleClick] { hints->setMouseDoubleClickInterval(doubleClick); });
    state().setLastLocalBuildOk(true);
    showView();
    view->resize(1600, 1000);
    view->activateWindow();
    // Only an active window has a focus widget, so the walk cannot start before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_TRUE(redrawn(*view));

    auto *back = view->toolbar().findChild<QToolButton *>(u"back"_s);
    // As if Tab had come round to it.
    back->clearFocus();
    // Setting the focus on a widget that already has it sends no new focus event, so the Tab
    // reason would be lost without clearing it first.
    back->setFocus(Qt::TabFocusReason);
    QStringList stops;
    // Each stop is recorded before Tab is pressed. The list therefore begins with the back button,
    // and where the eighth press leads is not checked.
    for (int step = 0; step < 8; ++step) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        stops.append(focused->objectName());
        EXPECT_EQ(ring.target(), focused) << focused->accessibleName().toStdString();
        EXPECT_TRUE(ring.isShown()) << focused->accessibleName().toStdString();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(stops, (QStringList{u"back"_s, u"deviceMenu"_s, u"modePicker"_s, u"actionStopAll"_s, u"actionDeploy"_s,
                                  u"actionHistory"_s, u"actionRefresh"_s, u"actionOpen"_s}));
}

// Tab types a tab into the code. Control+Tab, which the editor's description names, leaves it
// forward, and Tab from there walks on through the controls after it (the message box, the bottom
// pane's tabs) and round to the editor, whose text is as it was.
TEST_F(WorkspaceViewTest, ControlTabLeavesTheEditorForwardToTheControlsAfterIt)
{
    showView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto *editor = view->findChild<CodeEditorView *>();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->accessibleDescription().contains(u"Ctrl+Tab moves on to the next control"_s))
        << editor->accessibleDescription().toStdString();
    // The file's text arrives after the window is shown. Comparing the text before and after the
    // walk means something only once there is some.
    ASSERT_TRUE(waitUntil([editor] { return !editor->toPlainText().isEmpty(); })) << "the project's file is shown";
    editor->setFocus(Qt::MouseFocusReason);
    const QString text = editor->toPlainText();
    // Keys go to the window rather than to a widget, so they reach whatever has the focus at that
    // moment, as real typing does.
    QWindow &window = *view->windowHandle();

    QTest::keyClick(&window, Qt::Key_Tab, Qt::ControlModifier);
    QStringList reached;
    // The limit of 80 ends a walk that never returns, and the check after the loop then fails. If
    // Control+Tab did not leave the editor, the loop would not run at all and the list of reached
    // controls would stay empty, which fails too.
    for (int step = 0; step < 80 && QApplication::focusWidget() != editor; ++step) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        // Focus on a child of the editor would mean that the walk has not really left it.
        ASSERT_FALSE(editor->isAncestorOf(focused));
        reached.append(focused->accessibleName());
        QTest::keyClick(&window, Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), editor) << "the walk comes round to the editor";
    EXPECT_TRUE(reached.contains(u"Message"_s)) << reached.join(u", "_s).toStdString();
    EXPECT_TRUE(reached.contains(u"Output"_s)) << reached.join(u", "_s).toStdString();
    // Equal text shows that none of the Tab presses was typed into the code.
    EXPECT_EQ(editor->toPlainText(), text);
}

TEST_F(WorkspaceViewTest, ShowingOpensTheWorkspaceAndHidingLeavesIt)
{
    showView();
    EXPECT_TRUE(workspace->isOpen());
    // Polling starts some time after the window is shown, so it is awaited. Hiding must stop it at
    // once, so the checks after hide() do not wait.
    ASSERT_TRUE(waitUntil([this] { return workspace->orchestrator().isPolling(); }));
    view->hide();
    EXPECT_FALSE(workspace->isOpen());
    EXPECT_FALSE(workspace->orchestrator().isPolling());
}

TEST_F(WorkspaceViewTest, TheExplorersNewFileOpensThePathSheetThatCreatesTheFile)
{
    showView();
    ASSERT_TRUE(waitUntil([this] { return workspace->files().files().size() == 1; }));
    // A path left from earlier use is planted here, so that the empty field below proves that
    // opening the sheet clears it.
    state().sheets().setNewPath(u"left over"_s);
    Q_EMIT view->sidePanel().findChild<FileTreeView *>()->newFileRequested();
    SheetFrame *frame = sheet(WorkspaceSheet::NewFile);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 420);
    auto *field = frame->findChild<QLineEdit *>(u"path"_s);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QString()) << "the explorer opens it empty";
    EXPECT_EQ(field->placeholderText(), u"lib/main.dart"_s);
    QStringList labels;
    for (const QLabel *label : frame->findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains(u"New file"_s));
    QPushButton *create = nullptr;
    for (QPushButton *button : frame->findChildren<QPushButton *>()) {
        if (button->text() == u"Create"_s)
            create = button;
        // An auto-default button in a dialog is clicked by Return, so every button of the sheet
        // must have this turned off.
        EXPECT_FALSE(button->autoDefault()) << "Return submits nothing";
    }
    ASSERT_TRUE(create);

    // A path made only of blanks must leave Create disabled.
    QTest::keyClicks(field, u" \t "_s);
    EXPECT_FALSE(create->isEnabled());
    field->clear();
    QTest::keyClicks(field, u"lib/widgets/card.dart"_s);
    EXPECT_EQ(state().sheets().newPath(), u"lib/widgets/card.dart"_s);
    ASSERT_TRUE(create->isEnabled());
    create->click();
    // Creating the file takes time, and the sheet closes when that is done. The selection and the
    // emptied path are read only after that.
    ASSERT_TRUE(waitUntil([this] { return !state().sheets().isShown(WorkspaceSheet::NewFile); }));
    EXPECT_EQ(workspace->files().selectedPath(), u"lib/widgets/card.dart"_s);
    EXPECT_EQ(state().sheets().newPath(), QString());
    EXPECT_FALSE(sheet(WorkspaceSheet::NewFile));
}

TEST_F(WorkspaceViewTest, CancelClosesBothPathSheetsAndKeepsTheTypedPath)
{
    showView();
    Q_EMIT view->sidePanel().findChild<FileTreeView *>()->newFolderRequested();
    SheetFrame *frame = sheet(WorkspaceSheet::NewFolder);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->findChild<QLineEdit *>(u"path"_s)->placeholderText(), u"lib/features/home"_s);
    QTest::keyClicks(frame->findChild<QLineEdit *>(u"path"_s), u"lib/feature"_s);
    for (QPushButton *button : frame->findChildren<QPushButton *>()) {
        if (button->text() == u"Cancel"_s)
            button->click();
    }
    // Cancel has nothing to wait for, so the sheet must be gone as soon as the click returns.
    EXPECT_FALSE(state().sheets().isShown(WorkspaceSheet::NewFolder));
    // Unlike a successful Create, which empties the path, Cancel keeps it.
    EXPECT_EQ(state().sheets().newPath(), u"lib/feature"_s);
    // Nothing was created.
    EXPECT_FALSE(QFileInfo::exists(root + u"/lib/feature"_s));
    // Comparing by prefix catches the folder itself as well as a file placed inside it, such as
    // lib/feature/x.
    for (const WorkspaceFileItem &file : workspace->files().files())
        EXPECT_FALSE(file.path().startsWith(u"lib/feature"_s)) << file.path().toStdString();
}

TEST_F(WorkspaceViewTest, TextFromTheServiceIsShownAsPlainText)
{
    project = ProjectItem(u"p1"_s, u"<b>Bold</b> & <i>co</i>"_s, u"<u>next</u>"_s, QString());
    // The workspace receives the project when it is constructed, so changing the project alone
    // would not be enough.
    workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
    showView();
    auto *title = view->toolbar().findChild<ElidedLabel *>(u"title"_s);
    EXPECT_EQ(title->text(), u"<b>Bold</b> & <i>co</i>"_s);
    // Reads the tooltip as rich text, the way Qt shows it. If the tags were not escaped they would
    // be taken as markup, and the plain text would come out as "Bold & co".
    QTextDocument tip;
    tip.setHtml(title->toolTip());
    EXPECT_EQ(tip.toPlainText(), u"<b>Bold</b> & <i>co</i>"_s) << "the tooltip shows the tags as typed";
    auto *badge = view->toolbar().findChild<QLabel *>(u"frameworkBadge"_s);
    // By default a QLabel guesses the format and would render the tags, so plain text has to be
    // set explicitly.
    EXPECT_EQ(badge->textFormat(), Qt::PlainText);
    EXPECT_EQ(badge->text(), u"<u>next</u>"_s);
}

struct FirstShowingCase {
    const char *name;
    QString label; // the project as the service lists it
};

// What a widget shows each time it is shown.
class ShownTexts final : public QObject
{
public:
    explicit ShownTexts(std::function<void()> look) : m_look(std::move(look)) {}

protected:
    // Qt marks a widget visible before it sends Show, so the callback already finds it visible.
    // The event is passed on, not consumed, so the widget still handles it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            m_look();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_look;
};

class EnvironmentFirstShowingTest : public WorkspaceViewTest, public ::testing::WithParamInterface<FirstShowingCase>
{
};

// A Next.js project opened in a fresh home, whatever it is listed as: from the first moment its
// Environment panel shows, the panel names Next.js's tools, never Flutter's.
TEST_P(EnvironmentFirstShowingTest, NamesTheProjectsStack)
{
    setCloudFiles({{u"package.json"_s, uR"({"name": "shop", "scripts": {"dev": "next dev"}})"_s},
                   {u"app/page.tsx"_s, u"export default function Home() { return null; }\n"_s}});
    project = ProjectItem(u"p1"_s, u"Shop"_s, GetParam().label, QString());
    workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
    // With intervals of an hour no repeated poll falls within the test, so what is recorded comes
    // from opening the project.
    workspace->orchestrator().setPollIntervals(1h, 1h);
    EnvironmentStore &environment = workspace->environment();
    QStringList shown;
    // Records every label visible in the panel plus the store's status. It can be called by a
    // signal before the view exists, or while the panel is hidden, and then records nothing.
    const auto look = [this, &shown] {
        const auto *panel = view ? view->findChild<EnvironmentView *>() : nullptr;
        if (!panel || !panel->isVisible())
            return;
        for (const QLabel *label : panel->findChildren<QLabel *>()) {
            if (label->isVisibleTo(panel))
                shown.append(label->text());
        }
        shown.append(workspace->environment().status());
    };
    // Connected before showView(), so changes made while the workspace opens are looked at too,
    // not only the state at the end.
    QObject::connect(&environment, &EnvironmentStore::statusChanged, &environment, look);
    QObject::connect(&environment, &EnvironmentStore::targetChanged, &environment, look);

    showView();
    ShownTexts filter(look);
    view->findChild<EnvironmentView *>()->installEventFilter(&filter);
    ASSERT_TRUE(waitUntil([this] { return workspace->orchestrator().isPolling(); }, 60s));
    ASSERT_TRUE(waitUntil([this] { return view->findChild<EnvironmentView *>()->isVisible(); }))
        << "the panel of a project whose local tools are not allowed opens by itself";

    EXPECT_EQ(environment.target().id, u"nextjs"_s);
    EXPECT_EQ(environment.status(), u"Allow local tools to install Next.js requirements"_s);
    // Without this the loop below would pass on an empty list and prove nothing.
    EXPECT_FALSE(shown.isEmpty());
    for (const QString &text : std::as_const(shown))
        EXPECT_FALSE(text.contains(u"Flutter · iOS"_s) || text.contains(u"Flutter / iOS"_s)) << text.toStdString();
}

// Both cases use the same files. Only the listed label differs, and "auto" names no stack, so
// there the answer has to come from the files.
INSTANTIATE_TEST_SUITE_P(Labels, EnvironmentFirstShowingTest,
                         ::testing::Values(FirstShowingCase{"listed_as_nextjs", u"nextjs"_s},
                                           FirstShowingCase{"listed_as_auto", u"auto"_s}),
                         CaseName());

// A new project, listed as "auto", whose first prompt asks for a Next.js app; npm is the fake one.
class FirstPromptStackTest : public WorkspaceViewTest
{
protected:
    void SetUp() override
    {
        WorkspaceViewTest::SetUp();
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        // The variable names the file in which the fake npm's process ids are found. TearDown()
        // reads the same file to wait for those processes to end.
        m_pids.emplace("QEL_FAKE_NPM_PIDS", m_scratch.filePath(u"npm-pids"_s).toUtf8());
        setCloudFiles({});
        project = ProjectItem(u"p1"_s, u"Pricing"_s, u"auto"_s, QString());
        // The prompt is handed out once: the first call returns the text and leaves nullopt
        // behind, which later calls return. The shared pointer lets copies of the callback share
        // that one value.
        auto prompt = std::make_shared<std::optional<QString>>(u"A Next.js pricing page"_s);
        workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads,
                                                [prompt] { return std::exchange(*prompt, std::nullopt); });
        workspace->orchestrator().setPollIntervals(1h, 1h);
    }

    // The order matters. The agents are stopped while the workspace still exists, the view goes
    // before the workspace it shows, and the started processes must have ended before the shared
    // kill switch and the tool paths are reset for the next test.
    void TearDown() override
    {
        if (workspace)
            awaitTask(workspace->orchestrator().stopAllAgents());
        view.reset();
        workspace.reset();
        EXPECT_TRUE(waitForExitsIn(m_scratch.filePath(u"npm-pids"_s)));
        BuildProcessKillSwitch::shared().forceResetForNewBuild();
        ToolPaths::Testing::reset();
        WorkspaceViewTest::TearDown();
    }

    // This and the two readers below look the label up on every call, so waitUntil sees the
    // current text each time.
    QString badge() const { return view->toolbar().findChild<QLabel *>(u"frameworkBadge"_s)->text(); }
    QString outputFramework() const
    {
        return view->findChild<OutputPanel *>()->findChild<QLabel *>(u"framework"_s)->text();
    }
    QString environmentAsks() const
    {
        return view->findChild<EnvironmentView *>()->findChild<QLabel *>(u"subtitle"_s)->text();
    }

private:
    // Declared before m_pids and so destroyed after it: the variable's holder is gone before the
    // folder that its value points into.
    QTemporaryDir m_scratch;
    std::optional<ScopedEnv> m_pids;
};

// The window names the stack the files are, not the label the project was listed with: once the
// first prompt's files arrive, the header, the Output tab and the Environment panel say Next.js.
TEST_F(FirstPromptStackTest, TheHeaderOutputAndEnvironmentFollowTheFirstPromptsFiles)
{
    showView();
    EXPECT_EQ(badge(), u"auto"_s) << "no file says more yet";
    ASSERT_TRUE(waitUntil([this] { return workspace->orchestrator().isPolling(); }, 60s)) << "the first prompt ended";
    const QList<WorkspaceFileItem> &files = workspace->files().files();
    // The checks below rest on this file being listed, so the test stops here if the prompt did
    // not deliver it.
    ASSERT_TRUE(std::any_of(files.cbegin(), files.cend(),
                            [](const WorkspaceFileItem &file) { return file.path() == u"package.json"_s; }));

    EXPECT_TRUE(waitUntil([this] { return badge() == u"nextjs"_s; })) << badge().toStdString();
    // The Output tab shows the same stack as the header, but in capitals.
    EXPECT_TRUE(waitUntil([this] { return outputFramework() == u"NEXTJS"_s; })) << outputFramework().toStdString();
    EXPECT_EQ(environmentAsks(), u"Allow local tools so Qel can install Next.js requirements on this computer"_s);
    EXPECT_EQ(workspace->environment().target().id, u"nextjs"_s);
    // The panel shown asks again, for the new target, and says what the permission installs.
    EXPECT_TRUE(waitUntil([this] {
        return workspace->environment().status() == u"Allow local tools to install Next.js requirements"_s;
    })) << workspace->environment().status().toStdString();
}

} // namespace
