#include "WorkspaceActionsTest.h"

#include "service/KeychainStore.h"
#include "service/KeychainStoreTesting.h"
#include "service/ServicePaths.h"
#include "support/DeployOffered.h"
#include "support/KeychainScope.h"
#include "support/TestCases.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/HostingProvision.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;

namespace {

// One route serves the three modes, so a count on this key covers them together and only the
// body's mode tells them apart. Replies are queued under the same key.
const standin::RouteKey kProvision{"POST", ServicePaths::hostingProvision};

// The three deploy actions by their mode.
QCoro::Task<> deploy(WorkspaceOrchestrator &orchestrator, DeployMode mode, const QString &token = u"vercel-tok"_s)
{
    // Hands on the action's own task without awaiting it, so this helper is a plain function and
    // not a coroutine. The token matters to the UserVercel case alone.
    switch (mode) {
    case DeployMode::Platform:
        return orchestrator.deployRequestHosting();
    case DeployMode::UserVercel:
        return orchestrator.deployToUserVercel(token);
    case DeployMode::Request:
        return orchestrator.requestHostingOnly();
    }
    // Reached only by a value outside the three modes; without it such a value would run off the
    // end of a function that must return a task.
    return orchestrator.requestHostingOnly();
}

class DeployActionsTest : public WorkspaceActionsTest
{
protected:
    void SetUp() override
    {
        // The base comes first, as the later steps build on it. GoogleTest runs TearDown even
        // after a skip or a failure here, so TearDown must cope with a SetUp that stopped at any
        // step.
        WorkspaceActionsTest::SetUp();
        // The skip returns from SetUp at once: the test body does not run and the keychain member
        // stays empty.
        if (!hasSessionBus())
            GTEST_SKIP() << kNoSessionBus;
        // In place before the workspace opens, so whatever the opening reads from the keychain
        // already falls inside the scope.
        keychain.emplace();
        open();
        // A fatal assertion inside a helper leaves only that helper. Without this check SetUp
        // would go on to dereference a workspace that may not have opened.
        if (HasFatalFailure())
            return;
        // The precondition of the tests below. Were the offer missing, the actions would send
        // nothing and the tests would fail for a reason that has nothing to do with what they
        // check.
        ASSERT_TRUE(offerDeploy(*workspace));
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp, before the base takes its part down. Resetting an
        // empty optional does nothing, so a skipped test passes through here too.
        keychain.reset();
        WorkspaceActionsTest::TearDown();
    }

    // Keeps the order of the history, which has the newest snapshot first: the later of two
    // deploys gives the first label.
    QStringList snapshotLabels() const
    {
        QStringList labels;
        for (const ProjectSnapshotMeta &snapshot : history().snapshots())
            labels.append(snapshot.label);
        return labels;
    }

    // The filter matches the tag anywhere in a line and keeps the order, so the last entry is the
    // latest thing a deploy said.
    QStringList deployLines() const { return terminal().lines().filter(u"[deploy] "_s); }

