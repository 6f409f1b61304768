// What a write swapped out of the working copy waits in ".qel/swapped-out" while another program may
// still write to it: every writer the kernel counts keeps it there, what they write is kept and
// named, and nothing waits there without end.
#include "FilesTestSupport.h"
#include "StampedCopy.h"

#include "common/FileIO.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/WorkingCopy.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kBefore = "export const a = 1;\n";

QStringList waitingBelow(const QString &root)
{
    return filesBelow(root + u"/.qel/swapped-out"_s);
}

QList<WorkspaceFileItem> numberedFiles(int count, const QByteArray &text)
{
    QList<WorkspaceFileItem> files;
    for (int i = 0; i < count; ++i)
        files.append(WorkspaceFileItem::fromUtf8(u"src/f%1.ts"_s.arg(i, 4, 10, QChar(u'0')), text));
    return files;
}

// How another program holds a file it may still write: through a bind mount of the working copy
// (as a development container does), by a shared writable mapping whose descriptor it closed, or
// by a descriptor through which it appends and then puts the file's modification time back (as a
// tool that keeps times does).
enum class HeldBy { BindMount, SharedMapping, TimesPutBack };

// Another process that opened the working copy's kFile as it is held, and writes in place when told.
class Holder
{
public:
    enum class State { Holding, NoNamespace, Failed };

    Holder(const QString &root, const QString &mountPoint, HeldBy how)
    {
        int ready[2];
        int go[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
            return;
        const QByteArray rootName = QFile::encodeName(root);
        const QByteArray mountName = QFile::encodeName(mountPoint);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            holdAndWrite(rootName, mountName, how, ready[1], go[0]);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_go = go[1];
        pollfd wait{ready[0], POLLIN, 0};
        char told = 'f';
        if (m_pid > 0 && ::poll(&wait, 1, int(kDefaultBound.count())) == 1 && ::read(ready[0], &told, 1) == 1)
            m_state = told == 'h' ? State::Holding : told == 'n' ? State::NoNamespace : State::Failed;
        ::close(ready[0]);
    }

    ~Holder()
    {
        if (m_go >= 0)
            ::close(m_go);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    State state() const { return m_state; }

    // Tells it to write, and waits for it to end: whether it wrote all it meant to.
    bool writeAndEnd()
    {
        const bool told = ::write(m_go, "w", 1) == 1;
        ::close(m_go);
        m_go = -1;
        int status = 0;
        const bool ended = ::waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return told && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // What the file holds once it wrote.
    static QByteArray written(HeldBy how)
    {
        return how == HeldBy::SharedMapping ? kChange + kBefore.mid(kChange.size()) : kBefore + kAppended;
    }

private:
    static inline const QByteArray kAppended = "// appended through a mount\n";
    static inline const QByteArray kChange = "EXPORT";

    [[noreturn]] static void holdAndWrite(const QByteArray &root, const QByteArray &mountPoint, HeldBy how, int ready,
                                          int go)
    {
        const QByteArray relative = QFile::encodeName(kFile);
        int fd = -1;
        void *mapped = MAP_FAILED;
        if (how == HeldBy::BindMount) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0
                || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(root.constData(), mountPoint.constData(), nullptr, MS_BIND, nullptr) != 0) {
                Q_UNUSED(::write(ready, "n", 1));
                ::_exit(0);
            }
            fd = ::open(QByteArray(mountPoint + '/' + relative).constData(), O_WRONLY | O_APPEND);
        } else if (how == HeldBy::TimesPutBack) {
            fd = ::open(QByteArray(root + '/' + relative).constData(), O_WRONLY | O_APPEND);
        } else {
            // Only the mapping holds the file from here on: no descriptor of it is left open.
            const int opened = ::open(QByteArray(root + '/' + relative).constData(), O_RDWR);
            if (opened >= 0)
                mapped = ::mmap(nullptr, size_t(kBefore.size()), PROT_READ | PROT_WRITE, MAP_SHARED, opened, 0);
            ::close(opened);
        }
        const bool holding = how == HeldBy::SharedMapping ? mapped != MAP_FAILED : fd >= 0;
        Q_UNUSED(::write(ready, holding ? "h" : "f", 1));
        char told = 0;
        if (!holding || ::read(go, &told, 1) != 1)
            ::_exit(1);
        bool wrote = false;
        if (how == HeldBy::TimesPutBack) {
            struct stat before {
            };
            wrote = ::fstat(fd, &before) == 0
                    && ::write(fd, kAppended.constData(), size_t(kAppended.size())) == kAppended.size();
            const timespec kept[2] = {{0, UTIME_OMIT}, before.st_mtim};
            wrote = wrote && ::futimens(fd, kept) == 0;
        } else if (how == HeldBy::BindMount) {
            wrote = ::write(fd, kAppended.constData(), size_t(kAppended.size())) == kAppended.size();
        } else {
            std::memcpy(mapped, kChange.constData(), size_t(kChange.size()));
            wrote = ::msync(mapped, size_t(kBefore.size()), MS_SYNC) == 0;
        }
        ::_exit(wrote ? 0 : 1);
    }

    pid_t m_pid = -1;
    int m_go = -1;
    State m_state = State::Failed;
};

struct HeldAcross {
    const char *name;
    HeldBy how;
};

class WriterTheKernelCounts : public ::testing::TestWithParam<HeldAcross>
{
};

} // namespace

