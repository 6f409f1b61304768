/*
 * Drives the editor pane inside a complete workspace window with clicks and keystrokes, then
 * checks the header, the page shown, the issues strip and the texts that arrive in the file store
 * and the workspace state. A test calls showView() before it touches the pane, because the helpers
 * look their widgets up through `view`, which is null until then. showView() also waits for the
 * opening work to end, so that a test starts from a quiet window. Widgets are found by object
 * name, so renaming one breaks these tests at run time, not when they are compiled.
 */
#include "WindowTestSupport.h"

#include "support/ViewTestSupport.h"
#include "widgets/ElidedLabel.h"
#include "widgets/EmptyStateView.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/editor/FindBar.h"
#include "workspace/files/FilesStore.h"
#include "workspace/window/EditorPane.h"
#include "workspace/window/IssuesStrip.h"
#include "workspace/window/PaneSlot.h"
#include "workspace/window/WorkspaceView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class EditorPaneTest : public WindowTest
{
protected:
    void TearDown() override
    {
        // The view was built on *workspace, so it has to be gone before the base fixture takes
        // down what it owns.
        view.reset();
        WindowTest::TearDown();
    }

    // With no files the workspace the base fixture holds is used as it is. With files, the service
    // is filled first and a new workspace is made to open them. That replaces the old workspace,
    // so it must happen while no view stands on it.
    void showView(const QList<standin::StoredFile> &cloudFiles = {})
    {
        if (!cloudFiles.isEmpty()) {
            setCloudFiles(cloudFiles);
            workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
        }
        // An hour between polls keeps later turns of the poll loop out of the test. It is set
        // before the view exists, so the pause already holds when polling begins.
        workspace->orchestrator().setPollIntervals(1h, 1h);
        view = std::make_unique<WorkspaceView>(*workspace);
        view->resize(1400, 860);
        view->show();
        ASSERT_TRUE(waitUntil([this] { return workspace->orchestrator().isPolling(); }));
        ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    }

    EditorPane &pane() const { return *view->editorPane().findChild<EditorPane *>(); }
    QString headerPath() const { return pane().findChild<ElidedLabel *>(u"path"_s)->text(); }
    QWidget *child(const QString &name) const { return pane().findChild<QWidget *>(name); }
    // isVisible() is true only if every ancestor is visible too, so this depends on showView()
    // having shown the window.
    bool shown(const QString &name) const { return child(name)->isVisible(); }
    QPushButton *scanButton() const { return pane().findChild<QPushButton *>(u"scan"_s); }
    QWidget *body() const { return pane().findChild<QStackedWidget *>()->currentWidget(); }

    std::unique_ptr<WorkspaceView> view;
};