    // Optional so that the scope lasts from SetUp to TearDown and not as long as the fixture
    // object.
    std::optional<KeychainScope> keychain;
};

// The reply goes out byte for byte with status 200, and shown is the whole chat text expected for
// it, not a part of it.
struct ReplyCase {
    std::string name;
    DeployMode mode;
    QByteArray reply;
    QString shown;
};

class DeployReplyTest : public DeployActionsTest, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(DeployReplyTest, TheReplyIsToldInTheChatAndTheTerminal)
{
    const ReplyCase &c = GetParam();
    standIn().enqueue(kProvision, ScriptedReply::raw(200, c.reply));
    awaitTask(deploy(orchestrator(), c.mode));
    ASSERT_EQ(standIn().count(kProvision), 1);
    EXPECT_EQ(chatTexts().constLast(), c.shown);
    EXPECT_EQ(chat().lines().constLast().role, ChatLine::assistantRole);
    // One line when the deploy starts and one for its outcome. The second repeats the chat's text
    // behind the tag, so the two places cannot drift apart.
    EXPECT_EQ(deployLines().size(), 2);
    EXPECT_EQ(deployLines().constLast(), u"[deploy] "_s + c.shown);
}

// The first address key that holds a string decides, even an empty one: with url "" and a filled
// deploymentUrl the address is given up and the message shown, or the fixed sentence if there is
// none. A key of another type is passed over, so url 42 leads on to publicUrl. A message that is
// not text, such as 7, counts as absent. Request mode shows no address at all, only the message or
// its fixed sentence.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeployReplyTest,
    ::testing::Values(
        ReplyCase{"platform_url", DeployMode::Platform, R"({"url":"https://a.example","publicUrl":"https://c"})",
                  u"Hosted on Qel: https://a.example"_s},
        ReplyCase{"platform_deployment_url", DeployMode::Platform,
                  R"({"deploymentUrl":"https://b.example","publicUrl":"https://c"})",
                  u"Hosted on Qel: https://b.example"_s},
        ReplyCase{"platform_empty_first_key_shows_message", DeployMode::Platform,
                  R"({"url":"","deploymentUrl":"https://b.example","message":"Queued for hosting"})",
                  u"Queued for hosting"_s},
        ReplyCase{"platform_empty_first_key_without_message", DeployMode::Platform,
                  R"({"url":"","deploymentUrl":"https://b.example"})", u"Hosting request started — watch status."_s},
        ReplyCase{"platform_message_only", DeployMode::Platform, R"({"message":"We are on it"})", u"We are on it"_s},
        ReplyCase{"vercel_number_key_skipped", DeployMode::UserVercel, R"({"url":42,"publicUrl":"https://c.example"})",
                  u"Deployed to your Vercel: https://c.example"_s},
        ReplyCase{"vercel_message_only", DeployMode::UserVercel, R"({"message":"Building on Vercel"})",
                  u"Building on Vercel"_s},
        ReplyCase{"vercel_message_not_text", DeployMode::UserVercel, R"({"message":7})",
                  u"Deploy to your Vercel started."_s},
        ReplyCase{"request_ignores_addresses", DeployMode::Request, R"({"url":"https://a.example"})",
                  u"Hosting request received — Halvorn will provision when approved."_s},
        ReplyCase{"request_message", DeployMode::Request, R"({"url":"https://a.example","message":"Filed as #12"})",
                  u"Filed as #12"_s}),
    CaseName());

// Only the start of the text is fixed here, because what follows depends on the kind of failure.
struct FailureCase {
    std::string name;
    DeployMode mode;
    ScriptedReply reply;
    QString prefix;
};

class DeployFailureTest : public DeployActionsTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(DeployFailureTest, AFailureIsSaidAsSuchWithNoSnapshot)
{
    const FailureCase &c = GetParam();
    standIn().enqueue(kProvision, c.reply);
    awaitTask(deploy(orchestrator(), c.mode));
    const QString shown = chatTexts().constLast();
    EXPECT_TRUE(shown.startsWith(c.prefix)) << shown.toStdString();
    EXPECT_GT(shown.size(), c.prefix.size()) << "the error's sentence follows";
    EXPECT_FALSE(shown.contains(u"<"_s)) << "no reply body that is not the service's JSON is shown";
    EXPECT_FALSE(shown.contains(u"noted"_s));
    EXPECT_EQ(deployLines().constLast(), u"[deploy] "_s + shown);
    // Snapshots belong to deployments that went through; a failed one must not leave a label in
    // the history that claims otherwise.
    EXPECT_EQ(count(kSnapshot), 0);
    // The pending mark has to fall on failure as well, since a deploy asked for while it stands
    // sends nothing.
    EXPECT_FALSE(sheets().deployPending());
}

// A status of 200 is not enough: the list [1,2] is valid JSON but no object, and it fails like an
// error status or a body cut short. Platform and request share one prefix, while the user's own
// Vercel account has another.
INSTANTIATE_TEST_SUITE_P(
    Failures, DeployFailureTest,
    ::testing::Values(
        FailureCase{"platform_service_error", DeployMode::Platform,
                    ScriptedReply::json(500, {{u"error"_s, u"Hosting is down"_s}}), u"Hosting request failed: "_s},
        FailureCase{"platform_html_page", DeployMode::Platform,
                    ScriptedReply::raw(502, "<html><body>Bad gateway</body></html>", "text/html"),
                    u"Hosting request failed: "_s},
        FailureCase{"platform_cut_body", DeployMode::Platform, ScriptedReply::cut(R"({"url":"https://a.example"})", 8),
                    u"Hosting request failed: "_s},
        FailureCase{"platform_list_reply", DeployMode::Platform, ScriptedReply::raw(200, "[1,2]"),
                    u"Hosting request failed: "_s},
        FailureCase{"vercel_service_error", DeployMode::UserVercel,
                    ScriptedReply::json(400, {{u"error"_s, u"Token rejected"_s}}), u"User Vercel deploy failed: "_s},
        FailureCase{"request_service_error", DeployMode::Request,
                    ScriptedReply::json(500, {{u"error"_s, u"Queue full"_s}}), u"Hosting request failed: "_s},
        FailureCase{"request_html_page", DeployMode::Request,
                    ScriptedReply::raw(503, "<!doctype html><p>Maintenance</p>", "text/html"),
                    u"Hosting request failed: "_s}),
    CaseName());

// Pins the full sentence where the table checks only its start: the error field's text follows the
// prefix unchanged.
TEST_F(DeployActionsTest, AHostingRequestThatFailedSaysSoWithTheError)
{
    standIn().enqueue(kProvision, ScriptedReply::json(500, {{u"error"_s, u"Queue full"_s}}));
    awaitTask(orchestrator().requestHostingOnly());
    EXPECT_EQ(chatTexts().constLast(), u"Hosting request failed: Queue full"_s);
}

TEST_F(DeployActionsTest, EachModeSendsItsBodyAndTheStandInAnswers)
{
    awaitTask(orchestrator().deployRequestHosting());
    awaitTask(orchestrator().deployToUserVercel(u"tok"_s));
    awaitTask(orchestrator().requestHostingOnly());
    const QList<standin::RecordedRequest> sent = requestsOf(kProvision);
    // Fatal, because the indexed reads below need three entries.
    ASSERT_EQ(sent.size(), 3);
    // Whole objects are compared, so a stray field fails too. That is how the token is shown to
    // travel in the user_vercel body and in neither of the others.
    EXPECT_EQ(sent.at(0).json, (QJsonObject{{u"projectId"_s, u"p1"_s}, {u"mode"_s, u"platform"_s}}));
    EXPECT_EQ(sent.at(1).json,
              (QJsonObject{{u"projectId"_s, u"p1"_s}, {u"mode"_s, u"user_vercel"_s}, {u"vercelToken"_s, u"tok"_s}}));
    EXPECT_EQ(sent.at(2).json, (QJsonObject{{u"projectId"_s, u"p1"_s}, {u"mode"_s, u"request"_s}}));
    const QString address = standIn().baseUrl() + u"/deployments/p1"_s;
    // Takes the last three texts only, so whatever the chat held before the deploys does not
    // matter.
    EXPECT_EQ(chatTexts().mid(chatTexts().size() - 3),
              (QStringList{u"Hosted on Qel: "_s + address, u"Deployed to your Vercel: "_s + address,
                           u"Hosting request received — Halvorn will provision when approved."_s}));
    // The full list in order: each deploy writes its start line and its outcome before the next
    // one begins.
    EXPECT_EQ(
        deployLines(),
        (QStringList{u"[deploy] Requesting Qel hosting…"_s, u"[deploy] Hosted on Qel: "_s + address,
                     u"[deploy] Deploying to your Vercel account…"_s, u"[deploy] Deployed to your Vercel: "_s + address,
                     u"[deploy] Filing hosting request with Qel…"_s,
                     u"[deploy] Hosting request received — Halvorn will provision when approved."_s}));
}

TEST_F(DeployActionsTest, ASuccessfulDeploymentTakesASnapshotOfTheFilesAndARequestNone)
{
    // The request stands between the two deployments, so a snapshot wrongly taken for it would
    // show up as a third entry and shift the second label.
    awaitTask(orchestrator().deployRequestHosting());
    awaitTask(orchestrator().requestHostingOnly());
    awaitTask(orchestrator().deployToUserVercel(u"tok"_s));
    const QList<standin::RecordedRequest> snapshots = requestsOf(kSnapshot);
    ASSERT_EQ(snapshots.size(), 2);
    EXPECT_EQ(snapshots.at(0).json.value("label"_L1).toString(), u"After Qel hosting request"_s);
    EXPECT_EQ(sentPaths(snapshots.at(0)), (QStringList{u"lib/main.dart"_s, u"pubspec.yaml"_s}));
    EXPECT_EQ(snapshots.at(1).json.value("label"_L1).toString(), u"After user Vercel deploy"_s);
    // The history lists the newest first, the reverse of the order in which the snapshots were
    // sent.
    EXPECT_EQ(snapshotLabels(), (QStringList{u"After user Vercel deploy"_s, u"After Qel hosting request"_s}));
}

TEST_F(DeployActionsTest, ABlankTokenSendsNothingAndKeepsTheStoredOne)
{
    // Stored beforehand so that a blank token overwriting or clearing it would be noticed.
    KeychainStore::Testing::set(u"stored-token"_s, u"vercel_token"_s);
    awaitTask(orchestrator().deployToUserVercel(u" \n\t  \r\n"_s));
    EXPECT_EQ(chatTexts().constLast(), u"Paste a Vercel token to deploy to your account."_s);
    EXPECT_EQ(standIn().count(kProvision), 0);
    // Not even the start line is written: the token is checked before the deploy announces itself.
    EXPECT_TRUE(deployLines().isEmpty());
    EXPECT_EQ(KeychainStore::Testing::get(u"vercel_token"_s), u"stored-token"_s);
}

TEST_F(DeployActionsTest, APaddedTokenIsStoredAndSentTrimmedAndShownNowhere)
{
    // Has to exist before the action, so that messages logged while it runs are among those
    // searched below.
    const MessageCapture messages;
    awaitTask(orchestrator().deployToUserVercel(u"  \tvercel-secret-42 \n"_s));
    EXPECT_EQ(KeychainStore::Testing::get(u"vercel_token"_s), u"vercel-secret-42"_s);
    ASSERT_EQ(standIn().count(kProvision), 1);
    EXPECT_EQ(requestsOf(kProvision).constFirst().json.value("vercelToken"_L1).toString(), u"vercel-secret-42"_s);

    // The deploy's snapshot may still be under way; waiting for the history to settle makes its
    // labels and status the final ones.
    ASSERT_TRUE(waitUntil([this] { return !history().isBusy(); }));
    // The token without its last part, so a text that shows only the beginning of it is caught as
    // well.
    const QString secret = u"vercel-secret"_s;
    for (const QString &text : chatTexts() + terminal().lines() + snapshotLabels() + messages.messages())
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    for (const QString &status : {files().status(), history().status(), chat().status()})
        EXPECT_FALSE(status.contains(secret));
}

TEST_F(DeployActionsTest, AServiceThatEchoesTheTokenHasItMasked)
{
    standIn().enqueue(kProvision, ScriptedReply::json(400, {{u"error"_s, u"Token vercel-secret-42 is invalid"_s}}));
    awaitTask(orchestrator().deployToUserVercel(u"vercel-secret-42"_s));
    // Only the token is replaced and the sentence around it stays, so the user still learns what
    // the service objected to.
    EXPECT_EQ(chatTexts().constLast(), u"User Vercel deploy failed: Token •••• is invalid"_s);
    EXPECT_FALSE(terminal().lines().join(u'\n').contains(u"vercel-secret-42"_s));

    // A success message takes its own path to the chat, so the masking is checked there too.
    standIn().enqueue(kProvision, ScriptedReply::json(200, {{u"message"_s, u"Linked vercel-secret-42"_s}}));
    awaitTask(orchestrator().deployToUserVercel(u"vercel-secret-42"_s));
    EXPECT_EQ(chatTexts().constLast(), u"Linked ••••"_s);
}

TEST_F(DeployActionsTest, TheTokenOfAFailedDeployFillsTheSheetAtItsNextOpening)
{
    standIn().enqueue(kProvision, ScriptedReply::json(500, {{u"error"_s, u"Vercel is down"_s}}));
    // The token is kept although the deploy fails, and it is kept trimmed: " kept-token " comes
    // back as "kept-token".
    awaitTask(orchestrator().deployToUserVercel(u" kept-token "_s));
    EXPECT_EQ(chatTexts().constLast(), u"User Vercel deploy failed: Vercel is down"_s);
    // The failure itself does not open the sheet. The draft is filled by the explicit opening that
    // follows.
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::DeployChoice));
    orchestrator().openDeploySheet();
    // Read from the keyring off the main thread.
    EXPECT_TRUE(waitUntil([this] { return sheets().vercelTokenDraft() == u"kept-token"_s; }));
}

