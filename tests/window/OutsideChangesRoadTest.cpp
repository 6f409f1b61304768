#include "EditorRoadTest.h"

#include "workspace/chat/ChatStore.h"
#include "workspace/files/ProjectHistoryStore.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "support/WithoutReadAll.h"

#include <QFile>
#include <QLineEdit>
#include <QTextBlock>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kMain = u"lib/main.dart"_s;
const QString kOriginal = u"void main() {\n  run();\n}\n"_s;
const QString kTheme = u"lib/theme.dart"_s;
const QString kThemeText = u"const accent = 0xFF00AA00;\n"_s;

// A text written from outside the editor (a revert, the agents, a repair) while the editor has the
// keyboard replaces the editor's; what is typed afterwards goes on from it, to disk and service.
class OutsideChangesRoadTest : public EditorRoadTest
{
protected:
    void SetUp() override
    {
        EditorRoadTest::SetUp();
        setCloudFiles({{kMain, kOriginal}, {kTheme, kThemeText}, {u"pubspec.yaml"_s, u"name: app\n"_s}});
        reopen();
        selectInExplorer(kMain);
        // The caret on the second line, where the outside text still has one.
        focusEditor();
        QTextCursor caret(editor().document()->findBlockByNumber(1));
        editor().setTextCursor(caret);
    }

    WorkspaceOrchestrator &orchestrator() const { return workspace->orchestrator(); }

    // Types at the end of the caret's line, which stays the second one.
    void typeOnTheCaretsLine(const QString &text)
    {
        focusEditor();
        QTest::keyClick(&editor(), Qt::Key_End);
        QTest::keyClicks(&editor(), text);
        ASSERT_EQ(editor().textCursor().blockNumber(), 1);
    }

    // The editor shows the outside text with the keyboard still in it; typing goes on from there,
    // and after the autosave and a move of the focus, disk and service hold what was typed.
    void typeAfterTheOutsideChange(const QString &outside, bool caretStayed = true)
    {
        ASSERT_TRUE(waitUntil([&] { return editor().toPlainText() == outside; }))
            << editor().toPlainText().toStdString();
        EXPECT_TRUE(editor().hasFocus());
        if (caretStayed) {
            EXPECT_EQ(editor().textCursor().blockNumber(), 1) << "the caret keeps its line";
        }
        typeAtEnd(u"// typed after"_s);
        const QString expected = outside + u"// typed after"_s;
        EXPECT_EQ(files().selectedContent(), expected);
        waitForTheService({{kMain, expected}});
        view->findChild<QLineEdit *>()->setFocus(Qt::MouseFocusReason);
        EXPECT_FALSE(editor().hasFocus());
        EXPECT_FALSE(files().isDirty()) << "leaving the editor writes nothing back";
        expectWhole({{kMain, expected}}, "typed after the outside change");
    }
};

} // namespace

TEST_F(OutsideChangesRoadTest, ARevertReplacesTheEditedTextAndTypingGoesOnFromTheRevertedOne)
{
    awaitTask(orchestrator().saveSnapshotNow());
    ASSERT_EQ(workspace->history().snapshots().size(), 1);
    typeOnTheCaretsLine(u" // an edit after the snapshot"_s);
    // The autosave backs the edit up.
    waitForTheService({{kMain, files().selectedContent()}});
    ASSERT_TRUE(cloudText(kMain).contains(u"// an edit after the snapshot"_s));

    const ProjectSnapshotMeta snapshot = workspace->history().snapshots().first();
    awaitTask(orchestrator().revertToSnapshot(snapshot.id, snapshot.label));
    typeAfterTheOutsideChange(kOriginal);
}

TEST_F(OutsideChangesRoadTest, AFileFromTheAgentsReplacesTheEditedTextAndTypingGoesOnFromIt)
{
    typeOnTheCaretsLine(u" // mine"_s);
    workspace->chat().setDraft(u"add a home page"_s);
    awaitTask(orchestrator().sendChat(), 3min);
    ASSERT_EQ(files().selectedPath(), kMain);
    const QString fromTheAgents = files().selectedContent();
    ASSERT_TRUE(fromTheAgents.contains(u"runApp"_s)) << fromTheAgents.toStdString();
    // The agents' files opened one after another in the editor, the caret at the start of each.
    typeAfterTheOutsideChange(fromTheAgents, false);
}

TEST_F(OutsideChangesRoadTest, ARepairPulledFromTheServiceReplacesTheEditedTextAndTypingGoesOnFromIt)
{
    const QString repaired = u"void main() {\n  runRepaired();\n}\n"_s;
    standIn().state().workspace(u"p1"_s).repair.files = {{kMain, repaired}};
    typeOnTheCaretsLine(u" // mine"_s);

    QCoro::Task<> repair = orchestrator().runUniversalRepairFromChat(u"flutter"_s);
    ASSERT_TRUE(waitUntil([&] { return editor().toPlainText() == repaired; }, 1min))
        << editor().toPlainText().toStdString();
    EXPECT_TRUE(editor().hasFocus());
    // Its later cycles may change the file again (a failed validation puts it back): typing
    // follows the repair's end, from whatever it left.
    awaitTask(std::move(repair), 3min);
    typeAfterTheOutsideChange(files().selectedContent(), false);
}

