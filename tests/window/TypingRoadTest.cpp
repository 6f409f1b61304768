/*
 * Plays a scripted agent reply into an open workspace window and checks which file the editor
 * shows afterwards, depending on whether the user is typing. SetUp opens README.md, puts the
 * keyboard in the editor and queues one event stream. A test then starts the request with
 * sendPrompt(), polls repliedFilesIn() while the event loop runs, and compares the editor, the
 * files store, the explorer marks and the service. The request outlives that polling, so each test
 * keeps its task and awaits it near the end.
 */
#include "EditorRoadTest.h"

#include "common/ToolPathsTesting.h"
#include "service/ServicePaths.h"
#include "support/TestCases.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/FileTreeModel.h"
#include "workspace/files/FileTreeOutline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StreamEvent;

namespace {

const standin::RouteKey kCompile{"POST", QString(ServicePaths::compile)};
const QString kReadme = u"README.md"_s;
const QString kMain = u"lib/main.dart"_s;
const QString kHomePage = u"lib/home_page.dart"_s;
const QString kReadmeText = u"# Habits\n"_s;
const QString kAgentsMain = u"import 'home_page.dart';\n\nvoid main() => runApp(const HomePage());\n"_s;
const QString kAgentsHomePage = u"class HomePage {}\n"_s;

// One server-sent event: a "data: " line closed by a blank line. The JSON has to be compact,
// because the line breaks of the indented form would split the data line.
StreamEvent eventOf(const QJsonObject &event, std::chrono::milliseconds delay)
{
    return {"data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n", delay};
}

QJsonObject fileRecord(const QString &path, const QString &content)
{
    return {{u"path"_s, path}, {u"content"_s, content}};
}

// A reply whose two files land one after another, a moment apart, then the end with both.
ScriptedReply replyWritingTwoFiles()
{
    // The same records go into the single file events and into the closing one, so both carry
    // equal contents. main.dart comes first, which is why the not-typing test expects it on screen
    // at the end.
    const QJsonArray both{fileRecord(kMain, kAgentsMain), fileRecord(kHomePage, kAgentsHomePage)};
    return ScriptedReply::events({
        eventOf({{u"type"_s, u"status"_s}, {u"message"_s, u"Writing the app…"_s}}, 0ms),
        eventOf({{u"type"_s, u"file"_s}, {u"file"_s, both.at(0)}, {u"index"_s, 0}, {u"total"_s, 2}}, 150ms),
        eventOf({{u"type"_s, u"file"_s}, {u"file"_s, both.at(1)}, {u"index"_s, 1}, {u"total"_s, 2}}, 150ms),
        eventOf({{u"type"_s, u"done"_s}, {u"explanation"_s, u"Added a home page."_s}, {u"files"_s, both}}, 150ms),
    });
}

// The user is in README.md, the keyboard in the editor, when the agents write two Dart files;
// the build the reply asks for runs with the fake tools.
class TypingRoadTest : public EditorRoadTest
{
public:
    using EditorRoadTest::editor;
    using EditorRoadTest::files;
    using WorkspaceViewTest::view;

protected:
    void SetUp() override
    {
        EditorRoadTest::SetUp();
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        // Set before reopen(), so that the reopened workspace has a README.md to select.
        setCloudFiles({{kReadme, kReadmeText}, {kMain, u"void main() {}\n"_s}, {u"pubspec.yaml"_s, u"name: app\n"_s}});
        reopen();
        workspace->deviceStore().setMode(u"analyze"_s);
        selectInExplorer(kReadme);
        focusEditor();
        // Ctrl+End puts the cursor behind the trailing line break of the text, so typed letters
        // are appended and the expected content is simply kReadmeText + typed.
        QTest::keyClick(&editor(), Qt::Key_End, Qt::ControlModifier);
        // One reply is queued, enough for one prompt per test.
        standIn().enqueue(kCompile, replyWritingTwoFiles());
    }

    // Reverse of SetUp: the base fixture is taken down while the fake tools folder is still set,
    // and the setting is dropped last.
    void TearDown() override
    {
        EditorRoadTest::TearDown();
        ToolPaths::Testing::reset();
    }

    // Not a coroutine itself: it hands on the orchestrator's task, which the caller has to keep
    // and await.
    QCoro::Task<> sendPrompt()
    {
        workspace->chat().setDraft(u"add a home page"_s);
        return workspace->orchestrator().sendChat();
    }

    // Looks for an item equal in path and content to the second file of the reply. The busy check
    // adds that the chat has finished too, so a file that landed midway does not count as the end.
    bool repliedFilesIn() const
    {
        const qsizetype home = files().files().indexOf(WorkspaceFileItem(kHomePage, kAgentsHomePage));
        return home >= 0 && !workspace->chat().isBusy();
    }

    bool markedInExplorer(const QString &path) const
    {
        // The cast is unchecked, so it relies on the outline's model being the FileTreeModel
        // itself and not a proxy over it. An invalid index gives an empty variant, which reads as
        // not marked.
        const FileTreeModel &model = *static_cast<FileTreeModel *>(explorer().outline().model());
        return model.indexOfPath(path).data(FileTreeModel::NewFromAgentsRole).toBool();
    }
};

} // namespace