TEST_F(DeployActionsTest, WhileARequestIsPendingAnotherSendsNothing)
{
    // The reply is held back, which keeps the first deploy suspended while the others are tried.
    holdNext(kProvision, ScriptedReply::json(200, {{u"url"_s, u"https://a.example"_s}}));
    // A QCoro task starts running when it is called, so the request goes out without an await. The
    // task is kept in order to be awaited after the release.
    auto first = orchestrator().deployRequestHosting();
    waitForHeldReply();
    EXPECT_TRUE(sheets().deployPending());
    // Each of these has to finish while the first reply is still held; one that waited for it
    // would never get there, as the release comes only afterwards.
    for (const DeployMode mode : {DeployMode::Platform, DeployMode::UserVercel, DeployMode::Request})
        awaitTask(deploy(orchestrator(), mode));
    EXPECT_EQ(standIn().count(kProvision), 1) << "one click, one request";
    ASSERT_EQ(standIn().releaseHeld(), 1);
    awaitTask(std::move(first));
    EXPECT_FALSE(sheets().deployPending());
    EXPECT_EQ(chatTexts().constLast(), u"Hosted on Qel: https://a.example"_s);
}

struct WithheldCase {
    std::string name;
    DeployMode mode;
    bool filesChanged; // else no check passed
};

