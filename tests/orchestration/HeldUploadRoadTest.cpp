// A backup the service is slow to take keeps the project's turn until its answer is in: the user
// types on, the newer text waits behind it and goes after it, so the service ends with the newest
// text, in one window and with the window closed and opened again between. A backup that never
// answers ends its turn at its time-out, yet the service may still take it after the newer one:
// the status does not say the newer one is backed up, and it goes again once the older can no
// longer land. Driven through the real workspace against the stand-in, which takes a held upload
// on release even when its client has gone.
#include "WorkspaceRoadsFixture.h"

#include "service/APIClientTesting.h"
#include "support/GivenUpTimeouts.h"
#include "support/TestCases.h"
#include "workspace/files/ServiceFilesQueue.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace qel;
using namespace qel::test;
using standin::ScriptedReply;

namespace {

const QString kMain = u"lib/main.dart"_s;

class HeldUploadRoadTest : public WorkspaceRoadsTest
{
protected:
    void SetUp() override
    {
        WorkspaceRoadsTest::SetUp();
        setCloudFiles(kFlutterProject);
        flutterCalls({});
        openForTyping();
    }

    void openForTyping()
    {
        open();
        files().setAutosaveDelay(0ms);
        files().setSelectedPath(kMain);
    }

    FilesStore &files() const { return workspace->files(); }
    ServiceFilesQueue &queue() const { return *files().serviceQueue(); }

    // Types a line at the end of the main file; the disk has it at once, whatever the service does.
    QByteArray type(const char *line)
    {
        const QString typed = files().selectedContent() + QString::fromLatin1(line) + u'\n';
        files().updateSelected(typed);
        EXPECT_TRUE(waitUntil([&] { return fileContent(root, kMain) == typed.toUtf8(); }))
            << "the keystroke waited for the service";
        return typed.toUtf8();
    }

    QByteArray cloudText() { return atService().value(kMain, "<missing>"); }

    // Nothing is left to send, and no request for the files is on its way or waiting.
    bool allSent() const
    {
        return !files().isDirty() && !queue().isBusy() && queue().waitingCount() == 0 && uploads.pendingCount() == 0;
    }
};

struct Between {
    std::string name;
    bool reopen = false; // the window closed and the project opened again after the held line
};

void PrintTo(const Between &c, std::ostream *out)
{
    *out << c.name;
}

class TypingPastAHeldBackupTest : public HeldUploadRoadTest, public ::testing::WithParamInterface<Between>
{
};

TEST_P(TypingPastAHeldBackupTest, TheNewerTextWaitsForItsAnswerAndReachesTheServiceLast)
{
    const QByteArray first = type("// A");
    ASSERT_TRUE(waitUntil([&] { return allSent() && cloudText() == first; }));
    holdNext(kUpload, ScriptedReply::route());
    const QByteArray held = type("// B");
    waitForHeldReply();
    if (GetParam().reopen) {
        workspace.reset();
        // The closed window hands its backup over; it waits behind the held one.
        ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 1; }));
        openForTyping();
        ASSERT_EQ(files().selectedContent().toUtf8(), held);
    }
    const int sentBefore = count(kUpload);
    const QByteArray newest = type("// C");

    EXPECT_TRUE(waitUntil([this] { return queue().waitingCount() > 0; })) << "the newer backup did not wait";
    EXPECT_EQ(count(kUpload), sentBefore) << "a newer backup went out while the held one had no answer";
    EXPECT_TRUE(files().isDirty());
    EXPECT_EQ(standIn().releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([this] { return allSent(); }));

    EXPECT_EQ(cloudText(), newest);
    EXPECT_EQ(fileContent(root, kMain), newest);
    EXPECT_EQ(files().selectedContent().toUtf8(), newest);
    EXPECT_EQ(files().status(), u"Cloud backup · 2 files"_s);
}

INSTANTIATE_TEST_SUITE_P(Windows, TypingPastAHeldBackupTest,
                         ::testing::Values(Between{"in_one_window"}, Between{"closed_and_reopened", true}), CaseName());

// The held backup gets no answer in its time: the newer one goes, but the service may still take
// the older after it, so the newer is not said to be backed up until it went again once the older
// could no longer land.
TEST_F(HeldUploadRoadTest, ABackupThatNeverAnswersLeavesTheNewestAtTheServiceAfterItLands)
{
    const QByteArray first = type("// A");
    ASSERT_TRUE(waitUntil([&] { return allSent() && cloudText() == first; }));
    const APIClientTesting::ScopedRequestTimeouts shortened(givenUpTimeouts({400ms, 3s}));
    holdNext(kUpload, ScriptedReply::route());
    type("// B");
    waitForHeldReply();
    const QByteArray newest = type("// C");

    // The held one timed out and the newer one was answered, but not confirmed.
    ASSERT_TRUE(waitUntil([this] { return files().status().startsWith(u"Cloud backup not confirmed · 2 files"_s); }))
        << files().status().toStdString();
    EXPECT_TRUE(files().isDirty());
    EXPECT_FALSE(files().backupFailed()) << "nothing to retry: it goes again by itself";
    const int sentBefore = count(kUpload);
    // The service takes the older text now, after the newer one.
    EXPECT_EQ(standIn().releaseHeld(), 1);

    ASSERT_TRUE(waitUntil([this] { return allSent(); }, 10s)) << files().status().toStdString();
    EXPECT_EQ(count(kUpload), sentBefore + 1) << "the newest text went once more";
    EXPECT_EQ(cloudText(), newest);
    EXPECT_EQ(fileContent(root, kMain), newest);
    EXPECT_EQ(files().status(), u"Cloud backup · 2 files"_s);
}

} // namespace

