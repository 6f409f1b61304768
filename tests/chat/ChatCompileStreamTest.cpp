#include "ChatRequestTest.h"

#include <QFileInfo>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using ChatCompileStreamTest = ChatRequestTest;

TEST_F(ChatCompileStreamTest, APromptStreamsThreeFilesIntoTheWorkingCopyTheStoreAndTheNextBackup)
{
    send(u"make a counter app"_s);

    const QStringList generated{u"lib/main.dart"_s, u"lib/home_page.dart"_s, u"pubspec.yaml"_s};
    for (const QString &path : generated) {
        SCOPED_TRACE(path.toStdString());
        const auto held = heldContent(path);
        // Must be fatal, because the next lines dereference held.
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(diskContent(path), held->toUtf8());
        EXPECT_EQ(cloudContent(path), held);
    }
    EXPECT_TRUE(heldContent(u"lib/home_page.dart"_s)->contains(u"make a counter app"_s));
    EXPECT_EQ(chat->lastChangedPaths(), generated);

    // What was sent: the project's files, the prompt as the last history entry, streamed.
    const auto sent = standIn().requests(kCompile);
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = sent.constFirst().json;
    // The exact number of fields makes the test fail when one is added or dropped, even though
    // just some are compared by value.
    EXPECT_EQ(body.size(), 9);
    EXPECT_EQ(body.value("stream"_L1), QJsonValue(true));
    // The body holds the project as it was before the request, so the generated files are not in
    // it.
    EXPECT_EQ(body.value("files"_L1).toArray(),
              (QJsonArray{QJsonObject{{u"path"_s, u"pubspec.yaml"_s}, {u"content"_s, u"name: app\n"_s}}}));
    EXPECT_EQ(body.value("chatHistory"_L1).toArray().last().toObject(),
              (QJsonObject{{u"role"_s, u"user"_s}, {u"text"_s, u"make a counter app"_s}}));

    // The answer closes the exchange, is recorded, and the build follows.
    ASSERT_EQ(chat->lines().size(), 3);
    const ChatLine &answer = chat->lines().at(1);
    EXPECT_EQ(answer.role, u"assistant"_s);
    EXPECT_EQ(answer.text, u"Generated 3 files. This reply comes from the local stand-in."_s);
    EXPECT_EQ(answer.agent, u"admin"_s);
    EXPECT_EQ(answer.model, u"qel-standin"_s);
    EXPECT_EQ(answer.filesChanged, 3);
    EXPECT_FALSE(answer.isStreaming);
    EXPECT_EQ(recordedTexts(), (QStringList{u"make a counter app"_s, answer.text}));
    EXPECT_EQ(chat->status(), u"Applied 3 file(s) · admin"_s);
    EXPECT_EQ(chat->phase(), chat->status());
    EXPECT_EQ(chat->agentName(), u"admin"_s);
    EXPECT_FALSE(chat->isBusy());
    EXPECT_EQ(recorder->filesChangedCalls, 1);
    EXPECT_EQ(recorder->actions, QList<ChatBuildAction>{ChatBuildAction::flutterBuild()});
    EXPECT_EQ(chat->lines().at(2),
              ChatLine(chat->lines().at(2).id, u"activity"_s, ChatBuildAction::flutterBuild().label()));
    // Each file as it came, then the first once more so the workspace shows it.
    EXPECT_EQ(recorder->updatedPaths, generated + QStringList{u"lib/main.dart"_s});
    EXPECT_EQ(files->selectedPath(), u"lib/main.dart"_s);
    // The stand-in's plan needed no answers, and the final result cleared it.
    EXPECT_EQ(chat->pendingPlan(), std::nullopt);
    EXPECT_FALSE(chat->isAwaitingPlanApproval());
}

