#include "ChatRequestTest.h"

#include <QFile>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using ChatSendTest = ChatRequestTest;

TEST_F(ChatSendTest, ABlankComposerSendsNothingAndKeepsItsText)
{
    chat->setDraft(u"  \n "_s);
    awaitTask(chat->send(u"flutter"_s, *files, recorder->callbacks()));
    EXPECT_EQ(chat->draft(), u"  \n "_s);
    EXPECT_TRUE(chat->lines().isEmpty());
    EXPECT_EQ(standIn().count(kCompile), 0);
}

TEST_F(ChatSendTest, ABuildCommandGoesStraightToTheWorkspace)
{
    send(u"run the app"_s);
    EXPECT_EQ(standIn().count(kCompile), 0);
    EXPECT_TRUE(chat->draft().isEmpty());
    const QString label = ChatBuildAction::flutterBuild().label();
    EXPECT_EQ(label, u"Building Flutter app from chat — local only, streaming logs and fixes…"_s);
    EXPECT_EQ(lineTexts(), (QStringList{u"run the app"_s, label}));
    EXPECT_EQ(chat->lines().at(1).role, u"activity"_s);
    EXPECT_EQ(activityKind(label), u"build"_s);
    // The service's history receives the prompt alone. The label is a local activity line, unlike
    // the clarifying question further down, which is recorded.
    EXPECT_EQ(recordedTexts(), QStringList{u"run the app"_s});
    EXPECT_EQ(recorder->actions, QList<ChatBuildAction>{ChatBuildAction::flutterBuild()});
    EXPECT_FALSE(chat->isBusy());
}

TEST_F(ChatSendTest, WithoutABuildCallbackACommandIsAnOrdinaryPrompt)
{
    send(u"run the app"_s, /*withBuildAction=*/false);
    EXPECT_EQ(standIn().count(kCompile), 1);
    EXPECT_TRUE(recorder->actions.isEmpty());
    EXPECT_EQ(chat->lines().constLast().role, u"assistant"_s);
}

TEST_F(ChatSendTest, AGenerateThenRunCommandBuildsAfterTheGeneration)
{
    send(u"add a login page and run the app"_s);
    EXPECT_EQ(standIn().count(kCompile), 1);
    // The workspace is handed the plain build, not a codegenThenFlutter action, because the chat
    // has already requested the generation itself.
    EXPECT_EQ(recorder->actions, QList<ChatBuildAction>{ChatBuildAction::flutterBuild()});
    const QJsonObject body = standIn().requests(kCompile).constFirst().json;
    EXPECT_EQ(body.value("compileMode"_L1).toString(), u"auto"_s);
    EXPECT_EQ(body.value("thinkMax"_L1), QJsonValue(false));
}

TEST_F(ChatSendTest, AQuestionAboutSeveralTargetsIsAnsweredInTheChat)
{
    // The Flutter and Next.js files side by side make "run the app" ambiguous. With the fixture's
    // pubspec alone, the same words start a Flutter build.
    for (const QString &path : {u"lib/main.dart"_s, u"package.json"_s, u"next.config.js"_s, u"app/page.tsx"_s})
        files->applyRemoteFile(path, u"x"_s, false);
    send(u"run the app"_s);

    EXPECT_EQ(standIn().count(kCompile), 0);
    ASSERT_EQ(chat->lines().size(), 2);
    const ChatLine &question = chat->lines().at(1);
    EXPECT_EQ(question.role, u"assistant"_s);
    EXPECT_TRUE(question.text.contains(u"Next.js"_s));
    EXPECT_EQ(recordedTexts(), (QStringList{u"run the app"_s, question.text}));
    EXPECT_TRUE(recorder->actions.isEmpty());
}

TEST_F(ChatSendTest, AFirstPromptWhileARequestRunsWaitsInTheComposer)
{
    // The 30 second delay before the closing event holds the request open while the rest of the
    // test runs.
    script({event(R"({"type":"assistant","text":"Busy"})"), event(R"({"type":"done"})", 30s)});
    QCoro::Task<> running = sendTask(u"add a settings page"_s);
    // Seeing the first streamed text proves that the request is under way before bootstrap is
    // called.
    ASSERT_TRUE(waitUntil([this] { return lineTexts().contains(u"Busy"_s); }));

    chat->setDraft(u"half typed"_s);
    awaitTask(chat->bootstrap(u"make a shop"_s, u"flutter"_s, *files, recorder->callbacks()));
    // The prompt is added after a blank line, so the half-typed text survives.
    EXPECT_EQ(chat->draft(), u"half typed\n\nmake a shop"_s);
    EXPECT_EQ(standIn().count(kCompile), 1);

    // Stopping ends the request without the 30 second wait. The task is then awaited so that it
    // finishes while the stores it uses still exist.
    chat->stop();
    awaitTask(std::move(running));
}

TEST_F(ChatSendTest, AFirstPromptBuildsWhatItsFrameworkCallsFor)
{
    // A new project: nothing in memory, nor on disk, where a file would be the project's too.
    files->setFiles({});
    ASSERT_TRUE(QFile::remove(files->mirror().rootPath() + u"/pubspec.yaml"_s));
    awaitTask(chat->bootstrap(u"make a shop"_s, u"nextjs"_s, *files, recorder->callbacks()));

    const QJsonObject body = standIn().requests(kCompile).constFirst().json;
    EXPECT_EQ(body.value("prompt"_L1).toString(), u"make a shop"_s);
    EXPECT_EQ(body.value("framework"_L1).toString(), u"nextjs"_s);
    EXPECT_EQ(lineTexts().constFirst(), u"make a shop"_s);
    EXPECT_EQ(recorder->actions, QList<ChatBuildAction>{ChatBuildAction::nextBuild(false)});
    EXPECT_EQ(heldContent(u"app/page.tsx"_s).has_value(), true);
}

TEST_F(ChatSendTest, TheRequestCarriesTheRecentConversation)
{
    for (int i = 0; i < 5; ++i) {
        chat->appendLine(ChatLine::make(u"user"_s, u"question %1"_s.arg(i)));
        chat->appendLine(ChatLine::make(u"activity"_s, u"Building…"_s));
        chat->appendLine(ChatLine::make(u"assistant"_s, u"x"_s.repeated(5000)));
    }
    send(u"add a settings page"_s);

    const QJsonArray history = standIn().requests(kCompile).constFirst().json.value("chatHistory"_L1).toArray();
    // The last 12 lines, less the 4 activity lines among them; the prompt last.
    ASSERT_EQ(history.size(), 8);
    // The 15 lines and the prompt make 16, so the last 12 start at index 4, the activity line of
    // round 1. The first line kept from there is that round's 5000-character answer, cut to 4000.
    EXPECT_EQ(history.at(0).toObject().value("text"_L1).toString().size(), 4000);
    EXPECT_EQ(history.last().toObject().value("text"_L1).toString(), u"add a settings page"_s);
}

} // namespace
