// Texts the full disk refused as their window closed, which no snapshot at the service keeps, and
// the disk still full at quit: the quit asks before it loses them, saying for each why.
#include "app/HeldTextsAtQuit.h"

#include "files/FilesTestSupport.h"
#include "files/WorkspaceServiceTest.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include "service/APIClient.h"
#include "widgets/AlertPresenter.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesNoticeRecord.h"
#include "workspace/files/ProjectHistoryStore.h"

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

using Keeper = DetachedUploads::Upload::Keeper;

class HeldTextsAtQuitTest : public WorkspaceServiceTest
{
protected:
    // The texts held at close, and the quit's first try to keep them met a full disk. With a
    // backup, the files go to the service as well.
    void holdOnAFullDisk(QuitAlerts &alerts, const QList<WorkspaceFileItem> &refusedTexts = {kTyped},
                         Keeper keeper = Keeper::NoProject, bool backup = false)
    {
        QHash<QString, QString> failed;
        for (const WorkspaceFileItem &text : refusedTexts)
            failed.insert(text.path(), u"full"_s);
        DetachedUploads::Upload refused{u"p1"_s, WorkingCopy(root), refusedTexts};
        refused.keeper = keeper;
        refused.closeWrite = QtFuture::makeReadyFuture(WorkingCopyResult<SetAsideFiles>(
            Unexpected(WorkingCopyError{.message = u"No space left on device"_s, .failedFiles = failed})));
        if (backup)
            uploads.start(std::move(refused));
        else
            uploads.keepRefusedAtClose(std::move(refused));
        ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
        alerts.full.emplace(
            [below = QString(root + u'/')](const QString &file) { return file.startsWith(below) ? ENOSPC : 0; });
        awaitTask(uploads.finish(5s));
        ASSERT_FALSE(uploads.textsHeldAtClose().isEmpty()) << "a text the disk refused stays held";
    }

    QStringList backupFolders() const
    {
        return QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Nothing of a keep the disk refused is left: no folder at all where none stood before.
    bool leftNoFolder() const { return QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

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
    EXPECT_TRUE(uploads.textsHeldAtClose().isEmpty());
    const QStringList folders = backupFolders();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(fileContent(root + u"/.qel/backup/"_s + folders.constFirst(), kTyped.path()), kTyped.contentUtf8());
    const FilesNoticeRecord record = FilesNoticeRecord::read(root + u"/.qel/notice.json"_s);
    ASSERT_EQ(record.setAside.size(), 1);
    EXPECT_EQ(record.setAside.constFirst().notWritten,
              (QList<NotWritten>{{kTyped.path(), NotWritten::Why::NoRoomProjectGone}}));
}

TEST_F(HeldTextsAtQuitTest, QuitAnywayEndsTheQuitAndLeavesNoEmptyBackupFolder)
{
    QuitAlerts alerts(kQuitAnyway);
    holdOnAFullDisk(alerts);

    awaitTask(keepHeldTextsAtQuit(uploads, alerts));
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(leftNoFolder());
}

struct HeldReasonCase {
    const char *name;
    Keeper keeper;
    int refused; // texts the disk refused; past the snapshot's cap the last is held
    bool backup;
    NotWritten::Why why;
    QString said; // after the held text's path in the alert
};

class HeldTextsAtQuitReasonTest : public HeldTextsAtQuitTest, public ::testing::WithParamInterface<HeldReasonCase>
{
};

// The alert, the notice record and the notice it makes say of each text the reason that is so,
// and nothing about the service that is not.
TEST_P(HeldTextsAtQuitReasonTest, TheAlertAndTheNoticeSayWhyEachTextIsNotKept)
{
    const HeldReasonCase &row = GetParam();
    QList<WorkspaceFileItem> texts;
    for (int i = 0; i < row.refused; ++i)
        texts.append({u"lib/f%1.dart"_s.arg(i, 3, 10, QChar(u'0')), u"text %1\n"_s.arg(i)});
    const QString held = texts.constLast().path();
    QuitAlerts alerts(kTryAgain);
    alerts.makesRoom = true;
    holdOnAFullDisk(alerts, texts, row.keeper, row.backup);
    ASSERT_EQ(uploads.textsHeldAtClose().size(), 1);

    awaitTask(keepHeldTextsAtQuit(uploads, alerts));
    ASSERT_EQ(alerts.shown.size(), 1);
    const QString said = alerts.shown.constFirst().informativeText;
    EXPECT_TRUE(said.contains(QString(localLabel + u'/' + held + u" — "_s + row.said))) << said.toStdString();
    if (row.why != NotWritten::Why::NoRoomProjectGone) {
        EXPECT_FALSE(said.contains(u"no longer has the project"_s)) << said.toStdString();
    }

    const QByteArray json = fileContent(root, u".qel/notice.json"_s);
    const FilesNoticeRecord record = FilesNoticeRecord::fromJson(json);
    ASSERT_EQ(record.setAside.size(), 1) << json.toStdString();
    EXPECT_EQ(record.setAside.constFirst().notWritten, (QList<NotWritten>{{held, row.why}}));
    EXPECT_FALSE(json.contains("lackedBy")) << "nothing was moved, so nothing lacks it: " << json.toStdString();
}

const int kPastCap = int(ProjectHistoryStore::maxSnapshotFiles) + 1;

INSTANTIATE_TEST_SUITE_P(
    Reasons, HeldTextsAtQuitReasonTest,
    ::testing::Values(
        HeldReasonCase{"project_gone", Keeper::NoProject, 1, false, NotWritten::Why::NoRoomProjectGone,
                       u"the service no longer has the project: lost at Quit Anyway."_s},
        HeldReasonCase{"no_snapshot", Keeper::NoSnapshot, 1, false, NotWritten::Why::NoRoomNoSnapshot,
                       u"no snapshot at the service keeps it: lost at Quit Anyway."_s},
        HeldReasonCase{"past_the_cap_unchanged", Keeper::Snapshot, kPastCap, false, NotWritten::Why::NoRoomPastCap,
                       u"past the 200 files the snapshot taken at close holds, in the service's copy of the "
                       u"project: after Quit Anyway, only there."_s},
        HeldReasonCase{"past_the_cap_backed_up", Keeper::Snapshot, kPastCap, true, NotWritten::Why::NoRoomPastCap,
                       u"past the 200 files the snapshot taken at close holds, in the service's copy of the "
                       u"project: after Quit Anyway, only there."_s}),
    CaseName());