class WithheldDeployTest : public DeployActionsTest, public ::testing::WithParamInterface<WithheldCase>
{
};

// A deploy asked for while none is offered (no check passed, or the files changed since) sends
// nothing, stores no token and says why.
TEST_P(WithheldDeployTest, SendsNothingAndSaysWhy)
{
    const WithheldCase &c = GetParam();
    // SetUp left an offer standing, so each case withdraws it in its own way: by editing a file
    // after the pass, or by clearing the result of the last local build. The two give different
    // sentences in the chat.
    if (c.filesChanged)
        files().updateFile(u"lib/main.dart"_s, u"void main() { print('changed'); }"_s);
    else
        state().setLastLocalBuildOk(false);

    // Passed for every mode, though only UserVercel reads it.
    awaitTask(deploy(orchestrator(), c.mode, u"vercel-withheld"_s));

    EXPECT_EQ(standIn().count(kProvision), 0);
    EXPECT_TRUE(deployLines().isEmpty());
    // An empty optional means that no entry exists, which is stricter than an entry holding an
    // empty text.
    EXPECT_EQ(KeychainStore::Testing::get(u"vercel_token"_s), std::nullopt);
    EXPECT_EQ(chatTexts().constLast(),
              c.filesChanged ? u"The project's files changed since its last successful local run — press Run again "
                               "before deploying."_s
                             : u"Deploy opens after a successful local run — press Run first."_s);
}

