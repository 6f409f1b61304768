// A backup the service is slow to take keeps the project's turn until its answer is in: the user
// types on, the newer text waits behind it and goes after it, so the service ends with the newest
// text, in one window and with the window closed and opened again between. A backup that never
// answers ends its turn at its time-out, yet the service may still take it after the newer one:
// the status does not say the newer one is backed up, and it goes again once the older can no
// longer land. Driven through the real workspace against the stand-in, which takes a held upload
// on release even when its client has gone.
#include "WorkspaceRoadsFixture.h"

#include "service/APIClientTesting.h"
#include "support/TestCases.h"
#include "workspace/files/ServiceFilesQueue.h"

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
    const APIClientTesting::ScopedRequestTimeouts shortened({400ms, 3s});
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
