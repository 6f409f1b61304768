#include "app/UpdateChecker.h"
#include "service/APIClient.h"
#include "service/AppConfig.h"
#include "service/AppConfigTesting.h"

#include "support/AppFakes.h"
#include "support/StandInFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::RouteKey;
using standin::ScriptedReply;

namespace {

// Carries no query: the same key counts the requests and queues the replies, while the query is
// checked in the request's target.
const RouteKey kReleases{"GET", u"/api/desktop/releases"_s};

class UpdateCheckerTest : public StandInTest
{
protected:
    void check() { awaitTask(UpdateChecker::check(alerts, urls)); }

    void offerRelease(const QString &version) { standIn().state().latestReleaseVersion = version; }

    ScriptedAlertPresenter alerts;
    RecordingUrlOpener urls;
};

struct OfferCase {
    const char *name;
    QString release;
    bool offered;
};

class UpdateOfferTest : public UpdateCheckerTest, public ::testing::WithParamInterface<OfferCase>
{
};

struct ReplyCase {
    const char *name;
    int status;
    QByteArray body;
    bool offered;
};

class UpdateReplyTest : public UpdateCheckerTest, public ::testing::WithParamInterface<ReplyCase>
{
};

} // namespace

TEST_P(UpdateOfferTest, OffersTheAlertOnlyForANewerRelease)
{
    offerRelease(GetParam().release);
    check();
    EXPECT_EQ(alerts.shown.size(), GetParam().offered ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(UpdateChecker, UpdateOfferTest,
                         ::testing::Values(OfferCase{"same", u"0.4.29"_s, false}, OfferCase{"older", u"0.4.3"_s, false},
                                           OfferCase{"fewer_parts", u"0.4"_s, false},
                                           OfferCase{"next_patch", u"0.4.30"_s, true},
                                           OfferCase{"patch_100", u"0.4.100"_s, true},
                                           OfferCase{"extra_part", u"0.4.29.1"_s, true}),
                         CaseName());

TEST_F(UpdateCheckerTest, TheAlertNamesBothVersionsAndOpenDownloadsOpensTheDownloadsPage)
{
    // The scripted answer stays at its default, which picks the first button, Open Downloads.
    offerRelease(u"0.4.30"_s);
    check();

    ASSERT_EQ(alerts.shown.size(), 1);
    const Alert &alert = alerts.shown.constFirst();
    EXPECT_EQ(alert.message, u"Qel 0.4.30 is available"_s);
    EXPECT_EQ(alert.informativeText, u"You have 0.4.29. Download the latest version from the website."_s);
    EXPECT_EQ(alert.buttons, (QStringList{u"Open Downloads"_s, u"Later"_s}));
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl(AppConfig::apiBase() + u"/en/downloads"_s)});
}

TEST_F(UpdateCheckerTest, LaterOpensNothing)
{
    offerRelease(u"0.4.30"_s);
    // Index into the alert's buttons: 0 is Open Downloads, 1 is Later.
    alerts.answer = 1;
    check();
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(urls.opened.isEmpty());
}

TEST_F(UpdateCheckerTest, AsksWithTheUserAgentOnlyAndTheQueryAsWritten)
{
    // Without a token set, the missing Authorization header below would prove nothing.
    APIClient::shared().setAccessToken(u"secret-token"_s);
    check();

    ASSERT_EQ(standIn().count(kReleases), 1);
    const auto &request = standIn().requests().constLast();
    EXPECT_EQ(request.target, "/api/desktop/releases?platform=macos_universal");
    EXPECT_EQ(request.header("User-Agent"), AppConfig::userAgent().toUtf8());
    EXPECT_TRUE(request.header("Authorization").isEmpty());
    EXPECT_TRUE(request.header("X-QEL-Desktop").isEmpty());
}

TEST_P(UpdateReplyTest, ReadsOnlyTheFirstReleaseOfAWellFormedBodyWhateverTheStatus)
{
    standIn().enqueue(kReleases, ScriptedReply::raw(GetParam().status, GetParam().body));
    check();
    EXPECT_EQ(alerts.shown.size(), GetParam().offered ? 1 : 0);
}

// A 500 with a readable newer release still offers it: the body decides, not the status. The newer
// 9.0 in second place is ignored, yet a second entry that is no object spoils the whole body,
// though the first names 0.5.0.
INSTANTIATE_TEST_SUITE_P(
    UpdateChecker, UpdateReplyTest,
    ::testing::Values(ReplyCase{"error_status_with_newer_release", 500, R"({"releases":[{"version":"0.5.0"}]})", true},
                      ReplyCase{"older_first_newer_second", 200,
                                R"({"releases":[{"version":"0.4.1"},{"version":"9.0"}]})", false},
                      ReplyCase{"empty_list", 200, R"({"releases":[]})", false},
                      ReplyCase{"version_is_a_number", 200, R"({"releases":[{"version":5}]})", false},
                      ReplyCase{"releases_not_a_list", 200, R"({"releases":{"version":"0.5.0"}})", false},
                      ReplyCase{"a_release_that_is_no_object", 200, R"({"releases":[{"version":"0.5.0"},"x"]})", false},
                      ReplyCase{"error_object", 404, R"({"error":"Not found"})", false},
                      ReplyCase{"not_json", 200, "<html>0.5.0</html>", false},
                      ReplyCase{"top_level_list", 200, R"([{"version":"0.5.0"}])", false}),
    CaseName());

TEST_F(UpdateCheckerTest, AnUnreachableServiceEndsTheCheckSilently)
{
    // Listening and closing again yields a local port that was free a moment ago, so a connection
    // to it is refused rather than left waiting.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    AppConfig::Testing::setApiBase(u"http://127.0.0.1:%1"_s.arg(port));

    check();
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(UpdateCheckerTest, CheckInBackgroundReturnsBeforeTheReplyAndAlertsLater)
{
    offerRelease(u"1.0"_s);
    UpdateChecker::checkInBackground(alerts, urls);
    // The reply needs the event loop, which waitUntil lets run; an alert already here would mean
    // the call had waited.
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(waitUntil([this] { return !alerts.shown.isEmpty(); }));
}
