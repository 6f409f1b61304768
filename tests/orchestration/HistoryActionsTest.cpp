#include "WorkspaceActionsTest.h"

#include "support/TestCases.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StoredFile;

namespace {

class HistoryActionsTest : public WorkspaceActionsTest
{
protected:
    void SetUp() override
    {
        WorkspaceActionsTest::SetUp();
        open();
        // The service's snapshot of the project as it was, taken before this test's edits.
        snapshotId = standIn().state().takeSnapshot(u"p1"_s, u"Before the edit"_s, cloudFiles()).id;
        // Loaded only after the snapshot was put in place, so the app's list already holds it when
        // a test begins.
        awaitTask(history().load());
        sheets().setShown(WorkspaceSheet::History, true);
        // Opening the project and loading the list make requests of their own. They are dropped so
        // that a count such as no pull after a refusal speaks of the test's steps alone.
        standIn().clearRequests();
    }

    // The requests that reached the stand-in, by kind, in order; an upload that carries the text
    // is "edit upload".
    QStringList requestKinds(const QString &edit)
    {
        QStringList kinds;
        for (const standin::RecordedRequest &request : standIn().requests()) {
            // The edit is looked for in the raw JSON body, so it must hold nothing JSON escapes,
            // such as a quote or a line break; "unsaved()" is fine.
            if (request.method == "PUT")
                kinds.append(request.body.contains(edit.toUtf8()) ? u"edit upload"_s : u"upload"_s);
            else if (request.action == u"revert"_s)
                kinds.append(u"revert"_s);
            else if (request.method == "GET" && request.path == u"/api/workspace/files"_s)
                kinds.append(u"pull"_s);
        }
        return kinds;
    }

    QString snapshotId;
};

// The edit is saved first, so the service holds the edited text and only the snapshot still has
// "void main() {}". Finding that text in the editor at the end therefore proves that the restored
// files came back with the pull.
TEST_F(HistoryActionsTest, ASuccessfulRevertPullsThenShowsTheEditorThenSaysSoThenCloses)
{
    files().setSelectedPath(u"lib/main.dart"_s);
    files().updateSelected(u"void main() { edited(); }"_s);
    state().setEditorText(u"void main() { edited(); }"_s);
    awaitTask(files().save());
    standIn().clearRequests();

    // One list takes the events of four objects, which makes their order comparable. The listeners
    // are connected after the edit and its save, so those leave no entries.
    QStringList order;
    QObject::connect(&standIn(), &standin::StandInService::requestRecorded, &standIn(),
                     [&order](const standin::RecordedRequest &request) {
                         if (request.method == "GET" && request.path == u"/api/workspace/files"_s)
                             order.append(u"pull"_s);
                     });
    QObject::connect(&state(), &WorkspaceState::editorTextChanged, &state(), [&order] { order.append(u"editor"_s); });
    QObject::connect(&chat(), &ChatStore::lineAppended, &chat(), [&order] { order.append(u"chat line"_s); });
    // The signal tells of whichever sheet changed and also of openings, hence the test for this
    // sheet being hidden now.
    QObject::connect(&sheets(), &WorkspaceSheets::shownChanged, &sheets(), [&order, this](WorkspaceSheet sheet) {
        if (sheet == WorkspaceSheet::History && !sheets().isShown(sheet))
            order.append(u"close"_s);
    });

    awaitTask(orchestrator().revertToSnapshot(snapshotId, u"Before the edit"_s));
    // Only neighbours are merged: pull, editor, editor, chat line becomes pull, editor, chat line.
    // A step that came back later, such as a second editor change after the chat line, would stay
    // and fail the comparison.
    order.erase(std::unique(order.begin(), order.end()), order.end());
    EXPECT_EQ(order, (QStringList{u"pull"_s, u"editor"_s, u"chat line"_s, u"close"_s}));
    EXPECT_EQ(state().editorText(), u"void main() {}"_s);
    EXPECT_TRUE(state().layout().showEditor());
    EXPECT_EQ(chat().lines().constLast().text, u"Reverted project to “Before the edit” (local + cloud)."_s);
    EXPECT_EQ(chat().lines().constLast().role, ChatLine::assistantRole);
    EXPECT_EQ(count({"POST", u"/api/workspace/chat"_s, u"append"_s}), 0) << "the line stays in memory";
    // The snapshot taken of the edited files before the revert, and the one reverted to.
    EXPECT_EQ(history().status(), u"2 snapshot(s)"_s);
}

TEST_F(HistoryActionsTest, ARefusedRevertKeepsTheSheetOpenAndTheChatAndFilesAsTheyWere)
{
    const qsizetype lines = chat().lines().size();
    awaitTask(orchestrator().revertToSnapshot(u"snap-gone"_s, u"Gone"_s));
    EXPECT_TRUE(sheets().isShown(WorkspaceSheet::History));
    EXPECT_EQ(history().status(), u"Snapshot not found"_s);
    EXPECT_EQ(chat().lines().size(), lines);
    EXPECT_EQ(count(kDownload), 0) << "no pull after a refusal";
}

TEST_F(HistoryActionsTest, ARevertThatSucceedsAfterTheSheetClosedStillReloadsAndSaysSo)
{
    holdNext(kRevert, ScriptedReply::json(200, {{u"ok"_s, true}}));
    auto revert = orchestrator().revertToSnapshot(snapshotId, u"Before the edit"_s);
    // Without this wait the sheet could close before the revert reached the service, and the test
    // would not cover a success that arrives afterwards.
    waitForHeldReply();
    EXPECT_TRUE(history().isBusy());
    sheets().setShown(WorkspaceSheet::History, false);
    standIn().releaseHeld();
    awaitTask(std::move(revert));
    EXPECT_EQ(count(kDownload), 1);
    EXPECT_EQ(chat().lines().constLast().text, u"Reverted project to “Before the edit” (local + cloud)."_s);
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::History));
}

