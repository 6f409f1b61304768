#include "ChatTestSupport.h"

#include "service/APIClient.h"
#include "service/AppConfigTesting.h"
#include "support/StandInFixture.h"
#include "support/TestSupport.h"
#include "workspace/chat/ChatHistory.h"
#include "workspace/chat/ChatStore.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::RouteKey;
using standin::ScriptedReply;

namespace {

const RouteKey kLoad{"GET", u"/api/workspace/chat"_s};
// Shares its path with the load and is told apart by the method and by the action, which the
// request body carries as well.
const RouteKey kAppend{"POST", u"/api/workspace/chat"_s, u"append"_s};

// The stand-in with the demo account signed in; the account owns the project "p1".
class ChatHistoryTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        const QString demo = u"demo@example.com"_s;
        standIn().state().addProject(demo, {u"p1"_s, u"Chat"_s, u"flutter"_s, QString()});
        APIClient::shared().setAccessToken(standIn().state().issueSession(demo).accessToken);
        store = std::make_unique<ChatStore>(u"p1"_s, APIClient::shared());
    }

    void TearDown() override
    {
        store.reset();
        StandInTest::TearDown();
    }

    void recordMessages(const QJsonArray &messages) { standIn().state().workspace(u"p1"_s).messages = messages; }

    QStringList texts() const
    {
        QStringList shown;
        for (const ChatLine &line : store->lines())
            shown.append(line.text);
        return shown;
    }

    std::unique_ptr<ChatStore> store;
};

// Accepts a date and time to the second that end in Z, and refuses a fraction such as .123 or an
// offset such as +02:00. Only digits are checked, so a month of 99 would pass.
bool isTimeStamp(const QString &text)
{
    static const QRegularExpression form(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s);
    return form.match(text).hasMatch();
}

// The line shown before the load is gone afterwards: a load replaces what was there when it began.
// The third message has its words under content and none under text, and still gets through.
TEST_F(ChatHistoryTest, ALoadShowsTheRecordedMessagesInOrderAndCountsThem)
{
    recordMessages(
        QJsonArray{QJsonObject{{u"id"_s, u"m1"_s}, {u"role"_s, u"user"_s}, {u"text"_s, u"Make a todo app"_s}},
                   QJsonObject{{u"id"_s, u"m2"_s}, {u"role"_s, u"assistant"_s}, {u"text"_s, u"Done."_s}},
                   QJsonObject{{u"id"_s, u"m3"_s}, {u"role"_s, u"system"_s}, {u"content"_s, u"Reset"_s}}});
    store->appendLine(ChatLine::make(u"user"_s, u"shown before the load"_s));
    awaitTask(store->loadHistory());

    EXPECT_EQ(store->lines(), (QList<ChatLine>{{u"m1"_s, u"user"_s, u"Make a todo app"_s},
                                               {u"m2"_s, u"assistant"_s, u"Done."_s},
                                               {u"m3"_s, u"system"_s, u"Reset"_s}}));
    EXPECT_EQ(store->status(), u"3 messages"_s);
    const auto sent = standIn().requests(kLoad);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.constFirst().query.queryItemValue(u"projectId"_s), u"p1"_s);
}

TEST_F(ChatHistoryTest, OneMessageIsCountedAsMessages)
{
    recordMessages(QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"text"_s, u"Hi"_s}}});
    awaitTask(store->loadHistory());
    EXPECT_EQ(store->status(), u"1 messages"_s);
}

TEST_F(ChatHistoryTest, AReplyWithoutMessagesEmptiesTheTranscript)
{
    // Four forms of nothing to show: no key, an empty list, a value that is not a list, and a list
    // whose three entries are not objects. The reply is a JSON object in each case, so it counts
    // as a load that worked and clears the lines.
    for (const char *body : {"{}", R"({"messages":[]})", R"({"messages":"none"})", R"({"messages":[1,"x",null]})"}) {
        SCOPED_TRACE(body);
        store->replaceLines({ChatLine::make(u"user"_s, u"old"_s)});
        // Pushed before the load and still there after it: a load clears lines, not activities.
        store->pushActivity(u"kept"_s, u"status"_s);
        standIn().enqueue(kLoad, ScriptedReply::raw(200, body));
        awaitTask(store->loadHistory());
        EXPECT_TRUE(store->lines().isEmpty());
        EXPECT_EQ(store->status(), QString());
        EXPECT_EQ(store->activities().size(), 1);
    }
}