TEST_F(ChatCompileStreamTest, StatusThinkingAndStackEventsReachThePhaseAndTheFeed)
{
    QStringList thoughts;
    // Collects each change as it is signalled, because thinking() is empty again when the request
    // has ended.
    QObject::connect(chat.get(), &ChatStore::thinkingChanged, chat.get(), [&] { thoughts.append(chat->thinking()); });
    const QString longThought = u"ü"_s.repeated(200);
    // An empty message says no more than none.
    script({event(R"({"type":"status","message":"Compiling"})"), event(R"({"type":"status","message":""})"),
            event(R"({"type":"status"})"), event(QJsonObject{{u"type"_s, u"thinking"_s}, {u"text"_s, longThought}}),
            event(R"({"type":"thinking","text":""})"), event(R"({"type":"reasoning","message":"Weighing options"})"),
            event(R"({"type":"stack"})"), event(R"({"type":"mystery"})"), event(R"({"type":"done"})")});
    send(u"add a settings page"_s);

    // An empty or missing message does not repeat the last one; it falls back to "Working…".
    EXPECT_EQ(statuses.mid(0, 3), (QStringList{u"Realtime agent stream…"_s, u"Compiling"_s, u"Working…"_s}));
    EXPECT_TRUE(phases.contains(u"Compiling"_s));
    EXPECT_TRUE(phases.contains(u"Thinking…"_s));
    // The empty thinking event leaves no entry, and a "reasoning" event counts as thinking, with
    // its text taken from "message". The closing empty string is the reset at the end.
    EXPECT_EQ(thoughts, (QStringList{longThought, u"Weighing options"_s, QString()}));
    EXPECT_EQ(activityKind(u"Compiling"_s), u"status"_s);
    EXPECT_EQ(activityKind(u"Working…"_s), u"status"_s);
    // The feed shows the first 160 of the 200 characters, while thinking() keeps them all. "ü"
    // takes two bytes in UTF-8, so a limit counted in bytes would cut at a different place and
    // fail here.
    EXPECT_EQ(activityKind(longThought.left(160)), u"thinking"_s);
    EXPECT_EQ(activityKind(u"Weighing options"_s), u"thinking"_s);
    EXPECT_EQ(activityKind(u"Stack detected"_s), u"status"_s);
    EXPECT_EQ(lineTexts().at(1), u"Agent finished — no file changes returned."_s);
}

// Short texts sent with "append" end up in the feed, the long ones in the answer line. The word
// FAILED turns a feed entry into kind "fix", although it is in capitals.
TEST_F(ChatCompileStreamTest, AnswerEventsBuildOneStreamingLineAndProgressLinesGoToTheFeed)
{
    QList<ChatLine> seen;
    // Copies the line at each update, since later events change the same line and the final state
    // would hide the steps between.
    QObject::connect(chat.get(), &ChatStore::lineUpdated, chat.get(),
                     [&](qsizetype row) { seen.append(chat->lines().at(row)); });
    const QString first = u"A"_s.repeated(300);
    const QString second = u"B"_s.repeated(300);
    script({event(R"({"type":"assistant","text":"Reading files","append":true})"),
            event(R"({"type":"assistant","text":"Step one FAILED, retrying","append":true})"),
            event(R"({"type":"assistant","text":""})"),
            event(QJsonObject{{u"type"_s, u"assistant"_s}, {u"text"_s, first}, {u"append"_s, true}}),
            event(QJsonObject{
                {u"type"_s, u"assistant"_s}, {u"text"_s, second}, {u"append"_s, true}, {u"replace"_s, false}}),
            event(R"({"type":"done","agent":"coder","model":"m1"})")});
    send(u"add a settings page"_s);

    EXPECT_EQ(activityKind(u"Reading files"_s), u"status"_s);
    EXPECT_EQ(activityKind(u"Step one FAILED, retrying"_s), u"fix"_s);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen.at(0).text, first) << "a second answer event without replace overwrites";
    EXPECT_TRUE(seen.at(0).isStreaming);
    // With "replace" given as false the new text is added after a line break. The event before it
    // had no such key and overwrote the line instead.
    EXPECT_EQ(seen.at(1).text, first + u'\n' + second);
    EXPECT_TRUE(phases.contains(u"Writing response…"_s));

    // The line the first answer event made is the one the end closes.
    ASSERT_EQ(chat->lines().size(), 3);
    const ChatLine &answer = chat->lines().at(1);
    EXPECT_EQ(answer.id, seen.at(0).id);
    EXPECT_EQ(answer.text, first + u'\n' + second);
    EXPECT_EQ(answer.agent, u"coder"_s);
    EXPECT_EQ(answer.model, u"m1"_s);
    EXPECT_FALSE(answer.isStreaming);
    EXPECT_EQ(chat->status(), u"Done · coder"_s);
    EXPECT_EQ(chat->lastModel(), u"m1"_s);
}

