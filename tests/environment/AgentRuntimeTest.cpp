#include "environment/AgentRuntime.h"

#include "common/ToolPathsTesting.h"
#include "service/AppConfigTesting.h"

#include "environment/EnvironmentTestSupport.h"
#include "support/StandInFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;

namespace {

// Every look-up answers from a folder of this test only: no node there unless a case puts one.
class FindNodeTest : public ::testing::Test
{
protected:
    void SetUp() override { ToolPaths::Testing::setFakeFolder(m_tools.path()); }
    void TearDown() override
    {
        // The override is static state that outlives the fixture object. The nvm tree lies under
        // the home folder, outside m_tools, so it has to be removed separately.
        ToolPaths::Testing::reset();
        QDir(nvmFolder()).removeRecursively();
    }

    static QString nvmFolder() { return QDir::homePath() + u"/.nvm/versions/node"_s; }

    // With withNode false the bin folder exists but stays empty, which shows whether the look-up
    // checks for the file itself. A failed ASSERT here returns from this helper only, and the
    // calling test goes on.
    static void installVersion(const QString &version, bool withNode)
    {
        const QString bin = nvmFolder() + u'/' + version + u"/bin"_s;
        ASSERT_TRUE(QDir().mkpath(bin));
        if (withNode)
            writeFile(bin + u"/node"_s, "#!/bin/sh\n", kPrivateFolder);
    }

    QString toolPath(const QString &name) const { return m_tools.filePath(name); }