// A message without a role is the assistant's; only an unknown role or no text is skipped.
TEST_F(ChatHistoryTest, OddMessagesAreSkippedAndTheRestLoad)
{
    // Eleven entries come in and seven are kept. The bare string, the tool role, the number text
    // without content and the empty text are dropped. Content stands in only when text is not a
    // string, so an empty text is not filled from it.
    standIn().enqueue(kLoad, ScriptedReply::raw(200, R"({"messages":[
        {"id":"a","role":"user","text":"first"},
        "not an object",
        {"id":"no-role","text":"who said this?"},
        {"id":"number-role","role":7,"text":"seven"},
        {"id":"empty-role","role":"","text":"blank role"},
        {"id":"tool","role":"tool","text":"unknown role"},
        {"id":"number-text","role":"assistant","text":42},
        {"id":"empty-text","role":"assistant","text":"","content":"not consulted"},
        {"id":"number-text-with-content","role":"assistant","text":42,"content":"from content"},
        {"id":"activity","role":"activity","text":"Build queued"},
        {"id":"b","role":"assistant","text":"last"}]})"));
    awaitTask(store->loadHistory());

    EXPECT_EQ(store->lines(), (QList<ChatLine>{{u"a"_s, u"user"_s, u"first"_s},
                                               {u"no-role"_s, u"assistant"_s, u"who said this?"_s},
                                               {u"number-role"_s, u"assistant"_s, u"seven"_s},
                                               {u"empty-role"_s, u"assistant"_s, u"blank role"_s},
                                               {u"number-text-with-content"_s, u"assistant"_s, u"from content"_s},
                                               {u"activity"_s, u"activity"_s, u"Build queued"_s},
                                               {u"b"_s, u"assistant"_s, u"last"_s}}));
    EXPECT_EQ(store->status(), u"7 messages"_s);
}

TEST_F(ChatHistoryTest, MissingEmptyOrRepeatedIdsGetFreshOnes)
{
    standIn().enqueue(kLoad, ScriptedReply::raw(200, R"({"messages":[
        {"role":"user","text":"no id"},
        {"id":"","role":"user","text":"empty id"},
        {"id":5,"role":"user","text":"number id"},
        {"id":"same","role":"user","text":"first"},
        {"id":"same","role":"assistant","text":"second"}]})"));
    awaitTask(store->loadHistory());

    const QList<ChatLine> &lines = store->lines();
    ASSERT_EQ(lines.size(), 5);
    // Index 3 is left out because the first message with the id "same" keeps it; the later one at
    // index 4 gets a new id. Lines are updated by id, so two with the same one could not be told
    // apart.
    for (int i : {0, 1, 2, 4})
        EXPECT_TRUE(isUpperCaseUuid(lines.at(i).id)) << lines.at(i).id.toStdString();
    EXPECT_EQ(lines.at(3).id, u"same"_s);
    QSet<QString> ids;
    for (const ChatLine &line : lines)
        ids.insert(line.id);
    EXPECT_EQ(ids.size(), 5);
    EXPECT_EQ(texts(), (QStringList{u"no id"_s, u"empty id"_s, u"number id"_s, u"first"_s, u"second"_s}));
}

// The fresh id is not written back to the service, so a message recorded without one cannot be
// recognised by id from one load to the next.
TEST_F(ChatHistoryTest, AMessageWithoutIdGetsAnotherIdOnEveryLoad)
{
    recordMessages(QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"text"_s, u"Hi"_s}}});
    awaitTask(store->loadHistory());
    const QString first = store->lines().at(0).id;
    awaitTask(store->loadHistory());
    EXPECT_NE(store->lines().at(0).id, first);
}