// One key every few milliseconds from before the prompt until the reply's files are in: each
// reaches README.md, where it was typed, on disk and at the service; the editor never leaves it,
// and the agents' files wait marked in the explorer until they are opened.
TEST_F(TypingRoadTest, KeysTypedWhileAReplysFilesLandAllReachTheFileTheyWereTypedInto)
{
    // Created after SetUp has selected README.md, so that selection is not counted.
    QSignalSpy switched(&files(), &FilesStore::selectedPathChanged);
    QString typed;
    QTimer typist;
    typist.setInterval(8ms);
    QObject::connect(&typist, &QTimer::timeout, &editor(), [&] {
        // The letters run from a to z and start again: key 0 is 'a', key 25 is 'z', key 26 is 'a'.
        // Neighbours differ, so a lost or swapped key shows in the final comparison.
        const QChar key(char16_t(u'a' + typed.size() % 26));
        QTest::keyClick(&editor(), key.toLatin1());
        typed += key;
    });
    typist.start();
    QCoro::Task<> request = sendPrompt();
    ASSERT_TRUE(waitUntil([this] { return repliedFilesIn(); }, 30s));
    // Stopped before the comparisons, as a later key would change the editor after the expected
    // text was taken.
    typist.stop();
    // More than 20 keys at 8 ms take at least 168 ms, longer than one 150 ms step of the reply, so
    // typing overlapped the stream.
    ASSERT_GT(typed.size(), 20) << "typing went on while the files landed";

    EXPECT_EQ(switched.count(), 0) << "the editor changed file under the typing user";
    EXPECT_EQ(files().selectedPath(), kReadme);
    EXPECT_EQ(editor().toPlainText(), kReadmeText + typed);
    const QHash<QString, QString> expected{
        {kReadme, kReadmeText + typed}, {kMain, kAgentsMain}, {kHomePage, kAgentsHomePage}};
    waitForTheService(expected);
    expectWhole(expected, "after the reply");
    EXPECT_EQ(files().newFromAgents(), (QSet<QString>{kMain, kHomePage}));
    EXPECT_TRUE(markedInExplorer(kHomePage));
    EXPECT_TRUE(markedInExplorer(kMain));
    EXPECT_FALSE(markedInExplorer(kReadme));

    // The files being in does not mean that the request has ended; its task is awaited before the
    // fixture goes away.
    awaitTask(std::move(request), 2min);
    // Opening a marked file removes its own mark and leaves the other one.
    selectInExplorer(kHomePage);
    EXPECT_EQ(editor().toPlainText(), kAgentsHomePage);
    EXPECT_FALSE(markedInExplorer(kHomePage));
    EXPECT_TRUE(markedInExplorer(kMain));
}

// Without a user typing there (the editor without the keyboard, or no key for the pause), the
// agents' files open in the editor one after another, as they always did.
struct NotTyping {
    std::string name;
    // Turns the typing user into one who is not typing. It runs outside the fixture class, which
    // is why TypingRoadTest makes editor(), files() and view public.
    std::function<void(TypingRoadTest &)> leave;
};

class NotTypingRoadTest : public TypingRoadTest, public ::testing::WithParamInterface<NotTyping>
{
};

TEST_P(NotTypingRoadTest, TheAgentsFilesOpenInTheEditor)
{
    // Typed first, so each case starts from a user who has just used the editor. The last check of
    // the test looks for these letters.
    QTest::keyClicks(&editor(), u"typed"_s);
    GetParam().leave(*this);
    QSignalSpy opened(&files(), &FilesStore::selectedPathChanged);
    QCoro::Task<> request = sendPrompt();
    ASSERT_TRUE(waitUntil([this] { return repliedFilesIn(); }, 30s));
    // Going from README.md to main.dart, to home_page.dart and back to main.dart would be three
    // changes; two are required here.
    EXPECT_GE(opened.count(), 2) << "each file opened as it landed";
    EXPECT_EQ(files().selectedPath(), kMain) << "the reply's first file is shown at its end";
    EXPECT_EQ(editor().toPlainText(), kAgentsMain);
    // Files that were opened as they landed are not kept as new.
    EXPECT_TRUE(files().newFromAgents().isEmpty());
    awaitTask(std::move(request), 2min);
    // The typed text must reach the service although the editor has moved on to another file.
    waitForTheService({{kReadme, kReadmeText + u"typed"_s}});
}

// The first case moves the keyboard away. The second leaves it in the editor but sets the pause to
// 0 ms, so the last key no longer counts as ongoing typing.
INSTANTIATE_TEST_SUITE_P(
    Users, NotTypingRoadTest,
    ::testing::Values(NotTyping{"keyboard_elsewhere",
                                [](TypingRoadTest &t) {
                                    t.view->findChild<QLineEdit *>()->setFocus(Qt::MouseFocusReason);
                                    // A failed ASSERT here leaves the lambda, not the test body,
                                    // which would run on with the failure recorded.
                                    ASSERT_FALSE(t.editor().hasFocus());
                                }},
                      NotTyping{"typing_paused", [](TypingRoadTest &t) { t.files().typing().setPause(0ms); }}),
    CaseName());