    QTemporaryDir m_tools;
};

TEST_F(FindNodeTest, AnInstalledNodeComesFirst)
{
    // Both places hold a node, so the result shows the order: the tool folder wins over nvm.
    installVersion(u"v20.11.1"_s, true);
    writeFile(toolPath(u"node"_s), "#!/bin/sh\n", kPrivateFolder);
    EXPECT_EQ(awaitTask(AgentRuntime::findNode()), toolPath(u"node"_s));
}

// One layout of the nvm folder and the version whose node should be chosen from it.
struct NvmCase {
    const char *name;
    QStringList versionsWithNode;
    QStringList versionsWithoutNode;
    QString expected; // a version folder, or "" for none
};

// WithParamInterface adds just the parameter. TestWithParam would bring a second ::testing::Test
// base beside the one in FindNodeTest.
class FindNodeInNvm : public FindNodeTest, public ::testing::WithParamInterface<NvmCase>
{
};

TEST_P(FindNodeInNvm, TriesTheHighestVersionFirst)
{
    for (const QString &version : GetParam().versionsWithNode)
        installVersion(version, true);
    for (const QString &version : GetParam().versionsWithoutNode)
        installVersion(version, false);
    const std::optional<QString> node = awaitTask(AgentRuntime::findNode());
    // findNode gives an optional, so "none found" is compared with nullopt and not with an empty
    // path.
    if (GetParam().expected.isEmpty())
        EXPECT_EQ(node, std::nullopt);
    else
        EXPECT_EQ(node, nvmFolder() + u'/' + GetParam().expected + u"/bin/node"_s);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, FindNodeInNvm,
    ::testing::Values(
        NvmCase{"NumericOrderNotTextOrder", {u"v18.20.4"_s, u"v20.11.1"_s, u"v9.0.0"_s}, {}, u"v20.11.1"_s},
        NvmCase{"MinorByValue", {u"v18.9.0"_s, u"v18.20.4"_s}, {}, u"v18.20.4"_s},
        NvmCase{"SkipsAVersionWithoutNode", {u"v18.20.4"_s, u"v9.0.0"_s}, {u"v20.11.1"_s}, u"v18.20.4"_s},
        NvmCase{"NoVersions", {}, {}, QString()}),
    CaseName());

TEST_F(FindNodeTest, FallsBackToTheLoginShellAndTakesOnlyItsPath)
{
    QTemporaryDir profileBin;
    writeFile(profileBin.filePath(u"node"_s), "#!/bin/sh\n", kPrivateFolder);
    // A plain file among the version folders must neither count as a version nor stop the look-up
    // before it reaches the shell.
    writeFile(nvmFolder() + u"/.DS_Store"_s, "");
    linkFake(m_tools.path(), u"zsh"_s, u"zsh"_s);
    // A PATH is searched from left to right, so with the profile folder first, a node the machine
    // has in /usr/bin cannot be the answer.
    const ScopedEnv path("QEL_FAKE_ZSH_PATH", profileBin.path().toUtf8() + ":/usr/bin:/bin");
    // The greeting stands for what a user's profile may print. The expected path below has none of
    // it, so the look-up has to separate the PATH from other output.
    const ScopedEnv noise("QEL_FAKE_ZSH_NOISE", "Welcome back!\n");

    EXPECT_EQ(awaitTask(AgentRuntime::findNode()), profileBin.filePath(u"node"_s));
}

TEST_F(FindNodeTest, ALoginShellThatNeverAnswersGivesNoNodeWithinItsLimit)
{
    linkFake(m_tools.path(), u"zsh"_s, u"zsh"_s);
    const ScopedEnv hang("QEL_FAKE_ZSH_HANG", "1");
    // The short limit keeps the case quick. Running out of time gives the same nullopt as finding
    // nothing, so a caller sees one kind of failure.
    EXPECT_EQ(awaitTask(AgentRuntime::findNode(300ms)), std::nullopt);
}

// The configured text becomes the API base, and the address is then judged against it.
struct AddressCase {
    const char *name;
    QString configured;
    QString address;
    bool allowed;
};

class ScriptAddress : public ::testing::TestWithParam<AddressCase>
{
protected:
    // The API base is shared by the whole process, so a later test would otherwise still see the
    // last row's value.
    void TearDown() override { AppConfig::Testing::reset(); }
};

TEST_P(ScriptAddress, OnlyTheConfiguredServiceOverHttpsOrLoopbackHttp)
{
    AppConfig::Testing::setApiBase(GetParam().configured);
    EXPECT_EQ(AgentRuntime::isServiceScriptAddress(QUrl(GetParam().address)), GetParam().allowed);
}

// Most rows change one part of an accepted address: the port from 8787 to 9999, the scheme, the
// host or the user info. NonLoopbackHttp is the exception: address and base agree there, and it is
// still refused because plain http is accepted on loopback alone.
INSTANTIATE_TEST_SUITE_P(
    Origins, ScriptAddress,
    ::testing::Values(
        AddressCase{"LoopbackStandIn", u"http://127.0.0.1:8787"_s, u"http://127.0.0.1:8787/qel-env-agent.mjs"_s, true},
        AddressCase{"LoopbackOtherPort", u"http://127.0.0.1:8787"_s, u"http://127.0.0.1:9999/qel-env-agent.mjs"_s,
                    false},
        AddressCase{"HttpsService", u"https://api.qel.dev"_s, u"https://api.qel.dev/qel-env-agent.mjs"_s, true},
        AddressCase{"HttpToAnHttpsService", u"https://api.qel.dev"_s, u"http://api.qel.dev/qel-env-agent.mjs"_s, false},
        AddressCase{"NonLoopbackHttp", u"http://api.qel.dev"_s, u"http://api.qel.dev/qel-env-agent.mjs"_s, false},
        AddressCase{"AnotherHost", u"https://api.qel.dev"_s, u"https://evil.example/qel-env-agent.mjs"_s, false},
        AddressCase{"UserInfo", u"https://api.qel.dev"_s, u"https://me@api.qel.dev/qel-env-agent.mjs"_s, false},
        AddressCase{"FileAddress", u"https://api.qel.dev"_s, u"file:///etc/passwd"_s, false}),
    CaseName());

class DownloadTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        m_script = m_folder.filePath(u"qel-env-agent.mjs"_s);
        // The failure cases compare the file with exactly this text, which tells a kept script
        // from a replaced or half-written one.
        writeFile(m_script, "earlier script");
    }

    QString scriptUrl() { return standIn().baseUrl() + u"/qel-env-agent.mjs"_s; }
    Expected<Done, QString> download(std::chrono::milliseconds limit = 10s, CancelTokenPtr cancel = {})
    {
        return awaitTask(AgentRuntime::download(scriptUrl(), m_script, std::move(cancel), limit));
    }

    QTemporaryDir m_folder;
    QString m_script;
};

TEST_F(DownloadTest, WritesTheWholeScriptReadableByThisUserOnly)
{
    const Expected<Done, QString> downloaded = download();
    ASSERT_TRUE(downloaded) << downloaded.error().toStdString();
    EXPECT_TRUE(readFile(m_script).contains("qel-env-agent"));
    EXPECT_EQ(modeOf(m_script), kOwnerOnly);

    const auto requests = standIn().requests(kEnvScript);
    ASSERT_EQ(requests.size(), 1);
    // The script is fetched without the user's bearer token and without the desktop header.
    for (const QByteArray header : {"Authorization", "X-QEL-Desktop"})
        EXPECT_TRUE(requests.first().header(header).isEmpty()) << header.constData();
}

TEST_F(DownloadTest, AnEmptySuccessfulReplyWritesAnEmptyScript)
{
    standIn().enqueue(kEnvScript, ScriptedReply::raw(204, {}, "text/javascript"));
    ASSERT_TRUE(download());
    // A 204 is a success with no body, so the earlier script is replaced by an empty one. Checking
    // that the file exists keeps a deleted file from passing as an empty one.
    EXPECT_TRUE(QFileInfo::exists(m_script));
    EXPECT_EQ(readFile(m_script), QByteArray());
}

