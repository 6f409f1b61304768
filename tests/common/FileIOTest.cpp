#include "common/FileIO.h"
#include "common/FileIOTesting.h"
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

TEST(FileIO, WritesWholeFilesWithTheirPermissionsAndReadsThemBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"note.txt"_s);
    const auto written = FileIO::writeAtomically(path, "first", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(written) << written.error().toStdString();
    ASSERT_TRUE(FileIO::writeAtomically(path, "second version"));

    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    const auto read = FileIO::readWhole(path, 1024);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "second version");
}

TEST(FileIO, ReportsFailuresInsteadOfCuttingOrHalfWriting)
{
    QTemporaryDir dir;
    const auto missingFolder = FileIO::writeAtomically(dir.filePath(u"absent/note.txt"_s), "x");
    ASSERT_FALSE(missingFolder);
    EXPECT_TRUE(missingFolder.error().contains(u"absent/note.txt"_s));

    const QString path = dir.filePath(u"big.txt"_s);
    ASSERT_TRUE(FileIO::writeAtomically(path, QByteArray(100, 'x')));
    EXPECT_FALSE(FileIO::readWhole(path, 99));
    EXPECT_TRUE(FileIO::readWhole(path, 100));
    EXPECT_FALSE(FileIO::readWhole(dir.filePath(u"nothing"_s), 100));
}

TEST(FileIO, ReadsWholeFilesOfAnySizeUnderTheLimitAndFilesThatHideTheirSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"large.bin"_s);
    const QByteArray large(3 * 1024 * 1024 + 7, 'y');
    ASSERT_TRUE(FileIO::writeAtomically(path, large));
    EXPECT_EQ(*FileIO::readWhole(path, 64 * 1024 * 1024), large);
    EXPECT_FALSE(FileIO::readWhole(path, large.size() - 1));

    // A file of the kernel's says its size is 0.
    const auto status = FileIO::readWhole(u"/proc/self/status"_s, 1 << 20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->contains("Pid:"));
}

TEST(FileIO, ReadsOnlyTheTailOfALargeFileAndSaysWhetherItWasCut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"log.txt"_s);
    ASSERT_TRUE(FileIO::writeAtomically(path, "0123456789"));

    const auto cut = FileIO::readTail(path, 4);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->bytes, "6789");
    EXPECT_TRUE(cut->cut);

    const auto whole = FileIO::readTail(path, 10);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bytes, "0123456789");
    EXPECT_FALSE(whole->cut);

    EXPECT_FALSE(FileIO::readTail(dir.filePath(u"nothing"_s), 4));
}

TEST(FileIO, AFileWrittenBesideReplacesItsTargetOnlyWhenMovedIntoPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"run.sh"_s);
    ASSERT_TRUE(
        FileIO::writeAtomically(path, "old", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const auto beside = FileIO::writeBeside(path, "new");
    ASSERT_TRUE(beside) << beside.error().toStdString();
    EXPECT_EQ(*FileIO::readWhole(path, 100), "old");
    EXPECT_EQ(*FileIO::readWhole(beside->path, 100), "new");
    EXPECT_TRUE(QFileInfo(beside->path).fileName().startsWith(u'.'));
    EXPECT_EQ(beside->written.st_size, 3);

    ASSERT_TRUE(FileIO::moveIntoPlace(beside->path, path));
    EXPECT_EQ(*FileIO::readWhole(path, 100), "new");
    // What the written file's descriptor told is the file now in place.
    struct stat placed {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &placed), 0);
    EXPECT_EQ(placed.st_ino, beside->written.st_ino);
    EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(FileIO::syncFileSystem(path));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"run.sh"_s});
}

TEST(FileIO, AFailedMoveIntoPlaceLeavesNothingBeside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"folder/inside"_s));
    const QString path = dir.filePath(u"folder"_s);
    const auto beside = FileIO::writeBeside(path, "content");
    ASSERT_TRUE(beside);
    const auto moved = FileIO::moveIntoPlace(beside->path, path);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().contains(path));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"folder"_s});
    EXPECT_FALSE(FileIO::writeBeside(dir.filePath(u"absent/x"_s), "x"));
}

TEST(FileIO, ASwapPutsTheWrittenFileInPlaceAndHandsBackWhatStoodThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"notes.md"_s);
    ASSERT_TRUE(FileIO::writeAtomically(path, "saved by another program"));
    const auto beside = FileIO::writeBeside(path, "new");
    ASSERT_TRUE(beside);

    const auto swapped = FileIO::swapIntoPlace(beside->path, path);
    ASSERT_TRUE(swapped) << swapped.error().toStdString();
    if (*swapped == FileIO::Swap::Unsupported)
        GTEST_SKIP() << "this file system cannot swap two names";
    ASSERT_EQ(*swapped, FileIO::Swap::Swapped);
    EXPECT_EQ(*FileIO::readWhole(path, 100), "new");
    EXPECT_EQ(*FileIO::readWhole(beside->path, 100), "saved by another program");

    // Nothing there: nothing moves, and the written file stays for the caller.
    const QString gone = dir.filePath(u"gone.md"_s);
    const auto left = FileIO::writeBeside(gone, "new");
    ASSERT_TRUE(left);
    EXPECT_EQ(FileIO::swapIntoPlace(left->path, gone).value(), FileIO::Swap::PathGone);
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_EQ(*FileIO::readWhole(left->path, 100), "new");

    // A file system without the swap moves nothing either.
    FileIO::Testing::refuseSwaps(true);
    const auto refused = FileIO::swapIntoPlace(left->path, path);
    FileIO::Testing::refuseSwaps(false);
    EXPECT_EQ(refused.value(), FileIO::Swap::Unsupported);
    EXPECT_EQ(*FileIO::readWhole(path, 100), "new");
    EXPECT_EQ(*FileIO::readWhole(left->path, 100), "new");

    const auto failed = FileIO::swapIntoPlace(dir.filePath(u"absent"_s), path);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().contains(path));
    EXPECT_EQ(*FileIO::readWhole(path, 100), "new");
}

// A full disk fails the write and leaves the file it would have replaced whole, with nothing
// beside it; with room again, the write goes through.
TEST(FileIO, AWriteOnAFullDiskFailsAndLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"small"_s);
    test::SmallFileSystem disk(folder, u"64k"_s);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = folder + u"/record.json"_s;
    ASSERT_TRUE(FileIO::writeAtomically(path, R"({"origin":"mac_created"})"));
    ASSERT_TRUE(disk.fill());

    const auto whole = FileIO::writeAtomically(path, R"({"origin":"cloud_import"})");
    ASSERT_FALSE(whole);
    EXPECT_TRUE(whole.error().endsWith(u"record.json: No space left on device"_s)) << whole.error().toStdString();
    EXPECT_EQ(*FileIO::readWhole(path, 1024), R"({"origin":"mac_created"})");
    const auto beside = FileIO::writeBeside(path, "x");
    ASSERT_FALSE(beside);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{u".filler"_s, u"record.json"_s}));

    ASSERT_TRUE(disk.free());
    ASSERT_TRUE(FileIO::writeAtomically(path, R"({"origin":"cloud_import"})"));
    EXPECT_EQ(*FileIO::readWhole(path, 1024), R"({"origin":"cloud_import"})");
}