// A program holding the file when a write swaps its own text in writes there only later: the file
// waits for it through every write that comes meanwhile, and what it wrote is then kept and named.
TEST_P(WriterTheKernelCounts, WhatItWritesAcrossASwapIsKeptAndNamed)
{
    const HeldBy how = GetParam().how;
    Stamped s;
    if (!swapsHere(s.dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    Holder holder(s.dirs.root, s.dirs.outside, how);
    if (holder.state() == Holder::State::NoNamespace)
        GTEST_SKIP() << "this computer gives no user and mount namespace to bind-mount the working copy in";
    ASSERT_EQ(holder.state(), Holder::State::Holding);

    s.edit("export const a = 2;\n");
    const auto swapped = s.copy.writeFile(s.memory.at(indexOfPath(s.memory, kFile)));
    ASSERT_TRUE(swapped) << swapped.error().message.toStdString();
    EXPECT_TRUE(swapped->isEmpty());
    const auto next = s.copy.writeFile({kFile, u"export const a = 3;\n"_s});
    ASSERT_TRUE(next) << next.error().message.toStdString();
    EXPECT_TRUE(next->isEmpty());
    EXPECT_EQ(s.copy.settleSwappedOut(), SetAsideFiles()) << "it is still held";
    ASSERT_EQ(waitingBelow(s.dirs.root).size(), 1);

    ASSERT_TRUE(holder.writeAndEnd());
    const SetAsideFiles settled = s.copy.settleSwappedOut();
    ASSERT_EQ(settled.replaced, QStringList{kFile});
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + settled.backupFolder, kFile), Holder::written(how));
    EXPECT_EQ(waitingBelow(s.dirs.root), QStringList());
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "export const a = 3;\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterTheKernelCounts,
                         ::testing::Values(HeldAcross{"ThroughABindMount", HeldBy::BindMount},
                                           HeldAcross{"ByASharedWritableMapping", HeldBy::SharedMapping},
                                           HeldAcross{"PuttingItsTimesBack", HeldBy::TimesPutBack}),
                         CaseName());

namespace {

struct ManyHeld {
    const char *name;
    int files;
    int keptBeyond; // held files kept in a backup folder at once
};

class HeldOpenBeyondTheBound : public ::testing::TestWithParam<ManyHeld>
{
};

} // namespace

