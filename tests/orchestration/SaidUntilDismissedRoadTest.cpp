// What the app set aside or left out stays said when the project is left or the app quit, and is
// said again when it opens, until the user dismisses it. Driven through the real workspace against
// the stand-in.
#include "WorkspaceRoadsFixture.h"

#include <QFile>

#include <sys/stat.h>

using namespace qel;
using namespace qel::test;

namespace {

using SaidUntilDismissedRoadTest = WorkspaceRoadsTest;

TEST_F(SaidUntilDismissedRoadTest, TheNoticeIsBackAfterReopeningWithTheSameEntriesUntilDismissed)
{
    const QString main = u"lib/main.dart"_s;
    setCloudFiles(kFlutterProject + QList<standin::StoredFile>{{u"notes.txt"_s, u"notes\n"_s}});
    open();
    FilesStore *files = &workspace->files();
    files->setAutosaveDelay(0ms);
    // Changed in the terminal and in the editor: the disk's text is set aside. A pipe where a file
    // was: left out of the backup.
    putFile(root, main, "void main() { fromTheTerminal(); }\n");
    ASSERT_TRUE(QFile::remove(root + u"/notes.txt"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/notes.txt"_s).constData(), 0644), 0);
    files->updateFile(main, u"void main() { typed(); }\n"_s);
    ASSERT_TRUE(waitUntil([files] {
        return !files->notice().setAside().isEmpty() && !files->notice().leftOut().isEmpty() && !files->isDirty();
    })) << files->status().toStdString();
    const QList<SetAsideFiles> setAside = files->notice().setAside();
    const QStringList lines = files->notice().lines();

    // As at quit.
    workspace.reset();
    open();
    files = &workspace->files();
    EXPECT_EQ(files->notice().setAside(), setAside);
    EXPECT_EQ(files->notice().lines(), lines);

    files->notice().dismiss();
    workspace.reset();
    open();
    files = &workspace->files();
    EXPECT_TRUE(files->notice().isEmpty()) << files->notice().lines().join(u'\n').toStdString();
    ASSERT_TRUE(awaitTask(files->backupToCloud())) << files->status().toStdString();
    EXPECT_TRUE(files->status().contains(u"left out: notes.txt (unreadable)"_s)) << files->status().toStdString();
    EXPECT_TRUE(files->notice().isEmpty()) << "seen, and still the same file left out";
}

} // namespace
