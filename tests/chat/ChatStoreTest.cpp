/*
 * Checks the chat store's own state without sending a prompt: the draft, the lines, the activity
 * feed, and the phase and reasoning text derived from build statuses. The tests call the store
 * directly and count its signals with QSignalSpy, since a change must be announced once and a call
 * that changes nothing must stay silent. Build statuses enter through observeBuildStatus, which
 * sets the phase, posts it to the feed, and may add an issue list or replace the reasoning. The
 * last test covers the store's lifetime inside a workspace.
 */
#include "ChatTestSupport.h"

#include "service/APIClient.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/orchestration/Workspace.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Gives each test its own store, because GoogleTest constructs a new fixture object per test. The
// two helpers flatten the feed into lists, so that one comparison covers the number, order and
// content of its entries.
class ChatStoreTest : public ::testing::Test
{
protected:
    QStringList activityTexts() const
    {
        QStringList texts;
        for (const ChatActivity &activity : store.activities())
            texts.append(activity.text);
        return texts;
    }

    QStringList activityKinds() const
    {
        QStringList kinds;
        for (const ChatActivity &activity : store.activities())
            kinds.append(activity.kind);
        return kinds;
    }

    ChatStore store{u"p1"_s, APIClient::shared()};
};

TEST_F(ChatStoreTest, ANewStoreIsEmptyAndIdle)
{
    EXPECT_EQ(store.projectId(), u"p1"_s);
    EXPECT_TRUE(store.lines().isEmpty());
    EXPECT_TRUE(store.draft().isEmpty());
    EXPECT_FALSE(store.isBusy());
    EXPECT_TRUE(store.status().isEmpty());
    EXPECT_TRUE(store.agentName().isEmpty());
    EXPECT_TRUE(store.lastModel().isEmpty());
    EXPECT_TRUE(store.phase().isEmpty());
    EXPECT_TRUE(store.thinking().isEmpty());
    EXPECT_TRUE(store.activities().isEmpty());
    EXPECT_EQ(store.pendingPlan(), std::nullopt);
    EXPECT_TRUE(store.planAnswers().isEmpty());
    EXPECT_FALSE(store.isAwaitingPlanApproval());
    EXPECT_TRUE(store.lastChangedPaths().isEmpty());
    EXPECT_FALSE(store.isStopped());
}

TEST_F(ChatStoreTest, TheDraftAnnouncesOnlyChanges)
{
    QSignalSpy changed(&store, &ChatStore::draftChanged);
    store.setDraft(u"make a todo app"_s);
    // Setting the same text again must not emit draftChanged, so the count below stays at 1.
    store.setDraft(u"make a todo app"_s);
    EXPECT_EQ(store.draft(), u"make a todo app"_s);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ChatStoreTest, LinesAreAppendedChangedInPlaceAndReplaced)
{
    QSignalSpy appended(&store, &ChatStore::lineAppended);
    QSignalSpy updated(&store, &ChatStore::lineUpdated);
    QSignalSpy reset(&store, &ChatStore::linesReset);

    const ChatLine prompt = ChatLine::make(u"user"_s, u"Hi"_s);
    const ChatLine answer = ChatLine::make(u"assistant"_s, u"Hel"_s, {}, {}, 0, true);
    store.appendLine(prompt);
    store.appendLine(answer);
    ASSERT_EQ(appended.count(), 2);
    // The signal carries the index of the new line, which is 1 for the second one.
    EXPECT_EQ(appended.at(1).at(0).value<qsizetype>(), 1);

    // The id and the role of a line never change.
    EXPECT_TRUE(store.updateLine(answer.id, [](ChatLine &line) {
        line.text += u"lo"_s;
        line.isStreaming = false;
        line.id = u"other"_s;
        line.role = u"user"_s;
    }));
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0).at(0).value<qsizetype>(), 1);
    EXPECT_EQ(store.lines().at(1), (ChatLine{answer.id, u"assistant"_s, u"Hello"_s}));
    EXPECT_EQ(store.lines().at(0), prompt);

    // An unknown id makes updateLine return false, and no lineUpdated follows.
    EXPECT_FALSE(store.updateLine(u"missing"_s, [](ChatLine &line) { line.text.clear(); }));
    EXPECT_EQ(updated.count(), 1);

    store.replaceLines({prompt});
    EXPECT_EQ(store.lines(), QList<ChatLine>{prompt});
    EXPECT_EQ(reset.count(), 1);
}