// Index 0 of 3 is shown as "1/3", so the index counts from zero; without index and total the phase
// reads "?/?". "./lib/a.dart" is reduced to "lib/a.dart", which is why two events give one changed
// path and a status of one file. File events without a path or without a file object are passed
// over.
TEST_F(ChatCompileStreamTest, FileEventsAreWrittenAsTheyArriveAndCountedInThePhase)
{
    script({event(R"({"type":"file","file":{"path":"lib/a.dart","content":"first"},"index":0,"total":3})"),
            event(R"({"type":"file","file":{"path":"./lib/a.dart","content":"second"}})"),
            event(R"({"type":"file","file":{"content":"no path"}})"), event(R"({"type":"file"})"),
            event(R"({"type":"done","explanation":"Changed a."})")});
    send(u"add a settings page"_s);

    EXPECT_TRUE(phases.contains(u"File 1/3 · lib/a.dart"_s));
    EXPECT_TRUE(phases.contains(u"File ?/? · lib/a.dart"_s));
    EXPECT_EQ(activityKind(u"Fixing via lib/a.dart (1/3) — applying root-cause repair"_s), u"file"_s);
    // Two entries for the two events, and a third because the first changed file is reported again
    // at the end.
    EXPECT_EQ(recorder->updatedPaths, (QStringList{u"lib/a.dart"_s, u"lib/a.dart"_s, u"lib/a.dart"_s}));
    EXPECT_EQ(chat->lastChangedPaths(), QStringList{u"lib/a.dart"_s});
    EXPECT_EQ(heldContent(u"lib/a.dart"_s), u"second"_s);
    EXPECT_EQ(cloudContent(u"lib/a.dart"_s), u"second"_s);
    EXPECT_EQ(chat->status(), u"Applied 1 file(s)"_s);
    EXPECT_EQ(lineTexts().constLast(), ChatBuildAction::flutterBuild().label());
}

// With empty callbacks nobody outside selects the file or reports it, so the store has to show it
// by itself.
TEST_F(ChatCompileStreamTest, WithoutAFileCallbackTheStoreTakesTheFilesItself)
{
    script({event(R"({"type":"file","file":{"path":"lib/b.dart","content":"b"}})"), event(R"({"type":"done"})")});
    chat->setDraft(u"add a settings page"_s);
    awaitTask(chat->send(u"flutter"_s, *files, ChatCallbacks{}));
    EXPECT_EQ(heldContent(u"lib/b.dart"_s), u"b"_s);
    EXPECT_EQ(files->selectedPath(), u"lib/b.dart"_s);
    EXPECT_EQ(chat->lines().constLast().filesChanged, 1);
}

// Missing, numeric and null content mean that there is nothing to write, while an empty string is
// real content. Treating them alike would either blank files by mistake or make it impossible to
// empty one.
TEST_F(ChatCompileStreamTest, AFileWithoutTextContentIsSkippedWhileAnEmptyTextEmptiesTheFile)
{
    // Puts the file on the service side and loads it, so that the request overwrites existing
    // text.
    standIn().state().workspace(u"p1"_s).files.append({u"lib/old.dart"_s, u"old code"_s});
    awaitTask(files->load(true));
    script(
        {event(R"({"type":"file","file":{"path":"lib/none.dart"}})"),
         event(R"({"type":"file","file":{"path":"lib/number.dart","content":42}})"),
         event(
             R"({"type":"done","files":[{"path":"lib/old.dart","content":""},{"path":"lib/null.dart","content":null}]})")});
    send(u"add a settings page"_s);

    // Compares with an empty string, not with nullopt: the file must still be in the store.
    EXPECT_EQ(heldContent(u"lib/old.dart"_s), QString());
    EXPECT_EQ(diskContent(u"lib/old.dart"_s), QByteArray());
    for (const QString &skipped : {u"lib/none.dart"_s, u"lib/number.dart"_s, u"lib/null.dart"_s}) {
        EXPECT_EQ(heldContent(skipped), std::nullopt) << skipped.toStdString();
        EXPECT_FALSE(onDisk(skipped)) << skipped.toStdString();
    }
    EXPECT_EQ(recorder->updatedPaths, QStringList{u"lib/old.dart"_s});
    EXPECT_EQ(chat->status(), u"Applied 1 file(s)"_s);
}