INSTANTIATE_TEST_SUITE_P(Withheld, WithheldDeployTest,
                         ::testing::Values(WithheldCase{"platform_no_check", DeployMode::Platform, false},
                                           WithheldCase{"vercel_files_changed", DeployMode::UserVercel, true},
                                           WithheldCase{"request_files_changed", DeployMode::Request, true}),
                         CaseName());

// A failure the session shows after the pass (the live page answering an error) withdraws the
// offer, and the same success taken in again later, with no check begun since, brings nothing
// back: only a new check's pass does.
TEST_F(DeployActionsTest, AFailureWithdrawsTheOfferAndAnOlderSuccessTakenAgainIsNoPass)
{
    BuildSessionStore &session = workspace->buildSessionStore();
    session.markSucceeded();
    // The offer follows the success with a delay, so it is waited for; the withdrawal below is
    // checked at once.
    ASSERT_TRUE(waitUntil([this] { return workspace->deployOffer().holds(); }));

    session.markFailed(u"Server error: GET / answered HTTP 500 after the run's page check"_s);
    EXPECT_FALSE(workspace->deployOffer().holds());
    state().setLastLocalBuildOk(false);
    session.markSucceeded();
    // Awaited to its end before the offer is looked at again, so an offer that this reading
    // brought back would be seen.
    awaitTask(files().readBackDisk());
    EXPECT_FALSE(workspace->deployOffer().holds()) << workspace->deployOffer().whyOff().toStdString();

    awaitTask(orchestrator().deployRequestHosting());
    EXPECT_EQ(standIn().count(kProvision), 0);
}

TEST_F(DeployActionsTest, TheOfferAfterASuccessIsOneChatLineAndNothingElse)
{
    // Counted first because opening the workspace may already have put lines in the chat.
    const qsizetype linesBefore = chat().lines().size();
    orchestrator().offerDeployAfterSuccess(u"Next.js"_s);
    ASSERT_EQ(chat().lines().size(), linesBefore + 1);
    const ChatLine &offer = chat().lines().constLast();
    EXPECT_EQ(offer.role, ChatLine::assistantRole);
    EXPECT_FALSE(offer.isStreaming);
    EXPECT_EQ(offer.text, u"✓ Next.js succeeded locally on this computer.\n"
                          "\n"
                          "Deploy is separate from Run. Choose:\n"
                          "1. Deploy to your own Vercel account (paste token in Deploy)\n"
                          "2. Request hosting from Qel / Halvorn\n"
                          "3. Stay local\n"
                          "\n"
                          "Use the Deploy button in the toolbar when ready."_s);
    // The offer only informs: choosing stays with the user, so no sheet opens and no request
    // leaves.
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::DeployChoice));
    EXPECT_EQ(standIn().count(kProvision), 0);
}

} // namespace