TEST_F(ChatStoreTest, AnActivityIsTrimmedAndARepeatOfTheLastTextIsDropped)
{
    QSignalSpy changed(&store, &ChatStore::activitiesChanged);
    store.pushActivity(u"   Connecting to agents…\n"_s, u"status"_s);
    // Trimming comes before the comparison, so this equals the entry above. The kind plays no part
    // in it: the repeat is dropped although it says "build", and the first entry keeps "status".
    store.pushActivity(u"Connecting to agents…"_s, u"build"_s);
    EXPECT_EQ(activityTexts(), QStringList{u"Connecting to agents…"_s});
    EXPECT_EQ(activityKinds(), QStringList{u"status"_s});
    EXPECT_EQ(changed.count(), 1);

    store.pushActivity(u"B"_s, u"file"_s);
    // Only the last entry counts as a repeat. With "B" in between, the same text is accepted
    // again.
    store.pushActivity(u"Connecting to agents…"_s, u"status"_s);
    EXPECT_EQ(activityTexts(), (QStringList{u"Connecting to agents…"_s, u"B"_s, u"Connecting to agents…"_s}));
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(ChatStoreTest, ABlankActivityIsDropped)
{
    store.pushActivity(u" \n\t "_s, u"status"_s);
    store.pushActivity(QString(), u"status"_s);
    EXPECT_TRUE(store.activities().isEmpty());
}

TEST_F(ChatStoreTest, TheFeedDropsTo60OnThe81stEntryAndGrowsAgain)
{
    for (int i = 1; i <= 80; ++i)
        store.pushActivity(u"step %1"_s.arg(i), u"status"_s);
    EXPECT_EQ(store.activities().size(), 80);

    // The feed is cut in one go rather than by one entry at a time: of 81 entries the newest 60
    // stay, so the oldest is step 81 - 60 + 1 = 22.
    store.pushActivity(u"step 81"_s, u"status"_s);
    ASSERT_EQ(store.activities().size(), 60);
    EXPECT_EQ(store.activities().constFirst().text, u"step 22"_s);
    EXPECT_EQ(store.activities().constLast().text, u"step 81"_s);

    // Twenty more entries bring the feed back to 80, which is still allowed, so step 22 remains
    // the oldest.
    for (int i = 82; i <= 101; ++i)
        store.pushActivity(u"step %1"_s.arg(i), u"status"_s);
    ASSERT_EQ(store.activities().size(), 80);
    EXPECT_EQ(store.activities().constFirst().text, u"step 22"_s);
}

// One build status with its attempt counters, and the exact phase text it must produce. The name
// labels the case in the test output.
struct PhaseCase {
    std::string name;
    QString status;
    int attempt;
    int maxAttempts;
    QString phase;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const PhaseCase &c, std::ostream *out)
{
    *out << c.name;
}

// Combines the store fixture with the parameter interface, so the parameterized test can use the
// same store and feed helpers as the plain ones.
class BuildPhaseTest : public ChatStoreTest, public ::testing::WithParamInterface<PhaseCase>
{
};

TEST_P(BuildPhaseTest, SetsThePhaseAndPostsItAsABuildActivity)
{
    const PhaseCase &c = GetParam();
    store.observeBuildStatus(c.status, std::nullopt, {}, c.attempt, c.maxAttempts);
    EXPECT_EQ(store.phase(), c.phase);
    EXPECT_EQ(activityTexts(), QStringList{c.phase});
    EXPECT_EQ(activityKinds(), QStringList{u"build"_s});
}

// The attempt suffix belongs to running and fixing only, and needs a maximum above zero: 2 of 12
// gives "2/12", while a maximum of 0 or -1 leaves it out. A word outside the known statuses is
// shown as it came, and since case matters, "Running" is such a word.
const PhaseCase kPhaseCases[] = {
    {"queued", u"queued"_s, 0, 0, u"Build queued…"_s},
    {"running without attempts", u"running"_s, 0, 0, u"Building… streaming full logs"_s},
    {"running attempt 2 of 12", u"running"_s, 2, 12, u"Building… streaming full logs · 2/12"_s},
    {"fixing attempt 0 counts as 1", u"fixing"_s, 0, 3, u"Qel fixing build issues from logs · 1/3"_s},
    {"fixing attempt 2 of 3", u"fixing"_s, 2, 3, u"Qel fixing build issues from logs · 2/3"_s},
    {"fixing with a negative maximum", u"fixing"_s, 2, -1, u"Qel fixing build issues from logs"_s},
    {"success carries no attempts", u"success"_s, 2, 3, u"Build succeeded ✓"_s},
    {"failed", u"failed"_s, 1, 3, u"Build failed — issues available in Output / Issues"_s},
    {"cancelled", u"cancelled"_s, 0, 0, u"Build cancelled"_s},
    {"another word", u"building"_s, 1, 3, u"Build · building"_s},
    {"statuses are compared exactly", u"Running"_s, 1, 3, u"Build · Running"_s},
};

INSTANTIATE_TEST_SUITE_P(Statuses, BuildPhaseTest, ::testing::ValuesIn(kPhaseCases), CaseName());

TEST_F(ChatStoreTest, AFailedBuildListsItsFirst15ErrorsEachCutTo240Characters)
{
    QStringList errors;
    for (int i = 1; i <= 20; ++i)
        errors.append(u"error %1"_s.arg(i));
    // Index 2 is the third error, so its shortened text is expected behind the number 3 below.
    errors[2] = QString(300, u'x');
    store.observeBuildStatus(u"failed"_s, std::nullopt, errors);

    // The phase is posted first, and all the errors share a single second entry of kind "fix".
    ASSERT_EQ(store.activities().size(), 2);
    const ChatActivity &issues = store.activities().at(1);
    EXPECT_EQ(issues.kind, u"fix"_s);
    const QStringList lines = issues.text.split(u'\n');
    // One heading and 15 numbered errors make 16 lines; errors 16 to 20 are left out.
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines.at(0), u"Issues:"_s);
    EXPECT_EQ(lines.at(1), u"1. error 1"_s);
    EXPECT_EQ(lines.at(3), u"3. "_s + QString(240, u'x'));
    EXPECT_EQ(lines.at(15), u"15. error 15"_s);
}