// Each refused path comes twice, as a file event and in the final list, but may be reported once.
// lib/ok.dart is in the final list alone and shows that refused neighbours do not hold back a good
// file.
TEST_F(ChatCompileStreamTest, HostilePathsLandNowhereAndAreReportedOnceEach)
{
    const QStringList hostile{
        u"../escape.txt"_s, u"/etc/qel-chat-test"_s, u".git/hooks/pre-commit"_s, u".git/HEAD"_s,
        u"~/x"_s,           u".qel/checkout.json"_s, u"lib/../../x"_s,           u"lib\\..\\..\\x"_s};
    QList<standin::StreamEvent> events;
    QJsonArray finalFiles{QJsonObject{{u"path"_s, u"lib/ok.dart"_s}, {u"content"_s, u"ok"_s}}};
    for (const QString &path : hostile) {
        events.append(event(QJsonObject{{u"type"_s, u"file"_s},
                                        {u"file"_s, QJsonObject{{u"path"_s, path}, {u"content"_s, u"pwned"_s}}}}));
        finalFiles.append(QJsonObject{{u"path"_s, path}, {u"content"_s, u"pwned"_s}});
    }
    events.append(event(QJsonObject{{u"type"_s, u"done"_s}, {u"files"_s, finalFiles}}));
    script(events);
    send(u"add a settings page"_s);

    // "../escape.txt" would land next to the project folder, and so would "lib/../../x", which
    // climbs one level more than it goes down.
    EXPECT_FALSE(QFileInfo::exists(projects + u"/escape.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(u"/etc/qel-chat-test"_s));
    EXPECT_FALSE(onDisk(u".git/hooks/pre-commit"_s));
    EXPECT_FALSE(onDisk(u"~/x"_s));
    EXPECT_FALSE(onDisk(u".git/HEAD"_s));
    EXPECT_FALSE(QFileInfo::exists(projects + u"/x"_s));
    // Compares the content and not the absence, because this path may hold a file of the checkout
    // itself.
    EXPECT_NE(diskContent(u".qel/checkout.json"_s), "pwned");
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + u"/x"_s));
    QStringList held;
    for (const WorkspaceFileItem &file : files->files())
        held.append(file.path());
    EXPECT_EQ(held, (QStringList{u"lib/ok.dart"_s, u"pubspec.yaml"_s}));
    EXPECT_EQ(recorder->updatedPaths, QStringList{u"lib/ok.dart"_s});
    EXPECT_EQ(chat->lastChangedPaths(), QStringList{u"lib/ok.dart"_s});
    for (const QString &path : hostile)
        EXPECT_EQ(activityTexts().count(u"Refused a file with an unsafe path: "_s + path), 1) << path.toStdString();
    EXPECT_EQ(chat->status(), u"Applied 1 file(s)"_s);
}