TEST_F(EditorPaneTest, TheHeaderTellsNoFileCleanDirtyAndScanning)
{
    showView();
    workspace->files().setSelectedPath(QString());
    EXPECT_EQ(headerPath(), u"No file selected"_s);
    EXPECT_FALSE(shown(u"language"_s));
    EXPECT_FALSE(shown(u"scan"_s));
    EXPECT_FALSE(shown(u"fixWithAI"_s));
    EXPECT_TRUE(shown(u"maximize"_s));
    EXPECT_TRUE(shown(u"minimize"_s));
    EXPECT_EQ(body(), child(u"noFile"_s)) << "the empty state invites a new file";
    // The button is picked by its text. If none reads "New file", nothing is clicked and the check
    // of the sheet below fails.
    for (QPushButton *button : child(u"noFile"_s)->findChildren<QPushButton *>()) {
        if (button->text() == u"New file"_s)
            button->click();
    }
    EXPECT_TRUE(state().sheets().isShown(WorkspaceSheet::NewFile));
    state().sheets().setShown(WorkspaceSheet::NewFile, false);

    // Clean.
    workspace->files().setSelectedPath(u"lib/main.dart"_s);
    EXPECT_EQ(headerPath(), u"lib/main.dart"_s);
    EXPECT_EQ(pane().findChild<QLabel *>(u"language"_s)->text(), u"DART"_s);
    EXPECT_TRUE(shown(u"scan"_s));
    EXPECT_FALSE(shown(u"unsaved"_s));
    // The editor sits inside a page of the stack, so it is the editor's parent that is compared
    // with the current page.
    EXPECT_EQ(body(), pane().editor().parentWidget());
    EXPECT_EQ(pane().editor().toPlainText(), u"void main() {}"_s);

    // Dirty, after typing into the editor.
    pane().editor().setFocus();
    // From the end of the text, Return adds just the line break: "void main() {}" becomes "void
    // main() {}\n", which both the store and the state must then hold.
    pane().editor().moveCursor(QTextCursor::End);
    QTest::keyClick(&pane().editor(), Qt::Key_Return);
    EXPECT_TRUE(workspace->files().isDirty());
    EXPECT_TRUE(shown(u"unsaved"_s));
    EXPECT_EQ(workspace->files().selectedContent(), u"void main() {}\n"_s);
    EXPECT_EQ(state().editorText(), u"void main() {}\n"_s);

    // Scanning. A scan can end before the click returns, so the header is looked at while it runs.
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    QStringList headerWhileScanning;
    // The lambda runs inside the signal's emission. Slots run in the order they were connected, so
    // this late one sees the header after slots connected earlier. The signal also comes when a
    // scan ends; the test of issuesScanning() leaves that one out, so one scan gives one entry.
    const QMetaObject::Connection watch =
        QObject::connect(&state(), &WorkspaceState::issuesScanningChanged, view.get(), [this, &headerWhileScanning] {
            if (state().issuesScanning())
                headerWhileScanning.append(scanButton()->text()
                                           + (scanButton()->isEnabled() ? u" enabled"_s : u" disabled"_s));
        });
    scanButton()->click();
    // The lambda holds a reference to a local list, while the view lives until TearDown(), so the
    // connection must not outlast this test.
    QObject::disconnect(watch);
    EXPECT_EQ(headerWhileScanning, QStringList{u"Scanning… disabled"_s});
    EXPECT_TRUE(layout().showBottom());
    EXPECT_EQ(layout().bottomTab(), BottomTab::Issues);
    ASSERT_TRUE(waitUntil([this] { return scanButton()->isEnabled(); }));
    EXPECT_EQ(scanButton()->text(), u"Scan"_s);

    // A file without a type reads TEXT. (Chosen by hand: the keys typed above may still hold back
    // a file that comes from the agents.)
    workspace->files().applyRemoteFile(u"notes/TODO"_s, u"x"_s, false);
    workspace->files().setSelectedPath(u"notes/TODO"_s);
    EXPECT_EQ(pane().findChild<QLabel *>(u"language"_s)->text(), u"TEXT"_s);
}

TEST_F(EditorPaneTest, TheMaximiseButtonSwitchesBetweenEditorAndBalancedAndMinimiseHidesIt)
{
    showView();
    auto *maximise = pane().findChild<QToolButton *>(u"maximize"_s);
    EXPECT_EQ(maximise->toolTip(), u"Maximize editor"_s);
    // Starting from Bottom shows that the second click goes to Balanced, not back to the focus
    // held before the first.
    layout().applyFocus(LayoutFocus::Bottom);
    maximise->click();
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Editor);
    EXPECT_EQ(maximise->toolTip(), u"Restore layout"_s);
    EXPECT_EQ(maximise->accessibleName(), u"Restore layout"_s);
    maximise->click();
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Balanced);
    pane().findChild<QToolButton *>(u"minimize"_s)->click();
    EXPECT_FALSE(layout().showEditor());
}