struct FailureCase {
    const char *name;
    std::function<void(standin::StandInService &)> script;
    QString expectedText;
};

class DownloadFailure : public DownloadTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(DownloadFailure, KeepsTheEarlierScriptAndSaysWhy)
{
    GetParam().script(standIn());
    const Expected<Done, QString> downloaded = download(300ms);
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(downloaded.error().contains(GetParam().expectedText)) << downloaded.error().toStdString();
    EXPECT_EQ(readFile(m_script), QByteArray("earlier script"));
    // In HeldPastTheLimit this lets the late reply go after the download has given up. The second
    // read checks that it does not reach the file.
    standIn().releaseHeld();
    EXPECT_EQ(readFile(m_script), QByteArray("earlier script"));
}

// A refused status is reported by its number, while a timeout and a cut connection have wording of
// their own. CutBody matters most for the file, since half a script must not take the earlier
// one's place.
INSTANTIATE_TEST_SUITE_P(
    Replies, DownloadFailure,
    ::testing::Values(FailureCase{"NotFound",
                                  [](standin::StandInService &s) {
                                      s.enqueue(kEnvScript, ScriptedReply::raw(404, "<html>no</html>"));
                                  },
                                  u"HTTP 404"_s},
                      FailureCase{"HeldPastTheLimit",
                                  [](standin::StandInService &s) {
                                      s.enqueue(kEnvScript,
                                                ScriptedReply::held(ScriptedReply::raw(200, "late script")));
                                  },
                                  u"took too long"_s},
                      FailureCase{"CutBody",
                                  [](standin::StandInService &s) {
                                      s.enqueue(kEnvScript, ScriptedReply::cut("console.log('half of it');", 13));
                                  },
                                  u"lost before its reply was complete"_s},
                      FailureCase{
                          "ServerError",
                          [](standin::StandInService &s) { s.enqueue(kEnvScript, ScriptedReply::raw(500, "{}")); },
                          u"HTTP 500"_s}),
    CaseName());

TEST_F(DownloadTest, ARedirectToAnotherPortIsNotFollowed)
{
    // A second service with its own request log, so the test can see whether the redirect was
    // followed.
    standin::StandInService elsewhere;
    ASSERT_TRUE(elsewhere.listen(0));
    ScriptedReply redirect = ScriptedReply::raw(302, {}, "text/plain");
    redirect.headers = {{"Location", (elsewhere.baseUrl() + u"/qel-env-agent.mjs"_s).toUtf8()}};
    standIn().enqueue(kEnvScript, redirect);

    const Expected<Done, QString> downloaded = download();
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(downloaded.error().contains(u"another address"_s)) << downloaded.error().toStdString();
    // The error text alone would also fit a refusal made after asking the other port. The zero
    // count shows that no request went there.
    EXPECT_EQ(elsewhere.count(kEnvScript), 0);
    EXPECT_EQ(readFile(m_script), QByteArray("earlier script"));
}

TEST_F(DownloadTest, RefusedAddressesSendNothing)
{
    // Using https is not enough, as the third address shows: the host must also be the configured
    // one.
    for (const QString &address : {QString(), u"http://example.com/qel-env-agent.mjs"_s,
                                   u"https://example.com/qel-env-agent.mjs"_s, u"not a url"_s}) {
        const Expected<Done, QString> downloaded = awaitTask(AgentRuntime::download(address, m_script));
        EXPECT_FALSE(downloaded) << address.toStdString();
    }
    EXPECT_TRUE(standIn().requests().isEmpty());
    EXPECT_EQ(readFile(m_script), QByteArray("earlier script"));
}

TEST_F(DownloadTest, ACancelEndsAHeldDownloadAtOnce)
{
    standIn().enqueue(kEnvScript, ScriptedReply::held(ScriptedReply::raw(200, "late script")));
    const CancelTokenPtr cancel = CancelToken::create();
    QObject::connect(&standIn(), &standin::StandInService::replyHeld, cancel.get(), &CancelToken::cancel);

    QElapsedTimer clock;
    clock.start();
    const Expected<Done, QString> downloaded = download(60s, cancel);
    ASSERT_FALSE(downloaded);
    // The download's own limit is 60 s, so an end within 10,000 ms has to come from the cancel.
    EXPECT_LT(clock.elapsed(), 10'000);
    EXPECT_TRUE(downloaded.error().contains(u"stopped"_s)) << downloaded.error().toStdString();
    EXPECT_EQ(readFile(m_script), QByteArray("earlier script"));
}

} // namespace
