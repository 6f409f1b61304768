// A text typed in a project the service no longer has, which a full disk refused as its window
// closed, and the disk still full at quit: the quit asks before it loses the text.
#include "app/HeldTextsAtQuit.h"

#include "files/FilesTestSupport.h"
#include "support/TestSupport.h"

#include "service/APIClient.h"
#include "widgets/AlertPresenter.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesNoticeRecord.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const WorkspaceFileItem kTyped{u"lib/main.dart"_s, u"void main() { typedAtClose(); }\n"_s};
constexpr int kTryAgain = 0;
constexpr int kQuitAnyway = 1;

// Answers each alert as the user would; room is made on the disk before the first answer when the
// test says so.
class QuitAlerts final : public AlertPresenter
{
public:
    explicit QuitAlerts(int answer) : m_answer(answer) {}

    QCoro::Task<int> present(Alert alert) override
    {
        shown.append(std::move(alert));
        if (makesRoom)
            full.reset();
        co_return m_answer;
    }

    QList<Alert> shown;
    std::optional<ScopedWriteFault> full;
    bool makesRoom = false;

private:
    int m_answer;
};

class HeldTextsAtQuitTest : public ::testing::Test
{
protected:
    // The text held at close, and the quit's first try to keep it met a full disk.
    void holdOnAFullDisk(QuitAlerts &alerts)
    {
        DetachedUploads::Upload refused{u"p1"_s, WorkingCopy(dirs.root), {kTyped}};
        refused.mayTakeSnapshot = false;
        refused.closeWrite = QtFuture::makeReadyFuture(WorkingCopyResult<SetAsideFiles>(Unexpected(
            WorkingCopyError{.message = u"No space left on device"_s, .failedFiles = {{kTyped.path(), u"full"_s}}})));
        uploads.keepRefusedAtClose(std::move(refused));
        ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
        alerts.full.emplace(
            [below = QString(dirs.root + u'/')](const QString &file) { return file.startsWith(below) ? ENOSPC : 0; });
        awaitTask(uploads.finish(5s));
        ASSERT_EQ(uploads.textsHeldAtClose().size(), 1) << "a text the disk refused stays held";
    }

    QStringList backupFolders() const
    {
        return QDir(dirs.root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Nothing of a keep the disk refused is left: no folder at all where none stood before.
    bool leftNoFolder() const
    {
        return QDir(dirs.root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    WorkingCopyDirs dirs;
    DetachedUploads uploads{APIClient::shared()};
};

} // namespace

TEST_F(HeldTextsAtQuitTest, OnceThereIsRoomTryAgainKeepsTheTextInTheBackupNamedByTheNotice)
{
    QuitAlerts alerts(kTryAgain);
    alerts.makesRoom = true;
    holdOnAFullDisk(alerts);
    EXPECT_TRUE(leftNoFolder()) << "no empty folder looks like a backup";

    awaitTask(keepHeldTextsAtQuit(uploads, alerts));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.constFirst().buttons, (QStringList{u"Try Again"_s, u"Quit Anyway"_s}));
    EXPECT_TRUE(alerts.shown.constFirst().informativeText.contains(kTyped.path()))
        << alerts.shown.constFirst().informativeText.toStdString();
    EXPECT_TRUE(uploads.textsHeldAtClose().isEmpty());
    const QStringList folders = backupFolders();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(fileContent(dirs.root + u"/.qel/backup/"_s + folders.constFirst(), kTyped.path()), kTyped.contentUtf8());
    const FilesNoticeRecord record = FilesNoticeRecord::read(dirs.root + u"/.qel/notice.json"_s);
    ASSERT_EQ(record.setAside.size(), 1);
    EXPECT_EQ(record.setAside.constFirst().notWritten, (QList<NotWritten>{{kTyped.path(), NotWritten::Why::NoRoom}}));
}

TEST_F(HeldTextsAtQuitTest, QuitAnywayEndsTheQuitAndLeavesNoEmptyBackupFolder)
{
    QuitAlerts alerts(kQuitAnyway);
    holdOnAFullDisk(alerts);

    awaitTask(keepHeldTextsAtQuit(uploads, alerts));
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(leftNoFolder());
}
