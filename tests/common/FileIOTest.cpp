#include "common/FileIO.h"
#include "common/FileIOTesting.h"
#include "support/SmallFileSystem.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

// Another process that holds a file open as it was asked to until it is let go; in a child of
// this one, so what the check tells is told of another process.
class OtherProcess
{
public:
    OtherProcess(const QString &path, int flags)
    {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return;
        const QByteArray name = QFile::encodeName(path);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Its own ends only: the read of release ends once this process let go of its end.
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(name.constData(), flags);
            const char opened = fd >= 0 ? 1 : 0;
            char ignored = 0;
            if (::write(ready[1], &opened, 1) == 1)
                Q_UNUSED(::read(release[0], &ignored, 1));
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char opened = 0;
        m_holding = ::read(ready[0], &opened, 1) == 1 && opened == 1;
        ::close(ready[0]);
    }

    ~OtherProcess()
    {
        if (m_release >= 0)
            ::close(m_release);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

    bool isHolding() const { return m_holding; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};

struct OpenedElsewhere {
    const char *name;
    int flags;
    bool forWriting;
};

class OpenForWriting : public ::testing::TestWithParam<OpenedElsewhere>
{
protected:
    const std::chrono::milliseconds kWholePass = test::underLoad(FileIO::kProcPassBound);
};

} // namespace

TEST_P(OpenForWriting, IsToldOfAFileAnotherProcessHolds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"log.txt"_s);
    ASSERT_TRUE(FileIO::writeAtomically(path, "line\n"));
    {
        const OtherProcess other(path, GetParam().flags);
        ASSERT_TRUE(other.isHolding());
        EXPECT_EQ(FileIO::isOpenForWriting(path), GetParam().forWriting);
        // The pass over /proc, for where no lease can be taken, tells the same: given the time a
        // busy computer needs to finish it, as one cut short counts every file as open.
        EXPECT_EQ(FileIO::openForWriting({path}, kWholePass).contains(path), GetParam().forWriting);
        // Under another name (the file moved on) it is the same file.
        const QString moved = dir.filePath(u"moved.txt"_s);
        ASSERT_TRUE(QFile::rename(path, moved));
        EXPECT_EQ(FileIO::isOpenForWriting(moved), GetParam().forWriting);
        EXPECT_EQ(FileIO::openForWriting({moved}, kWholePass).contains(moved), GetParam().forWriting);
        ASSERT_TRUE(QFile::rename(moved, path));
    }
    EXPECT_FALSE(FileIO::isOpenForWriting(path)) << "once it let go";
    EXPECT_EQ(FileIO::openForWriting({path}, kWholePass), QSet<QString>()) << "once it let go";
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenForWriting,
                         ::testing::Values(OpenedElsewhere{"ToAppend", O_WRONLY | O_APPEND, true},
                                           OpenedElsewhere{"ToReadAndWrite", O_RDWR, true},
                                           OpenedElsewhere{"ToReadOnly", O_RDONLY, false},
                                           OpenedElsewhere{"AsAPathOnly", O_PATH, false}),
                         CaseName());

// A check while other programs open the file to write it again and again: such an open breaks the
// lease the check takes, and the signal that tells of it (SIGIO) would end the process by default.
TEST(FileIO, CheckingWhileAnotherProcessOpensTheFileToWriteLeavesThisOneRunning)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"log.txt"_s);
    ASSERT_TRUE(FileIO::writeAtomically(path, QByteArray()));
    const QByteArray name = QFile::encodeName(path);
    constexpr int kOpens = 100000;
    const pid_t opener = ::fork();
    ASSERT_GE(opener, 0);
    if (opener == 0) {
        // One byte per open, so the checks know how many there were.
        for (int open = 0; open < kOpens; ++open) {
            const int fd = ::open(name.constData(), O_WRONLY | O_APPEND);
            if (fd < 0 || ::write(fd, "x", 1) != 1)
                ::_exit(1);
            ::close(fd);
        }
        ::_exit(0);
    }
    // As fast as they come, for as long as the opens go on (bounded all the same).
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int checks = 0;
    while (QFileInfo(path).size() < kOpens && std::chrono::steady_clock::now() < bound) {
        Q_UNUSED(FileIO::isOpenForWriting(path));
        ++checks;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(opener, &status, 0), opener);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(QFileInfo(path).size(), kOpens);
    EXPECT_GT(checks, 0);
}