// Files still held open for writing wait up to a number; the longest waiting beyond it go to a
// backup folder, named, where their writers' texts still land. Once let go, the rest go unnamed.
TEST_P(HeldOpenBeyondTheBound, TheLongestWaitingAreKeptAndNamed)
{
    const ManyHeld &c = GetParam();
    WorkingCopyDirs dirs;
    if (!swapsHere(dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    const WorkingCopy copy(dirs.root, std::make_shared<DiskStamps>());
    for (int i = 0; i < c.files; ++i)
        putFile(dirs.root, u"src/f%1.ts"_s.arg(i, 4, 10, QChar(u'0')), "before\n");
    const ProjectRead read = copy.readProject();
    copy.noteTaken(read.files, read.stats, read.seenNs);
    std::vector<std::unique_ptr<QFile>> writers;
    QList<WorkspaceFileItem> changed;
    for (const WorkspaceFileItem &file : read.files) {
        writers.push_back(std::make_unique<QFile>(dirs.root + u'/' + file.path()));
        ASSERT_TRUE(writers.back()->open(QIODevice::Append));
        changed.append(WorkspaceFileItem::fromUtf8(file.path(), "after\n"));
    }
    const auto written = copy.materialize(changed, false);
    ASSERT_TRUE(written) << written.error().message.toStdString();
    ASSERT_EQ(waitingBelow(dirs.root).size(), c.files);

    const SetAsideFiles settled = copy.settleSwappedOut();
    EXPECT_EQ(settled.replaced.size(), c.keptBeyond);
    EXPECT_EQ(waitingBelow(dirs.root).size(), c.files - c.keptBeyond);
    for (const QString &path : settled.replaced) {
        QFile &writer = **std::find_if(writers.begin(), writers.end(),
                                       [&](const auto &file) { return file->fileName().endsWith(u'/' + path); });
        ASSERT_EQ(writer.write("late\n"), 5);
        writer.flush();
        EXPECT_EQ(fileContent(dirs.root + u'/' + settled.backupFolder, path), "before\nlate\n");
    }

    writers.clear();
    EXPECT_EQ(copy.settleSwappedOut(), SetAsideFiles());
    EXPECT_EQ(waitingBelow(dirs.root), QStringList());
}

// Settling a turn at a time: turns go on while they let files go and more wait behind them, and
// end where what waits longest is still held, rather than look at the same files again and again.
TEST(SwappedOutTurns, TurnsGoOnOnlyWhileTheyLetFilesGo)
{
    WorkingCopyDirs dirs;
    if (!swapsHere(dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    const WorkingCopy copy(dirs.root, std::make_shared<DiskStamps>());
    const QList<WorkspaceFileItem> files = numberedFiles(10, "before\n");
    for (const WorkspaceFileItem &file : files)
        putFile(dirs.root, file.path(), "before\n");
    const ProjectRead read = copy.readProject();
    copy.noteTaken(read.files, read.stats, read.seenNs);
    // The oldest four stay held.
    std::vector<std::unique_ptr<QFile>> writers;
    for (qsizetype i = 0; i < 4; ++i) {
        writers.push_back(std::make_unique<QFile>(dirs.root + u'/' + files.at(i).path()));
        ASSERT_TRUE(writers.back()->open(QIODevice::Append));
    }
    for (const WorkspaceFileItem &file : numberedFiles(10, "after\n"))
        ASSERT_TRUE(copy.materialize({file}, false));
    ASSERT_EQ(waitingBelow(dirs.root).size(), 10);

    EXPECT_FALSE(copy.settleSomeSwappedOut(4).goOn) << "the four held let nothing go";
    EXPECT_EQ(waitingBelow(dirs.root).size(), 10);
    writers.clear();
    EXPECT_TRUE(copy.settleSomeSwappedOut(4).goOn);
    EXPECT_EQ(waitingBelow(dirs.root).size(), 6);
    EXPECT_TRUE(copy.settleSomeSwappedOut(4).goOn);
    EXPECT_FALSE(copy.settleSomeSwappedOut(4).goOn) << "none waits behind the last two";
    EXPECT_EQ(waitingBelow(dirs.root), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldOpenBeyondTheBound,
                         ::testing::Values(ManyHeld{"AtTheBound", 200, 0}, ManyHeld{"OneOver", 201, 1}), CaseName());

namespace {

struct NoFurtherWrite {
    const char *name;
    bool reopened; // the window went before the disk was quiet, and the project is opened again
    int files;     // written over themselves at once
};

class NothingWaitsWithoutEnd : public ::testing::TestWithParam<NoFurtherWrite>
{
protected:
    void SetUp() override { QDir(projects).removeRecursively(); }
    void TearDown() override { QDir(projects).removeRecursively(); }

    const QString projects = QDir::homePath() + u"/QEL-Projects"_s;
};

} // namespace

// A project written once and left alone keeps no second copy of what the write replaced.
TEST_P(NothingWaitsWithoutEnd, TheSwappedOutFolderEmptiesWithNoFurtherWrite)
{
    auto mirror = std::make_unique<LocalProjectMirror>(u"quiet"_s);
    const QString root = mirror->rootPath();
    QDir().mkpath(root);
    if (!swapsHere(root))
        GTEST_SKIP() << "this file system cannot swap two names";
    const int count = GetParam().files;
    mirror->onDisk([count](const WorkingCopy &copy) { return copy.materialize(numberedFiles(count, kBefore), false); })
        .waitForFinished();
    auto rewrite = mirror->onDisk(
        [count](const WorkingCopy &copy) { return copy.materialize(numberedFiles(count, "changed\n"), false); });
    rewrite.waitForFinished();
    ASSERT_TRUE(rewrite.result()) << rewrite.result().error().message.toStdString();
    ASSERT_EQ(waitingBelow(root).size(), count);
    if (GetParam().reopened) {
        mirror.reset();
        ASSERT_EQ(waitingBelow(root).size(), count);
        mirror = std::make_unique<LocalProjectMirror>(u"quiet"_s);
    }

    EXPECT_TRUE(waitUntil([&] { return waitingBelow(root).isEmpty(); }));
    for (const WorkspaceFileItem &file : numberedFiles(count, {}))
        ASSERT_EQ(fileContent(root, file.path()), "changed\n");
    EXPECT_EQ(filesBelow(root + u"/.qel/backup"_s), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingWaitsWithoutEnd,
                         ::testing::Values(NoFurtherWrite{"WhileTheWindowStays", false, 1},
                                           NoFurtherWrite{"AtTheNextOpen", true, 1},
                                           // More than one turn of the disk queue settles.
                                           NoFurtherWrite{"ALargeWriteTurnByTurn", false, 150}),
                         CaseName());