TEST_F(ChatHistoryTest, LinesAddedWhileTheLoadRunsFollowTheLoadedOnes)
{
    recordMessages(QJsonArray{QJsonObject{{u"id"_s, u"m1"_s}, {u"role"_s, u"user"_s}, {u"text"_s, u"earlier"_s}},
                              QJsonObject{{u"id"_s, u"m2"_s}, {u"role"_s, u"assistant"_s}, {u"text"_s, u"reply"_s}}});
    // On screen before the load starts, so it is replaced, while the two lines added during the
    // load are kept: 2 loaded plus 2 added make 4 lines.
    store->appendLine(ChatLine::make(u"assistant"_s, u"shown before the load"_s));
    standIn().enqueue(kLoad, ScriptedReply::held(ScriptedReply::json(
                                 200, {{u"messages"_s, standIn().state().workspace(u"p1"_s).messages}})));
    auto load = store->loadHistory();
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));

    const ChatLine prompt = ChatLine::make(u"user"_s, u"make it blue"_s);
    const ChatLine streaming = ChatLine::make(u"assistant"_s, u"Work"_s, {}, {}, 0, true);
    store->appendLine(prompt);
    store->appendLine(streaming);
    standIn().releaseHeld();
    awaitTask(std::move(load));

    EXPECT_EQ(texts(), (QStringList{u"earlier"_s, u"reply"_s, u"make it blue"_s, u"Work"_s}));
    EXPECT_EQ(store->lines().at(2), prompt);
    // Only the two loaded messages are counted, though four lines are shown.
    EXPECT_EQ(store->status(), u"2 messages"_s);
    // The kept streaming line can still be written by its request.
    EXPECT_TRUE(store->updateLine(streaming.id, [](ChatLine &line) { line.text += u"ing"_s; }));
    EXPECT_EQ(store->lines().at(3).text, u"Working"_s);
}

TEST_F(ChatHistoryTest, ALoadedIdThatALineAddedMeanwhileHoldsIsReplaced)
{
    const ChatLine prompt = ChatLine::make(u"user"_s, u"make it blue"_s);
    // The recorded message comes back under the id of the line added below. The local line has to
    // keep its id, since a request may still update it through that id, so the loaded one gets
    // another.
    standIn().enqueue(
        kLoad,
        ScriptedReply::held(ScriptedReply::json(
            200, {{u"messages"_s, QJsonArray{QJsonObject{
                                      {u"id"_s, prompt.id}, {u"role"_s, u"user"_s}, {u"text"_s, u"recorded"_s}}}}})));
    auto load = store->loadHistory();
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    store->appendLine(prompt);
    standIn().releaseHeld();
    awaitTask(std::move(load));

    ASSERT_EQ(store->lines().size(), 2);
    EXPECT_NE(store->lines().at(0).id, prompt.id);
    EXPECT_EQ(store->lines().at(1), prompt);
}

// Two kinds of failure keep the line: an error status, whose error text becomes the store's
// status, and a 200 reply that is a list and not an object, which gives a fixed message.
TEST_F(ChatHistoryTest, AFailedLoadKeepsTheTranscriptAndShowsTheError)
{
    const ChatLine line = ChatLine::make(u"user"_s, u"kept"_s);
    store->appendLine(line);
    standIn().enqueue(kLoad, ScriptedReply::json(500, {{u"error"_s, u"History is down"_s}}));
    awaitTask(store->loadHistory());
    EXPECT_EQ(store->lines(), QList<ChatLine>{line});
    EXPECT_EQ(store->status(), u"History is down"_s);

    standIn().enqueue(kLoad, ScriptedReply::raw(200, R"([{"role":"user","text":"a list"}])"));
    awaitTask(store->loadHistory());
    EXPECT_EQ(store->lines(), QList<ChatLine>{line});
    EXPECT_EQ(store->status(), u"Unexpected server response."_s);
}

TEST_F(ChatHistoryTest, ALoadWhileTheServiceIsUnreachableKeepsTheLinesAndSaysSo)
{
    const ChatLine line = ChatLine::make(u"user"_s, u"kept"_s);
    store->appendLine(line);
    // No reply arrives here to take a message from, so the status names the base address the
    // client tried.
    const RefusingAddress refusing;
    AppConfig::Testing::setApiBase(refusing.baseUrl());
    awaitTask(store->loadHistory());
    EXPECT_EQ(store->lines(), QList<ChatLine>{line});
    EXPECT_EQ(store->status(), u"Cannot reach "_s + refusing.baseUrl() + u". Check your network or VPN."_s);
}

// The first load takes the held reply; the second finds none queued and gets the recorded message.
// The older answer then arrives last and must change nothing. Both answers hold one message, so
// the text tells them apart and the status would not.
TEST_F(ChatHistoryTest, ANewerLoadWinsOverAnOlderOneStillRunning)
{
    standIn().enqueue(
        kLoad, ScriptedReply::held(ScriptedReply::json(
                   200, {{u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"text"_s, u"older"_s}}}}})));
    auto older = store->loadHistory();
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    recordMessages(QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"text"_s, u"newer"_s}}});
    awaitTask(store->loadHistory());
    standIn().releaseHeld();
    awaitTask(std::move(older));

    EXPECT_EQ(texts(), QStringList{u"newer"_s});
    EXPECT_EQ(store->status(), u"1 messages"_s);
}