// An edit the autosave still holds goes before the revert, never after it: sent later, it would
// overwrite the restored files on the service and come back with the pull.
TEST_F(HistoryActionsTest, ARevertSendsAPendingAutosaveFirstAndNothingAfter)
{
    // Short enough that an autosave left running would show itself below: the 300 ms wait spans
    // seven delays of 40 ms.
    files().setAutosaveDelay(40ms);
    files().setSelectedPath(u"lib/main.dart"_s);
    files().updateSelected(u"void main() { unsaved(); }"_s);
    ASSERT_TRUE(files().isDirty());

    const QString edit = u"unsaved()"_s;
    awaitTask(orchestrator().revertToSnapshot(snapshotId, u"Before the edit"_s));
    // The first three requests must match exactly. The edit's upload is then at index 0, so the
    // check below, which looks for a last index above 0, finds only a second upload of the same
    // edit.
    ASSERT_EQ(requestKinds(edit).mid(0, 3), (QStringList{u"edit upload"_s, u"revert"_s, u"pull"_s}));
    // A pending autosave would have gone within a few of its delays.
    EXPECT_FALSE(waitUntil([&] { return requestKinds(edit).lastIndexOf(u"edit upload"_s) > 0; }, 300ms))
        << requestKinds(edit).join(u", "_s).toStdString();
    EXPECT_EQ(cloudFiles(),
              (QList<StoredFile>{{u"lib/main.dart"_s, u"void main() {}"_s}, {u"pubspec.yaml"_s, u"name: app"_s}}));
    EXPECT_EQ(state().editorText(), u"void main() {}"_s);
    EXPECT_FALSE(files().isDirty());
}

TEST_F(HistoryActionsTest, SavingASnapshotSendsEveryFileAsAManualSnapshot)
{
    awaitTask(orchestrator().saveSnapshotNow());
    const QList<standin::RecordedRequest> sent = requestsOf(kSnapshot);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.constFirst().json.value("label"_L1).toString(), u"Manual snapshot"_s);
    EXPECT_EQ(sentPaths(sent.constFirst()), (QStringList{u"lib/main.dart"_s, u"pubspec.yaml"_s}));
    EXPECT_EQ(history().snapshots().constFirst().label, u"Manual snapshot"_s);
    EXPECT_EQ(history().status(), u"Saved: Manual snapshot"_s);
    EXPECT_TRUE(sheets().isShown(WorkspaceSheet::History));

    // Saving updated the list without asking for it, so the single history request counted here is
    // the refresh's own. The two snapshots are the one from SetUp and the manual one.
    awaitTask(orchestrator().refreshHistory());
    EXPECT_EQ(count(kHistory), 1);
    EXPECT_EQ(history().status(), u"2 snapshot(s)"_s);
}

// The picker's trees, as their runs begin: each tells the chat, the picker already closed.
class FrameworkPickerActionTest : public WorkspaceActionsTest
{
protected:
    QStringList started() const { return m_started; }

    void SetUp() override
    {
        WorkspaceActionsTest::SetUp();
        QObject::connect(&chat(), &ChatStore::activitiesChanged, &chat(), [this] {
            const QString text = chat().activities().isEmpty() ? QString() : chat().activities().constLast().text;
            // The activities can change many times during one build, so a text is noted once, at
            // its first sight, and activities that do not begin with "Local " are passed over.
            if (!text.startsWith(u"Local "_s) || m_started.contains(text))
                return;
            // Checked inside the listener because the order matters: after the action has
            // returned, a picker closed too late would look the same.
            EXPECT_FALSE(sheets().isShown(WorkspaceSheet::FrameworkPicker)) << "closed first";
            m_started.append(text);
        });
        sheets().setFrameworkPickerTargets({FrameworkKind::Flutter, FrameworkKind::NextJs});
        sheets().setShown(WorkspaceSheet::FrameworkPicker, true);
    }

private:
    QStringList m_started;
};

TEST_F(FrameworkPickerActionTest, BuildSelectedBuildsTheTicksInThePickersOrder)
{
    sheets().setPickerSelected({FrameworkKind::NextJs});
    sheets().setPickerSelected({FrameworkKind::NextJs, FrameworkKind::Flutter});
    // Nothing is awaited here, so the first build must be announced before this call returns, and
    // the second must not be.
    orchestrator().buildSelectedFrameworks();
    // The Flutter tree goes first although Next.js was ticked first; Next.js follows once it ends.
    EXPECT_EQ(started(), QStringList{u"Local Flutter — isolated tree"_s});
    EXPECT_EQ(state().layout().bottomTab(), BottomTab::Output);
    EXPECT_EQ(sheets().frameworkPickerTargets().size(), 2) << "the offer stays for the next opening";
}

TEST_F(FrameworkPickerActionTest, TicksOutsideTheOfferCloseThePickerAndStartNothing)
{
    // The offer is Flutter and Next.js, so no tick is left to build.
    sheets().setPickerSelected({FrameworkKind::Android});
    orchestrator().buildSelectedFrameworks();
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::FrameworkPicker));
    // A start could still come through the event loop after the call, so its absence is watched
    // for a while.
    EXPECT_FALSE(waitUntil([this] { return !started().isEmpty(); }, 200ms));
    EXPECT_NE(state().layout().bottomTab(), BottomTab::Output);
}

} // namespace