// How the held backup ends, and whether the service takes its list all the same: before its
// answer went, or after the newer list (a gateway that gave up on a service still working on it).
struct HostileEnd {
    std::string name;
    ScriptedReply answer; // sent at the first release
    standin::Taken taken = standin::Taken::Never;
    bool timesOut = false; // no answer comes in time; the service takes the list at the release
};

void PrintTo(const HostileEnd &c, std::ostream *out)
{
    *out << c.name;
}

class HostileBackupEnds : public HeldUploadRoadTest, public ::testing::WithParamInterface<HostileEnd>
{
protected:
    // The success is said only of a service that holds what the disk holds.
    void expectNoFalseClaim(const char *when)
    {
        if (!files().status().startsWith(u"Cloud backup · "_s))
            return;
        EXPECT_EQ(atService(), onDisk()) << when << ": " << files().status().toStdString();
    }

    bool sent(const QByteArray &text)
    {
        for (const standin::RecordedRequest &request : requestsOf(kUpload)) {
            for (const QJsonValue &record : request.json.value("files"_L1).toArray()) {
                if (record.toObject().value("path"_L1).toString() == kMain
                    && record.toObject().value("content"_L1).toString().toUtf8() == text)
                    return true;
            }
        }
        return false;
    }
};

TEST_P(HostileBackupEnds, LeaveTheNewestTextAtTheServiceAndClaimNoBackupBefore)
{
    const HostileEnd &end = GetParam();
    const QByteArray first = type("// A");
    ASSERT_TRUE(waitUntil([&] { return allSent() && cloudText() == first; }));
    const APIClientTesting::ScopedRequestTimeouts shortened(givenUpTimeouts({end.timesOut ? 400ms : 4s, 4s}));
    QObject::connect(&files(), &FilesStore::statusChanged, &files(), [this] { expectNoFalseClaim("a status"); });

    standIn().enqueue(kUpload, end.timesOut ? ScriptedReply::held(ScriptedReply::route())
                                            : ScriptedReply::takenAnyway(ScriptedReply::held(end.answer), end.taken));
    type("// B");
    waitForHeldReply();
    const QByteArray newest = type("// C");
    if (!end.timesOut) {
        EXPECT_TRUE(waitUntil([this] { return queue().waitingCount() > 0; })) << "the newer backup did not wait";
        EXPECT_EQ(standIn().releaseHeld(), 1);
    }
    // The newer list went and was answered.
    ASSERT_TRUE(waitUntil([&] { return sent(newest) && !queue().isBusy(); }, 10s)) << files().status().toStdString();
    expectNoFalseClaim("the newer list's answer");
    if (end.timesOut || end.taken == standin::Taken::AtNextRelease) {
        // The service takes the older list now, after the newer one.
        EXPECT_EQ(standIn().releaseHeld(), 1);
        expectNoFalseClaim("the older list taken late");
    }

    ASSERT_TRUE(waitUntil([&] { return allSent() && cloudText() == newest; }, 20s))
        << files().status().toStdString() << " · the service holds " << cloudText().toStdString();
    EXPECT_EQ(atService(), onDisk());
    EXPECT_EQ(files().selectedContent().toUtf8(), newest);
    EXPECT_EQ(files().status(), u"Cloud backup · 2 files"_s);
    EXPECT_FALSE(files().status().contains(u"<"_s));
}

const QByteArray kErrorPage = "<html><body><h1>502 Bad Gateway</h1></body></html>";
const QByteArray kGatewayTimeout = "<html><body><h1>504 Gateway Time-out</h1></body></html>";

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileBackupEnds,
    ::testing::Values(HostileEnd{"error_page_not_taken", ScriptedReply::raw(502, kErrorPage, "text/html")},
                      HostileEnd{"error_page_after_it_was_taken", ScriptedReply::raw(502, kErrorPage, "text/html"),
                                 standin::Taken::BeforeAnswer},
                      HostileEnd{"error_page_taken_after_the_newer", ScriptedReply::raw(502, kErrorPage, "text/html"),
                                 standin::Taken::AtNextRelease},
                      HostileEnd{"gateway_timeout_taken_after_the_newer",
                                 ScriptedReply::raw(504, kGatewayTimeout, "text/html"), standin::Taken::AtNextRelease},
                      HostileEnd{"html_with_200_not_taken",
                                 ScriptedReply::raw(200, "<html>Maintenance</html>", "text/html")},
                      HostileEnd{"cut_reply_after_it_was_taken", ScriptedReply::cut(R"({"ok":true,"count":2})", 6),
                                 standin::Taken::BeforeAnswer},
                      HostileEnd{"dropped_not_taken", ScriptedReply::drop()},
                      HostileEnd{"dropped_taken_after_the_newer", ScriptedReply::drop(), standin::Taken::AtNextRelease},
                      HostileEnd{"timed_out_taken_after_the_newer", {}, standin::Taken::AtNextRelease, true}),
    CaseName());