// Events are recognised line by line: after the big file line a single CR is enough, with no blank
// line before the next event. Broken JSON, comments, other fields, [DONE], arrays and plain
// strings are skipped without ending the stream. The last line has no line end at all and still
// counts, because the body ended properly.
TEST_F(ChatCompileStreamTest, OddLinesAndEveryLineEndStillDeliverTheEvents)
{
    const QByteArray big = QByteArray("x").repeated(300000);
    // One event split over several chunks of the body, and lines ended by CR LF, a lone CR or LF.
    const QByteArray bigLine = R"(data: {"type":"file","file":{"path":"big.txt","content":")" + big + R"("}})";
    // The big line is a little over 300000 bytes and is sent in three parts, split at 100000 and
    // 250000, so the reader must keep an unfinished line between chunks. "data:" without a
    // following space is accepted as well.
    script({{"data: {\"type\":\"status\",\"message\":\"crlf\"}\r\n\r\n", 0ms},
            {"data: {not json\r: a comment\revent: status\rid: 7\rdata: [DONE]\rdata: [1,2]\rdata: \"text\"\r", 0ms},
            {bigLine.left(100000), 0ms},
            {bigLine.mid(100000, 150000), 5ms},
            {bigLine.mid(250000) + "\r", 5ms},
            {"data:{\"type\":\"status\",\"message\":\"lone cr\"}\r", 0ms},
            {"data: {\"type\":\"done\",\"explanation\":\"All in.\"}", 0ms}});
    send(u"add a settings page"_s);

    EXPECT_EQ(activityKind(u"crlf"_s), u"status"_s);
    EXPECT_EQ(activityKind(u"lone cr"_s), u"status"_s);
    EXPECT_EQ(heldContent(u"big.txt"_s), QString::fromLatin1(big));
    EXPECT_EQ(diskContent(u"big.txt"_s), big);
    EXPECT_EQ(lineTexts().at(1), u"All in."_s) << "the last line ends with the body";
    EXPECT_EQ(chat->status(), u"Applied 1 file(s)"_s);
}

// An event with no type that carries a result is taken as the final one, and its explanation is
// trimmed. A type that is present but unknown is ignored, text and all.
TEST_F(ChatCompileStreamTest, AnUntypedResultIsFinalAndAnUnknownEventIsIgnored)
{
    script(
        {event(R"({"type":"unknown","text":"ignored"})"),
         event(R"({"explanation":"  Untyped answer.  ","agent":"a1","files":[{"path":"lib/u.dart","content":"u"}]})")});
    send(u"add a settings page"_s);
    EXPECT_EQ(lineTexts().at(1), u"Untyped answer."_s);
    EXPECT_EQ(heldContent(u"lib/u.dart"_s), u"u"_s);
    EXPECT_EQ(chat->status(), u"Applied 1 file(s) · a1"_s);
}

// One entry that is no object makes the whole list void, so the valid lib/a.dart before it is not
// applied. The request still ends normally, as if no files had been returned.
TEST_F(ChatCompileStreamTest, ADoneWhoseFilesHoldANonObjectAppliesNone)
{
    script({event(R"({"type":"done","files":[{"path":"lib/a.dart","content":"a"},"lib/b.dart"]})")});
    send(u"add a settings page"_s);
    EXPECT_EQ(heldContent(u"lib/a.dart"_s), std::nullopt);
    EXPECT_EQ(lineTexts().at(1), u"Agent finished — no file changes returned."_s);
    EXPECT_EQ(chat->status(), u"Done"_s);
}

// The first stream ends without a final result, so the plan stays open with the prompt added to
// it; the second plan event holds a string and does not displace it. In the second request even an
// empty plan object is followed by done, which clears the plan.
TEST_F(ChatCompileStreamTest, APlanEventWaitsForApprovalUntilTheFinalResultClearsIt)
{
    script({event(R"({"type":"plan","plan":{"summary":"Todo app"}})"), event(R"({"type":"plan","plan":"none"})")});
    send(u"add a settings page"_s);
    ASSERT_TRUE(chat->pendingPlan().has_value());
    EXPECT_EQ(chat->pendingPlan()->originalPrompt, u"add a settings page"_s);
    EXPECT_TRUE(chat->isAwaitingPlanApproval());
    EXPECT_TRUE(phases.contains(u"Plan ready"_s));
    EXPECT_EQ(activityKind(u"Product plan ready — answer questions to continue"_s), u"plan"_s);

    script({event(R"({"type":"plan","plan":{}})"), event(R"({"type":"done"})")});
    send(u"add a settings page"_s);
    EXPECT_EQ(chat->pendingPlan(), std::nullopt);
    EXPECT_FALSE(chat->isAwaitingPlanApproval());
}

} // namespace