TEST_F(ChatStoreTest, AFixingBuildListsItsErrorsToo)
{
    store.observeBuildStatus(u"fixing"_s, std::nullopt, {u"lib/main.dart:3: missing ;"_s});
    EXPECT_EQ(activityTexts(),
              (QStringList{u"Qel fixing build issues from logs"_s, u"Issues:\n1. lib/main.dart:3: missing ;"_s}));
}

TEST_F(ChatStoreTest, ASucceededBuildListsNoErrorsAndKeepsTheReasoning)
{
    store.observeBuildStatus(u"running"_s, u"compiling"_s);
    ASSERT_EQ(store.thinking(), u"compiling"_s);
    // Both the log tail and the errors passed with a success are ignored: the reasoning stays at
    // "compiling", and no "fix" entry joins the two phases.
    store.observeBuildStatus(u"success"_s, u"done\nall good"_s, {u"stale error"_s});
    EXPECT_EQ(store.thinking(), u"compiling"_s);
    EXPECT_EQ(activityKinds(), (QStringList{u"build"_s, u"build"_s}));
}

TEST_F(ChatStoreTest, TheReasoningBecomesTheLast2000CharactersOfTheLogTail)
{
    // The last 2000 of these 5000 characters are exactly the run of b, so a cut from the wrong end
    // or at the wrong length would show.
    const QString tail = QString(3000, u'a') + QString(2000, u'b');
    store.observeBuildStatus(u"running"_s, tail);
    EXPECT_EQ(store.thinking(), QString(2000, u'b'));

    // An empty tail and an absent one both leave the earlier reasoning in place; only a tail with
    // text replaces it.
    store.observeBuildStatus(u"failed"_s, u""_s);
    EXPECT_EQ(store.thinking(), QString(2000, u'b'));
    store.observeBuildStatus(u"fixing"_s, std::nullopt);
    EXPECT_EQ(store.thinking(), QString(2000, u'b'));
    store.observeBuildStatus(u"fixing"_s, u"short"_s);
    EXPECT_EQ(store.thinking(), u"short"_s);
}

TEST_F(ChatStoreTest, ARepeatedStatusSetsThePhaseAgainButAddsOneEntry)
{
    store.observeBuildStatus(u"queued"_s, std::nullopt);
    store.observeBuildStatus(u"queued"_s, std::nullopt);
    EXPECT_EQ(store.phase(), u"Build queued…"_s);
    EXPECT_EQ(activityTexts(), QStringList{u"Build queued…"_s});
}

TEST_F(ChatStoreTest, AnEmptyStatusChangesNothing)
{
    QSignalSpy phase(&store, &ChatStore::phaseChanged);
    QSignalSpy thinking(&store, &ChatStore::thinkingChanged);
    // Without a status the whole report is dropped, including the log and the error that would
    // otherwise have been shown.
    store.observeBuildStatus(QString(), u"log"_s, {u"error"_s}, 1, 3);
    EXPECT_TRUE(store.phase().isEmpty());
    EXPECT_TRUE(store.activities().isEmpty());
    EXPECT_EQ(phase.count(), 0);
    EXPECT_EQ(thinking.count(), 0);
}

TEST_F(ChatStoreTest, NarrationNeverTouchesBusy)
{
    QSignalSpy busy(&store, &ChatStore::busyChanged);
    // Even running and fixing leave the busy flag alone: a build being narrated is not a chat
    // request in progress.
    for (const QString &status : {u"queued"_s, u"running"_s, u"fixing"_s, u"failed"_s, u"success"_s, u"cancelled"_s})
        store.observeBuildStatus(status, u"log"_s, {u"error"_s}, 1, 3);
    EXPECT_FALSE(store.isBusy());
    EXPECT_EQ(busy.count(), 0);
}

TEST(ChatStoreOwnerTest, AProjectsWorkspaceOwnsItsChatStore)
{
    // Declared before the workspace that receives it by reference, so it is destroyed after it.
    DetachedUploads uploads(APIClient::shared());
    auto workspace = std::make_unique<Workspace>(ProjectItem(u"p1"_s, u"Shop"_s, u"flutter"_s, QString()),
                                                 APIClient::shared(), uploads);
    // A QPointer turns null when its QObject is destroyed, so the test can check the store's end
    // without touching a dangling pointer.
    const QPointer<ChatStore> chat = &workspace->chat();
    EXPECT_EQ(chat->projectId(), u"p1"_s);
    EXPECT_TRUE(chat->lines().isEmpty());
    workspace.reset();
    EXPECT_TRUE(chat.isNull());
}

} // namespace