TEST_F(EditorPaneTest, AScanFillsTheStripWithChipsThatOpenTheirFiles)
{
    QList<standin::StoredFile> files{{u"lib/main.dart"_s, u"void main() {}\n"_s},
                                     {u"lib/my_main.dart"_s, u"x() {}\n"_s}};
    // Thirteen files with an unclosed brace, one more than the strip has chips for. The number is
    // padded to two digits, broken00 to broken12, so that order by name is also order by number.
    // The two files above have balanced braces and add nothing to the count.
    for (int i = 0; i < 13; ++i)
        files.append({u"lib/broken%1.dart"_s.arg(i, 2, 10, QChar(u'0')), u"void f() {\n"_s});
    showView(files);
    workspace->files().setSelectedPath(u"lib/main.dart"_s);
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    // Whatever the opening scan found is cleared, so the strip starts hidden and its appearing
    // later means that the clicked scan has delivered.
    state().setEditorIssues({});
    IssuesStrip &strip = pane().issuesStrip();
    EXPECT_FALSE(strip.isVisible());
    EXPECT_FALSE(shown(u"fixWithAI"_s));

    scanButton()->click();
    ASSERT_TRUE(waitUntil([&strip] { return strip.isVisible(); }));
    EXPECT_EQ(strip.summary(), u"13 issues across project"_s);
    ASSERT_EQ(strip.chips().size(), IssuesStrip::maxChips) << "the thirteenth is only counted";
    EXPECT_TRUE(shown(u"fixWithAI"_s));
    QToolButton *first = strip.chips().first();
    EXPECT_EQ(first->accessibleName(), u"broken00.dart"_s) << "an issue of the whole file has no line";
    // The tool tip is HTML; a text document turns it into the plain text a user reads.
    QTextDocument tip;
    tip.setHtml(first->toolTip());
    EXPECT_TRUE(tip.toPlainText().contains(u"Why: "_s)) << tip.toPlainText().toStdString();

    first->click();
    EXPECT_EQ(workspace->files().selectedPath(), u"lib/broken00.dart"_s);
    EXPECT_EQ(pane().editor().toPlainText(), u"void f() {\n"_s);
    EXPECT_EQ(layout().bottomTab(), BottomTab::Issues);

    // Fix with AI repairs the issues found, with the chat in view.
    auto *fix = strip.findChild<QPushButton *>(u"fixWithAI"_s);
    // The chat is hidden first, so that only the click can have brought it into view.
    layout().setShowChat(false);
    fix->click();
    EXPECT_TRUE(layout().showChat());
    EXPECT_TRUE(repairBegan());
    // The scan above gives thirteen issues, so the singular wording is checked on the static
    // function directly.
    EXPECT_EQ(IssuesStrip::summaryText(1), u"1 issue across project"_s);
}

TEST_F(EditorPaneTest, IssueTextsAndPathsAreShownAsPlainText)
{
    showView();
    workspace->files().setSelectedPath(u"lib/main.dart"_s);
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    const QString message = u"<b>bold</b> & <a href='x'>link</a>"_s;
    state().setEditorIssues(
        {EditorIssue::make(u"lib/<i>w&x.dart"_s, 3, message, EditorIssue::warning, u"<script>y</script>"_s)});
    // value(0) gives a null pointer for an empty list, which the next line reports, where first()
    // would not allow an empty list.
    QToolButton *chip = pane().issuesStrip().chips().value(0);
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->accessibleName(), u"<i>w&x.dart:3"_s);
    EXPECT_EQ(chip->text(), u"<i>w&&x.dart:3"_s) << "the & is shown, not taken as a shortcut";
    // Read as markup, the message would come out as "bold & link". That the plain text starts with
    // the message, tags included, shows that it was escaped.
    QTextDocument tip;
    tip.setHtml(chip->toolTip());
    EXPECT_TRUE(tip.toPlainText().startsWith(message)) << tip.toPlainText().toStdString();
    EXPECT_TRUE(tip.toPlainText().endsWith(u"Why: <script>y</script>"_s)) << tip.toPlainText().toStdString();

    // Nothing was typed in this test, so the file is opened on arrival and the header must show
    // its path with the tags as text.
    workspace->files().applyRemoteFile(u"lib/<b>x</b>.dart"_s, u"x"_s);
    EXPECT_EQ(headerPath(), u"lib/<b>x</b>.dart"_s);
}