TEST_F(ChatHistoryTest, AStoreClosedDuringALoadIsLeftAlone)
{
    standIn().enqueue(kLoad, ScriptedReply::held(ScriptedReply::json(200, {{u"messages"_s, QJsonArray{}}})));
    auto load = store->loadHistory();
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    store.reset();
    // Awaited before the held reply is released, so the task has to end because the store closed
    // and not because an answer came. Releasing first would hide a task that hangs.
    awaitTask(std::move(load));
    standIn().releaseHeld();
}

TEST_F(ChatHistoryTest, AnAppendRecordsTheMessagesInOrder)
{
    const QJsonObject prompt = ChatHistory::chatMessage(u"user"_s, u"Make a todo app\n  with tabs"_s);
    const QJsonObject answer = ChatHistory::chatMessage(u"assistant"_s, u"Done."_s);
    awaitTask(store->appendMessages({prompt, answer}));

    const auto sent = standIn().requests(kAppend);
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject &body = sent.constFirst().json;
    EXPECT_EQ(body.value("projectId"_L1).toString(), u"p1"_s);
    EXPECT_EQ(body.value("action"_L1).toString(), u"append"_s);
    EXPECT_EQ(body.value("messages"_L1).toArray(), (QJsonArray{prompt, answer}));
    EXPECT_TRUE(sent.constFirst().query.isEmpty());

    // QJsonObject lists its keys in sorted order, so this checks which four fields exist and not
    // the order they were added in.
    EXPECT_EQ(prompt.keys(), (QStringList{u"createdAt"_s, u"id"_s, u"role"_s, u"text"_s}));
    EXPECT_TRUE(isUpperCaseUuid(prompt.value("id"_L1).toString()));
    EXPECT_NE(prompt.value("id"_L1), answer.value("id"_L1));
    EXPECT_EQ(prompt.value("role"_L1).toString(), u"user"_s);
    EXPECT_EQ(prompt.value("text"_L1).toString(), u"Make a todo app\n  with tabs"_s);
    EXPECT_TRUE(isTimeStamp(prompt.value("createdAt"_L1).toString()))
        << prompt.value("createdAt"_L1).toString().toStdString();

    // What was appended comes back with the next load.
    awaitTask(store->loadHistory());
    EXPECT_EQ(texts(), (QStringList{u"Make a todo app\n  with tabs"_s, u"Done."_s}));
    // The id made by the client is the recorded one, so the reloaded line keeps it, unlike a
    // message recorded without an id.
    EXPECT_EQ(store->lines().at(0).id, prompt.value("id"_L1).toString());
}

TEST_F(ChatHistoryTest, AFailedAppendChangesNothingVisible)
{
    const ChatLine line = ChatLine::make(u"user"_s, u"local"_s);
    store->appendLine(line);
    // The spies are attached after the local line is added, so they count only signals from the
    // failed appends.
    QSignalSpy status(store.get(), &ChatStore::statusChanged);
    QSignalSpy activities(store.get(), &ChatStore::activitiesChanged);
    standIn().enqueue(kAppend, ScriptedReply::raw(502, "<html><body>Bad gateway</body></html>", "text/html"));
    awaitTask(store->appendMessages({ChatHistory::chatMessage(u"user"_s, u"lost"_s)}));

    const RefusingAddress refusing;
    AppConfig::Testing::setApiBase(refusing.baseUrl());
    awaitTask(store->appendMessages({ChatHistory::chatMessage(u"user"_s, u"offline"_s)}));

    EXPECT_EQ(standIn().count(kAppend), 1);
    EXPECT_EQ(store->lines(), QList<ChatLine>{line});
    EXPECT_EQ(status.count(), 0);
    EXPECT_EQ(activities.count(), 0);
    EXPECT_TRUE(standIn().state().workspace(u"p1"_s).messages.isEmpty());
}

TEST_F(ChatHistoryTest, AnAppendInFlightWhenTheStoreClosesIsDropped)
{
    standIn().enqueue(kAppend, ScriptedReply::held(ScriptedReply::json(200, {{u"ok"_s, true}})));
    auto append = store->appendMessages({ChatHistory::chatMessage(u"assistant"_s, u"late"_s)});
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    store.reset();
    // The store is gone and the reply is still held at this point, so closing alone must end the
    // append.
    awaitTask(std::move(append));
    standIn().releaseHeld();
}

} // namespace