// A tool rewrites the open file while the editor shows it (a formatter, npm, git): the folder of
// the open file is watched, so the editor takes the disk's text, and typing goes on from it.
TEST_F(OutsideChangesRoadTest, ATextChangedOnDiskReplacesTheShownTextAndTypingGoesOnFromIt)
{
    const QString formatted = u"void main() {\n  run();\n}\n// formatted by a tool\n"_s;
    QFile file(root + u'/' + kMain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(formatted.toUtf8());
    file.close();
    typeAfterTheOutsideChange(formatted);
}

// Coming back to the window after working in another takes in what changed meanwhile in folders
// nothing watches; the editor shows it when the file is chosen.
TEST_F(OutsideChangesRoadTest, ComingBackToTheWindowTakesInWhatChangedOnDiskMeanwhile)
{
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    QFile pubspec(root + u"/pubspec.yaml"_s);
    ASSERT_TRUE(pubspec.open(QIODevice::Append));
    pubspec.write("dependencies:\n  http: ^1.2.0\n");
    pubspec.close();
    const QString changed = u"name: app\ndependencies:\n  http: ^1.2.0\n"_s;

    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(waitUntil([this] { return files().status().contains(u"took in 1 file(s) changed on disk"_s); }))
        << files().status().toStdString();
    waitForTheService({{u"pubspec.yaml"_s, changed}, {kMain, kOriginal}});
    selectInExplorer(u"pubspec.yaml"_s);
    EXPECT_TRUE(waitUntil([&] { return editor().toPlainText() == changed; })) << editor().toPlainText().toStdString();
    expectWhole({{u"pubspec.yaml"_s, changed}, {kMain, kOriginal}}, "after coming back to the window");
}

namespace {

enum class Swap { Link, Folder, Removed, Unreadable };

struct FileStopsBeingAFileCase {
    const char *name;
    Swap swap;
    FilesStore::SelectedAccess access;
    const char *notice;
};

class OpenFileStopsBeingAFileTest : public OutsideChangesRoadTest,
                                    public ::testing::WithParamInterface<FileStopsBeingAFileCase>
{
protected:
    void makeTheSwap()
    {
        const QString path = root + u'/' + kMain;
        switch (GetParam().swap) {
        case Swap::Link:
            ASSERT_TRUE(QFile::remove(path));
            putLink(u"../pubspec.yaml"_s, root, kMain);
            break;
        case Swap::Folder:
            ASSERT_TRUE(QFile::remove(path));
            putFile(root, kMain + u"/inside.txt"_s, "made by a tool\n");
            break;
        case Swap::Removed:
            ASSERT_TRUE(QFile::remove(path));
            break;
        case Swap::Unreadable:
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
            break;
        }
    }
};

// The open file, typed into, stops being a file the editor can have on disk: the editor stays on
// it, says why and takes no more keys; nothing typed afterwards reaches another file, on disk, in
// memory or at the service.
TEST_P(OpenFileStopsBeingAFileTest, TheEditorStaysOnItAndKeysGoNowhereElse)
{
    if (GetParam().swap == Swap::Unreadable && !WithoutReadAll::runsHere())
        return;
    typeOnTheCaretsLine(u" // mine"_s);
    const QString typed = files().selectedContent();
    waitForTheService({{kMain, typed}});

    makeTheSwap();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([this] { return files().selectedAccess() == GetParam().access; }))
        << "access " << int(files().selectedAccess()) << ", selected " << files().selectedPath().toStdString();
    typeIntoWindow(*view->windowHandle(), u"\ttyped after;\n"_s);
    QTest::keyClicks(&editor(), u"typed after"_s);

    EXPECT_EQ(files().selectedPath(), kMain);
    EXPECT_TRUE(editor().isReadOnly());
    EXPECT_TRUE(notice().isVisible());
    EXPECT_TRUE(notice().text().contains(QString::fromUtf8(GetParam().notice))) << notice().text().toStdString();
    for (const WorkspaceFileItem &file : files().files()) {
        EXPECT_FALSE(file.content().contains(u"typed after"_s)) << file.path().toStdString();
    }
    expectWhole({{kTheme, kThemeText}, {u"pubspec.yaml"_s, u"name: app\n"_s}}, "after the open file stopped being one");
    for (const standin::StoredFile &file : cloudFiles()) {
        EXPECT_FALSE(file.content.contains(u"typed after"_s)) << file.path.toStdString();
    }
    if (GetParam().swap == Swap::Removed) {
        EXPECT_FALSE(QFile::exists(root + u'/' + kMain)) << "no key wrote the file again";
    }
}

using Access = FilesStore::SelectedAccess;

INSTANTIATE_TEST_SUITE_P(
    OutsideChangesRoad, OpenFileStopsBeingAFileTest,
    ::testing::Values(FileStopsBeingAFileCase{"link", Swap::Link, Access::ReplacedByLink, "a link now stands"},
                      FileStopsBeingAFileCase{"folder", Swap::Folder, Access::ReplacedByFolder, "a folder now stands"},
                      FileStopsBeingAFileCase{"removed", Swap::Removed, Access::Removed, "no longer on disk"},
                      FileStopsBeingAFileCase{"unreadable", Swap::Unreadable, Access::Unreadable, "cannot be read"}),
    CaseName());

} // namespace