TEST_F(EditorPaneTest, AChipOpensTheFileWhoseLinesTheEditorMarks)
{
    // The other file is selected first, so the click has to change the selection. The issue's
    // absolute path must match "lib/main.dart" by whole path parts.
    showView({{u"example/lib/my_main.dart"_s, u"a\nb\n"_s}, {u"lib/main.dart"_s, u"x\ny\nz\n"_s}});
    workspace->files().setSelectedPath(u"example/lib/my_main.dart"_s);
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    // As a build tool prints it; "my_main.dart" also ends with "main.dart", inside its name.
    state().setEditorIssues({EditorIssue::make(u"/home/u/app/lib/main.dart"_s, 2, u"Expected ';'"_s)});
    ASSERT_EQ(pane().issuesStrip().chips().size(), 1);
    pane().issuesStrip().chips().first()->click();
    EXPECT_EQ(workspace->files().selectedPath(), u"lib/main.dart"_s);
    state().setEditorIssues({EditorIssue::make(u"/home/u/app/lib/main.dart"_s, 2, u"Expected ';'"_s)});
    EXPECT_EQ(pane().editor().codeDocument().errorLines(), QSet<int>{2});
}

TEST_F(EditorPaneTest, FindAndReplaceReachTheFileStoreLikeTyping)
{
    // The word stands here in three casings, so a search that ignores case finds 3. The \r\n
    // endings must come through every replacement and undo unchanged.
    const QString original = u"// Привет\r\nfinal привет = 'ПРИВЕТ';\r\n"_s;
    showView({{u"lib/main.dart"_s, original}});
    workspace->files().setSelectedPath(u"lib/main.dart"_s);
    view->activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the key presses below need
    // a widget to go to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    pane().editor().setFocus(Qt::MouseFocusReason);
    FindBar &bar = *pane().findChild<FindBar *>();
    // The focused widget is looked up at each press, so the test also fails if a shortcut leaves
    // the focus in the wrong place.
    const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    };
    // A search may go on after the key press returns, so counts and texts are read once it has
    // ended.
    const auto searched = [&bar] { return waitUntil([&bar] { return !bar.isSearching(); }); };
    const auto stored = [this] { return workspace->files().selectedContent(); };

    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar.isVisible());
    typeText(*QApplication::focusWidget(), u"привет"_s);
    ASSERT_TRUE(searched());
    EXPECT_EQ(bar.countText(), u"3 matches"_s);
    press(Qt::Key_Return);
    EXPECT_EQ(bar.countText(), u"1 of 3"_s);
    EXPECT_FALSE(workspace->files().isDirty()) << "finding changes nothing";

    // Ctrl+H moves the focus to the replacement field, where Return replaces the current match
    // alone: "Привет" becomes "hi" and the other two stay.
    press(Qt::Key_H, Qt::ControlModifier);
    typeText(*QApplication::focusWidget(), u"hi"_s);
    press(Qt::Key_Return);
    ASSERT_TRUE(searched());
    EXPECT_EQ(stored(), u"// hi\r\nfinal привет = 'ПРИВЕТ';\r\n"_s);
    EXPECT_TRUE(workspace->files().isDirty());
    EXPECT_TRUE(shown(u"unsaved"_s));

    // Two tabs lead from the replacement field to the button that replaces all, and Space presses
    // it. This relies on the tab order of the bar.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Space);
    ASSERT_TRUE(searched());
    EXPECT_EQ(stored(), u"// hi\r\nfinal hi = 'hi';\r\n"_s);
    EXPECT_EQ(state().editorText(), stored());

    // Escape hands the focus back to the editor, so the Ctrl+Z that follows reaches the editor's
    // undo.
    press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), &pane().editor());
    // The two matches replaced together come back in one step; the second undo takes back the
    // single replacement.
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(stored(), u"// hi\r\nfinal привет = 'ПРИВЕТ';\r\n"_s);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(stored(), original);
    EXPECT_EQ(state().editorText(), original);
}

} // namespace
