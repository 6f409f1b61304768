// The last instant of a write: another program's save that lands between the write's last look at
// a file and the moment the written file takes its place, or between that moment and what the write
// records of it, is kept, not overwritten; and the path never stands empty while its text is set
// aside.
#include "FilesTestSupport.h"
#include "StampedCopy.h"

#include "common/FileIO.h"
#include "common/FileIOTesting.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkingCopyTesting.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kBefore = "export const a = 1;\n";
const QByteArray kMine = "export const a = 2;\n";

// What stands at a path: a file's bytes, "<folder>", "<link>" or "<missing>".
QByteArray whatIsAt(const QString &root, const QString &path)
{
    const QFileInfo info(root + u'/' + path);
    if (info.isSymLink())
        return "<link>";
    if (info.isDir())
        return "<folder>";
    return fileContent(root, path);
}

// Saves the way most editors do: the whole text written beside, then renamed over the file.
void saveByRename(const QString &root, const QString &path, const QByteArray &text)
{
    putFile(root, path + u".saving"_s, text);
    ASSERT_TRUE(::rename(QFile::encodeName(root + u'/' + path + u".saving"_s).constData(),
                         QFile::encodeName(root + u'/' + path).constData())
                == 0);
}

// Another program's save of kFile: a formatter's line added in place, or an editor's whole text
// renamed over it.
void formatInPlace(const QString &root)
{
    appendTo(root, kFile, "// formatted\n");
}

void saveOver(const QString &root)
{
    saveByRename(root, kFile, "// saved\n");
}

// The written files this program leaves beside their targets (".name.qel-…") until they are moved.
QStringList leftBeside(const QString &root)
{
    QStringList left;
    for (const QString &file : filesBelow(root)) {
        if (!file.startsWith(u".qel/"_s) && file.contains(u".qel-"_s))
            left.append(file);
    }
    return left;
}

struct LateSave {
    const char *name;
    bool fileThere; // the write replaces a file, else it makes one
    std::function<void(const QString &root)> save;
    bool batch;
    QByteArray onDisk;                 // after the write
    QByteArray keptAside;              // the other program's text below the backup folder; "" for none
    QList<NotWritten> notWritten = {}; // the write's text kept aside instead
};

class SavedAfterTheLastLook : public ::testing::TestWithParam<LateSave>
{
protected:
    void TearDown() override { WorkingCopyTesting::setAfterLastLook({}); }
};

} // namespace

TEST_P(SavedAfterTheLastLook, IsKeptAndNamedNotOverwritten)
{
    const LateSave &c = GetParam();
    Stamped s;
    if (!swapsHere(s.dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    if (!c.fileThere) {
        ASSERT_TRUE(QFile::remove(s.dirs.root + u'/' + kFile));
    }
    s.edit(kMine);
    bool saved = false;
    WorkingCopyTesting::setAfterLastLook([&](const QString &path) {
        if (path == kFile && !std::exchange(saved, true))
            c.save(s.dirs.root);
    });

    const auto written =
        c.batch ? s.copy.materialize(s.memory, false) : s.copy.writeFile(s.memory.at(indexOfPath(s.memory, kFile)));
    ASSERT_TRUE(written) << written.error().message.toStdString();
    ASSERT_TRUE(saved);
    EXPECT_EQ(whatIsAt(s.dirs.root, kFile), c.onDisk);
    EXPECT_EQ(written->notWritten, c.notWritten);
    if (c.keptAside.isEmpty()) {
        EXPECT_TRUE(written->replaced.isEmpty());
    } else {
        EXPECT_EQ(written->replaced, QStringList{kFile});
        EXPECT_EQ(fileContent(s.dirs.root + u'/' + written->backupFolder, kFile), c.keptAside);
    }
    if (!c.notWritten.isEmpty()) {
        EXPECT_EQ(fileContent(s.dirs.root + u'/' + written->backupFolder, kFile), kMine);
    }
    EXPECT_EQ(leftBeside(s.dirs.root), QStringList());

    // What the write left is known: the next one over it sets nothing aside.
    if (c.onDisk == kMine) {
        const auto next = s.copy.writeFile({kFile, u"export const a = 3;\n"_s});
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavedAfterTheLastLook,
    ::testing::Values(LateSave{"InPlaceAlone", true, formatInPlace, false, kMine, kBefore + "// formatted\n"},
                      LateSave{"InPlaceInABatch", true, formatInPlace, true, kMine, kBefore + "// formatted\n"},
                      LateSave{"ByRenameAlone", true, saveOver, false, kMine, "// saved\n"},
                      LateSave{"ByRenameInABatch", true, saveOver, true, kMine, "// saved\n"},
                      LateSave{"WhereNothingWasAlone", false,
                               [](const QString &root) { putFile(root, kFile, "// generated\n"); }, false, kMine,
                               "// generated\n"},
                      LateSave{"WhereNothingWasInABatch", false,
                               [](const QString &root) { putFile(root, kFile, "// generated\n"); }, true, kMine,
                               "// generated\n"},
                      LateSave{"AFolderInItsPlace",
                               true,
                               [](const QString &root) {
                                   QFile::remove(root + u'/' + kFile);
                                   putFile(root, kFile + u"/inside.ts"_s, "inside");
                               },
                               false,
                               "<folder>",
                               {},
                               {{kFile, NotWritten::Why::Folder}}},
                      LateSave{"ALinkInItsPlace",
                               true,
                               [](const QString &root) {
                                   QFile::remove(root + u'/' + kFile);
                                   putLink(root + u"/README.md"_s, root, kFile);
                               },
                               false,
                               "<link>",
                               {},
                               {{kFile, NotWritten::Why::Link}}}),
    CaseName());

TEST(LastInstant, WhatCameOutGoesBackWhenNoBackupCanTakeIt)
{
    Stamped s;
    if (!swapsHere(s.dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    // Backups go below ".qel", which a tool made a file.
    putFile(s.dirs.root, u".qel"_s, "not a folder");
    WorkingCopyTesting::setAfterLastLook([&](const QString &) { appendTo(s.dirs.root, kFile, "// formatted\n"); });
    const auto written = s.copy.writeFile({kFile, QString::fromUtf8(kMine)});
    WorkingCopyTesting::setAfterLastLook({});

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, WorkingCopyError::Kind::Failed);
    EXPECT_TRUE(written.error().message.contains(kFile));
    EXPECT_EQ(fileContent(s.dirs.root, kFile), kBefore + "// formatted\n");
    EXPECT_EQ(leftBeside(s.dirs.root), QStringList());
}

// A tool that opened the file to append just before the write swapped its own in writes once the
// write is over (`echo … >> file`): its line lands in the file that came out, not in a removed one,
// and the next write keeps that aside and names it.
TEST(LastInstant, AnAppendOpenedBeforeTheSwapLandsInTheFileKeptAside)
{
    Stamped s;
    if (!swapsHere(s.dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    QFile appender(s.dirs.root + u'/' + kFile);
    WorkingCopyTesting::setAfterLastLook([&](const QString &path) {
        if (path == kFile && !appender.isOpen())
            appender.open(QIODevice::WriteOnly | QIODevice::Append);
    });
    const auto written = s.copy.writeFile({kFile, QString::fromUtf8(kMine)});
    WorkingCopyTesting::setAfterLastLook({});
    ASSERT_TRUE(written) << written.error().message.toStdString();
    ASSERT_TRUE(appender.isOpen());
    ASSERT_EQ(appender.write("APPEND-1\n"), 9);
    appender.close();
    EXPECT_EQ(fileContent(s.dirs.root, kFile), kMine);

    const auto next = s.copy.writeFile({kFile, u"export const a = 3;\n"_s});
    ASSERT_TRUE(next) << next.error().message.toStdString();
    ASSERT_EQ(next->replaced, QStringList{kFile});
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + next->backupFolder, kFile), kBefore + "APPEND-1\n");
    EXPECT_EQ(leftBeside(s.dirs.root), QStringList());
}

// A program that only reads the file (a build, `tail -f`) writes nothing there: nothing is kept.
TEST(LastInstant, AReaderOpenAcrossTheSwapLeavesNothingAside)
{
    Stamped s;
    if (!swapsHere(s.dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    QFile reader(s.dirs.root + u'/' + kFile);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    const auto written = s.copy.writeFile({kFile, QString::fromUtf8(kMine)});
    ASSERT_TRUE(written) << written.error().message.toStdString();
    EXPECT_TRUE(written->isEmpty());
    EXPECT_EQ(fileContent(s.dirs.root, kFile), kMine);
    EXPECT_EQ(reader.readAll(), kBefore);
}

// A file system that cannot swap two names writes as it always did: by a rename after the last look.
TEST(LastInstant, WithoutASwapTheRenameStillWritesAndTheLastLookStillKeeps)
{
    Stamped s;
    FileIO::Testing::refuseSwaps(true);
    const auto plain = s.copy.writeFile({kFile, QString::fromUtf8(kMine)});
    ASSERT_TRUE(plain) << plain.error().message.toStdString();
    EXPECT_TRUE(plain->isEmpty());
    EXPECT_EQ(fileContent(s.dirs.root, kFile), kMine);

    bool changed = false;
    WorkingCopyTesting::setBeforeReplace([&](const QString &) {
        if (!std::exchange(changed, true))
            appendTo(s.dirs.root, kFile, "// formatted\n");
    });
    const auto written = s.copy.writeFile({kFile, u"export const a = 3;\n"_s});
    WorkingCopyTesting::setBeforeReplace({});
    FileIO::Testing::refuseSwaps(false);

    ASSERT_TRUE(written) << written.error().message.toStdString();
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "export const a = 3;\n");
    EXPECT_EQ(written->replaced, QStringList{kFile});
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + written->backupFolder, kFile), kMine + "// formatted\n");
    EXPECT_EQ(leftBeside(s.dirs.root), QStringList());
}

namespace {

// Another program saving one file again and again. It swaps its text in, as the app does, so that
// it knows which of its own saves it replaced itself: those are not the app's to keep.
class RacingSaver
{
public:
    explicit RacingSaver(QString path) : m_path(std::move(path)), m_beside(m_path + u".saving"_s) {}

    // Saves once each time the app is about to look at the file for the last time, as soon as it
    // can: its save lands just before that look, between it and the rename, or after.
    void run(const std::atomic<int> &lastLooks, const std::atomic<bool> &stop)
    {
        int seen = 0;
        while (!stop.load()) {
            const int now = lastLooks.load();
            if (now == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = now;
            if (!saveOnce(m_saves))
                return;
            ++m_saves;
        }
    }

    int saves() const { return m_saves; }
    bool failed() const { return m_failed; }
    // Its saves that a later save of its own took away.
    const QSet<QByteArray> &replacedByItself() const { return m_replacedByItself; }

    static QByteArray text(int save)
    {
        return QByteArray("wri ") + QByteArray::number(save).rightJustified(4, '0') + '\n';
    }

private:
    bool saveOnce(int save)
    {
        const QByteArray beside = QFile::encodeName(m_beside);
        const QByteArray path = QFile::encodeName(m_path);
        const QByteArray content = text(save);
        const int fd = ::open(beside.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.constData(), size_t(content.size())) != content.size()) {
            m_failed = true;
            return false;
        }
        ::close(fd);
        // The path always holds a file: the app never leaves it empty, not even while it sets a
        // text aside.
        if (::renameat2(AT_FDCWD, beside.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE) != 0) {
            m_failed = true;
            return false;
        }
        QFile out(m_beside);
        if (out.open(QIODevice::ReadOnly)) {
            const QByteArray was = out.readAll();
            if (was.startsWith("wri "))
                m_replacedByItself.insert(was);
        }
        ::unlink(beside.constData());
        return true;
    }

    const QString m_path;
    const QString m_beside;
    int m_saves = 0;
    bool m_failed = false;
    QSet<QByteArray> m_replacedByItself;
};

// Every text in the working copy and its backup folders.
QSet<QByteArray> textsKept(const QString &root)
{
    QSet<QByteArray> kept{fileContent(root, kFile)};
    QDirIterator backups(root + u"/.qel/backup"_s, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (backups.hasNext()) {
        QFile file(backups.next());
        if (file.open(QIODevice::ReadOnly))
            kept.insert(file.readAll());
    }
    return kept;
}

} // namespace

TEST(LastInstant, AnotherProgramSavingAllAlongLosesNoSave)
{
    Stamped s;
    if (!swapsHere(s.dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    RacingSaver saver(s.dirs.root + u'/' + kFile);
    std::atomic<int> lastLooks{0};
    std::atomic<bool> stop{false};
    WorkingCopyTesting::setBeforeReplace([&](const QString &) { ++lastLooks; });
    std::thread other([&] { saver.run(lastLooks, stop); });
    // As many writes as a burst of typing makes; one that meets a disk changing under it at every
    // attempt gives up and writes nothing, which loses nothing either.
    constexpr int kWrites = 300;
    for (int write = 0; write < kWrites; ++write)
        Q_UNUSED(s.copy.writeFile({kFile, u"app %1\n"_s.arg(write, 4, 10, QChar(u'0'))}));
    stop = true;
    other.join();
    WorkingCopyTesting::setBeforeReplace({});
    ASSERT_FALSE(saver.failed());

    // Every save is on disk, kept in a backup folder, or was replaced by a later save of its own.
    const QSet<QByteArray> kept = textsKept(s.dirs.root);
    QStringList lost;
    for (int save = 0; save < saver.saves(); ++save) {
        const QByteArray text = RacingSaver::text(save);
        if (!kept.contains(text) && !saver.replacedByItself().contains(text))
            lost.append(QString::fromUtf8(text.trimmed()));
    }
    EXPECT_EQ(lost, QStringList()) << "of " << saver.saves() << " saves";
    EXPECT_EQ(leftBeside(s.dirs.root), QStringList());
}

namespace {

// Appends one line the way a shell's ">>" does: the file made when nothing stands there.
void appendWithCreate(const QString &path, const QByteArray &line)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, line.constData(), size_t(line.size())), line.size());
    ::close(fd);
}

bool isRegularFile(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

const QByteArray kOnDisk = "changed on disk\n";

// A write that sets the disk's text of kFile aside, from a working copy read as a load reads it.
struct SetAsideRoad {
    const char *name;
    QByteArray diskText;    // what the write finds there, and keeps
    QByteArray writtenText; // what it puts there
    std::function<WorkingCopyResult<SetAsideFiles>(Stamped &s)> write;
};

class AppendDuringASetAside : public ::testing::TestWithParam<SetAsideRoad>
{
protected:
    void TearDown() override { WorkingCopyTesting::setAfterLastLook({}); }
};

} // namespace

// A tool appending at the moment the text is set aside meets the file: its line goes with the text
// kept, and nothing it makes in an empty path is taken for the file.
TEST_P(AppendDuringASetAside, MeetsAFileAndItsLineIsKeptWithTheText)
{
    const SetAsideRoad &c = GetParam();
    Stamped s;
    const QString file = s.dirs.root + u'/' + kFile;
    const QByteArray line = "// appended during the set-aside\n";
    std::optional<bool> fileThere;
    WorkingCopyTesting::setAfterLastLook([&](const QString &path) {
        if (path != kFile || fileThere)
            return;
        fileThere = isRegularFile(file);
        appendWithCreate(file, line);
    });

    const auto written = c.write(s);
    ASSERT_TRUE(written) << written.error().message.toStdString();
    ASSERT_TRUE(fileThere.has_value());
    EXPECT_TRUE(*fileThere) << "the path stood empty";
    EXPECT_EQ(fileContent(s.dirs.root, kFile), c.writtenText);
    EXPECT_EQ(written->replaced, QStringList{kFile});
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + written->backupFolder, kFile), c.diskText + line);
    EXPECT_EQ(leftBeside(s.dirs.root), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, AppendDuringASetAside,
    ::testing::Values(SetAsideRoad{"SaveOverAnOutsideChange", kOnDisk, kMine,
                                   [](Stamped &s) {
                                       putFile(s.dirs.root, kFile, kOnDisk);
                                       return s.copy.writeFile(WorkspaceFileItem::fromUtf8(kFile, kMine));
                                   }},
                      // The file there gets a second name in the backup folder before the rename.
                      SetAsideRoad{"SaveOverAnOutsideChangeWithoutASwap", kOnDisk, kMine,
                                   [](Stamped &s) {
                                       putFile(s.dirs.root, kFile, kOnDisk);
                                       FileIO::Testing::refuseSwaps(true);
                                       auto written = s.copy.writeFile(WorkspaceFileItem::fromUtf8(kFile, kMine));
                                       FileIO::Testing::refuseSwaps(false);
                                       return written;
                                   }},
                      SetAsideRoad{"ABatchOverAnOutsideChange", kOnDisk, kMine,
                                   [](Stamped &s) {
                                       putFile(s.dirs.root, kFile, kOnDisk);
                                       s.edit(kMine);
                                       return s.copy.materialize(s.memory, false);
                                   }},
                      // The disk's text was made here and the service never received it.
                      SetAsideRoad{"APull", kBefore, "from the service\n",
                                   [](Stamped &s) {
                                       return s.copy.materialize(
                                           {WorkspaceFileItem::fromUtf8(kFile, "from the service\n")}, false,
                                           ListSource::Service);
                                   }},
                      SetAsideRoad{"ARevert", kBefore, "from the snapshot\n",
                                   [](Stamped &s) {
                                       s.edit("from the snapshot\n");
                                       return s.copy.restore(s.memory);
                                   }}),
    CaseName());

namespace {

struct PreemptedSave {
    const char *name;
    std::function<void(const QString &root)> save;
    bool batch;
    QByteArray saved; // what the other program left at the path
};

class SavedBeforeTheWriteIsRecorded : public ::testing::TestWithParam<PreemptedSave>
{
protected:
    void TearDown() override { WorkingCopyTesting::setAfterMove({}); }
};

} // namespace

// The app's thread loses the processor between the rename and what it records of the file, and
// another program saves meanwhile: the record is of the file the write made, so the next write
// keeps that save aside instead of taking it for its own.
TEST_P(SavedBeforeTheWriteIsRecorded, IsKeptByTheNextWrite)
{
    const PreemptedSave &c = GetParam();
    Stamped s;
    const QString file = s.dirs.root + u'/' + kFile;
    s.edit(kMine);
    bool saved = false;
    WorkingCopyTesting::setAfterMove([&](const QString &path) {
        if (path != kFile || std::exchange(saved, true))
            return;
        c.save(s.dirs.root);
        // Preempted until the save's times can no longer pass for the write's.
        EXPECT_TRUE(waitUntil([&file] {
            const std::optional<DiskStat> stat = DiskStat::of(file);
            return stat && !stat->isRacyAt(fileClockNowNs());
        }));
    });
    const auto written =
        c.batch ? s.copy.materialize(s.memory, false) : s.copy.writeFile(s.memory.at(indexOfPath(s.memory, kFile)));
    WorkingCopyTesting::setAfterMove({});
    ASSERT_TRUE(written) << written.error().message.toStdString();
    ASSERT_TRUE(saved);
    ASSERT_EQ(fileContent(s.dirs.root, kFile), c.saved);

    const auto next = s.copy.writeFile({kFile, u"export const a = 3;\n"_s});
    ASSERT_TRUE(next) << next.error().message.toStdString();
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "export const a = 3;\n");
    EXPECT_EQ(next->replaced, QStringList{kFile});
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + next->backupFolder, kFile), c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavedBeforeTheWriteIsRecorded,
    ::testing::Values(PreemptedSave{"InPlaceAlone", formatInPlace, false, kMine + "// formatted\n"},
                      PreemptedSave{"InPlaceInABatch", formatInPlace, true, kMine + "// formatted\n"},
                      PreemptedSave{"ByRenameAlone", saveOver, false, "// saved\n"},
                      PreemptedSave{"ByRenameInABatch", saveOver, true, "// saved\n"}),
    CaseName());

// A tool appending line after line (as "echo … >> file" in a loop) while the app keeps writing
// over it: every line is in the file or with a text set aside, and the tool never finds the path
// empty.
TEST(LastInstant, AnAppenderAllAlongLosesNoLine)
{
    Stamped s;
    if (!swapsHere(s.dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    const QByteArray path = QFile::encodeName(s.dirs.root + u'/' + kFile);
    // The tool appends at most this many lines during each write: a computer that runs the writes
    // slowly does not make it append without end.
    constexpr int kLinesPerWrite = 64;
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::atomic<int> foundEmpty{0};
    int appended = 0;
    std::thread tool([&] {
        while (!stop.load()) {
            if (const int done = writes.load(); appended >= (done + 1) * kLinesPerWrite) {
                writes.wait(done);
                continue;
            }
            if (!isRegularFile(QFile::decodeName(path)))
                ++foundEmpty;
            const QByteArray line = "APPEND-" + QByteArray::number(appended).rightJustified(5, '0') + '\n';
            const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, line.constData(), size_t(line.size())) != line.size())
                break;
            ::close(fd);
            ++appended;
        }
    });
    const auto wroteOne = [&writes] {
        ++writes;
        writes.notify_all();
    };
    constexpr int kWrites = 300;
    for (int write = 0; write < kWrites; ++write) {
        Q_UNUSED(s.copy.writeFile({kFile, u"app %1\n"_s.arg(write, 4, 10, QChar(u'0'))}));
        wroteOne();
    }
    stop = true;
    wroteOne();
    tool.join();
    // What came out of the last writes waits for a write after them to keep what the tool added.
    Q_UNUSED(s.copy.writeFile({kFile, u"app after the tool\n"_s}));

    QSet<QByteArray> linesKept;
    for (const QByteArray &text : textsKept(s.dirs.root)) {
        for (const QByteArray &line : text.split('\n'))
            linesKept.insert(line);
    }
    QStringList lost;
    for (int line = 0; line < appended; ++line) {
        const QByteArray text = "APPEND-" + QByteArray::number(line).rightJustified(5, '0');
        if (!linesKept.contains(text))
            lost.append(QString::fromUtf8(text));
    }
    EXPECT_EQ(lost, QStringList()) << "of " << appended << " lines";
    EXPECT_EQ(foundEmpty.load(), 0);
    EXPECT_EQ(leftBeside(s.dirs.root), QStringList());
}

namespace {

// What a program that found the file before a write swapped its own in does with it afterwards.
enum class InPlace { Append, SameSize, Nothing };

struct AcrossTheSwap {
    const char *name;
    InPlace writes;
    bool batch;
    bool openAtTheNextWrite; // it writes only after the next write looked, then closes
};

class WriterAcrossTheSwap : public ::testing::TestWithParam<AcrossTheSwap>
{
protected:
    void TearDown() override { WorkingCopyTesting::setAfterLastLook({}); }
};

// Reads the file through fd and writes in place as asked; what it leaves there.
QByteArray writeInPlace(int fd, InPlace writes)
{
    QByteArray text(256, '\0');
    const ssize_t read = ::pread(fd, text.data(), size_t(text.size()), 0);
    text.resize(std::max<ssize_t>(read, 0));
    const QByteArray change = writes == InPlace::Append ? QByteArray("// appended in place\n") : QByteArray("EXPORT");
    const off_t at = writes == InPlace::Append ? off_t(text.size()) : 0;
    if (writes == InPlace::Nothing || ::pwrite(fd, change.constData(), size_t(change.size()), at) != change.size())
        return {};
    return writes == InPlace::Append ? text + change : change + text.mid(change.size());
}

} // namespace

// A program's open that found the file before the write swapped its own text in, and took write
// access only after the write looked at what came out (its open raced the swap): what it writes
// there is kept and named by a write that follows once it wrote or closed, whatever the file
// system's clock leaves of its times; a file it left as it was goes unnamed.
TEST_P(WriterAcrossTheSwap, WhatItWritesIsKeptAndNamedByALaterWrite)
{
    const AcrossTheSwap &c = GetParam();
    Stamped s;
    if (!swapsHere(s.dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    const QByteArray file = QFile::encodeName(s.dirs.root + u'/' + kFile);
    int found = -1;
    WorkingCopyTesting::setAfterLastLook([&](const QString &path) {
        if (path == kFile && found < 0)
            found = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    });
    s.edit(kMine);
    const auto written =
        c.batch ? s.copy.materialize(s.memory, false) : s.copy.writeFile(s.memory.at(indexOfPath(s.memory, kFile)));
    WorkingCopyTesting::setAfterLastLook({});
    ASSERT_TRUE(written) << written.error().message.toStdString();
    ASSERT_GE(found, 0);
    EXPECT_TRUE(written->isEmpty());
    // Its open ends now, with write access.
    const QByteArray reopened = "/proc/self/fd/" + QByteArray::number(found);
    const int fd = ::open(reopened.constData(), O_RDWR | O_CLOEXEC);
    ::close(found);
    ASSERT_GE(fd, 0);

    QByteArray left;
    if (!c.openAtTheNextWrite) {
        left = writeInPlace(fd, c.writes);
        ::close(fd);
    }
    auto next = s.copy.writeFile({kFile, u"export const a = 3;\n"_s});
    ASSERT_TRUE(next) << next.error().message.toStdString();
    if (c.openAtTheNextWrite) {
        // Still open, and nothing written to it yet: it waits.
        EXPECT_TRUE(next->isEmpty());
        left = writeInPlace(fd, c.writes);
        ::close(fd);
        next = s.copy.writeFile({kFile, u"export const a = 4;\n"_s});
        ASSERT_TRUE(next) << next.error().message.toStdString();
    }

    if (c.writes == InPlace::Nothing) {
        EXPECT_TRUE(next->isEmpty());
        EXPECT_FALSE(textsKept(s.dirs.root).contains(kBefore)) << "a copy of a text no one changed was kept";
    } else {
        ASSERT_FALSE(left.isEmpty());
        EXPECT_EQ(next->replaced, QStringList{kFile});
        EXPECT_EQ(fileContent(s.dirs.root + u'/' + next->backupFolder, kFile), left);
    }
    EXPECT_EQ(leftBeside(s.dirs.root), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterAcrossTheSwap,
    ::testing::Values(AcrossTheSwap{"AppendThenClose", InPlace::Append, false, false},
                      AcrossTheSwap{"SameSizeChangeThenClose", InPlace::SameSize, false, false},
                      AcrossTheSwap{"AppendThenCloseInABatch", InPlace::Append, true, false},
                      AcrossTheSwap{"StillOpenAtTheNextWrite", InPlace::Append, false, true},
                      AcrossTheSwap{"SameSizeChangeStillOpenAtTheNextWrite", InPlace::SameSize, false, true},
                      AcrossTheSwap{"NothingWritten", InPlace::Nothing, false, false},
                      AcrossTheSwap{"NothingWrittenStillOpenAtTheNextWrite", InPlace::Nothing, false, true}),
    CaseName());

// No backup folder can take what came out, and another program renames its save onto the path
// before the write swaps that back: what comes out then is the other program's save, and stays.
TEST(LastInstant, ASaveRenamedOntoThePathBeforeTheSwapBackIsKept)
{
    Stamped s;
    if (!swapsHere(s.dirs.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    putFile(s.dirs.root, u".qel"_s, "not a folder");
    bool formatted = false;
    bool saved = false;
    WorkingCopyTesting::setAfterLastLook([&](const QString &) {
        if (!std::exchange(formatted, true))
            formatInPlace(s.dirs.root);
    });
    WorkingCopyTesting::setAfterSwap([&](const QString &) {
        if (!std::exchange(saved, true))
            saveByRename(s.dirs.root, kFile, "// saved meanwhile\n");
    });
    const auto written = s.copy.writeFile({kFile, QString::fromUtf8(kMine)});
    WorkingCopyTesting::setAfterLastLook({});
    WorkingCopyTesting::setAfterSwap({});

    ASSERT_TRUE(saved);
    ASSERT_FALSE(written);
    EXPECT_EQ(fileContent(s.dirs.root, kFile), kBefore + "// formatted\n");
    const QStringList beside = leftBeside(s.dirs.root);
    ASSERT_EQ(beside.size(), 1);
    EXPECT_EQ(fileContent(s.dirs.root, beside.first()), "// saved meanwhile\n");
    EXPECT_TRUE(written.error().message.contains(beside.first())) << written.error().message.toStdString();
}

// On a file system that cannot swap two names, the text kept aside gets a second name in the backup
// folder before the written file is renamed over it: when that rename fails, the second name is
// named with the failure, not left where no one is told of it.
TEST(LastInstant, WithoutASwapAFailedRenameNamesTheSecondNameItMade)
{
    Stamped s;
    putFile(s.dirs.root, kFile, kOnDisk);
    FileIO::Testing::refuseSwaps(true);
    WorkingCopyTesting::setAfterLastLook([&](const QString &) {
        for (const QString &written : leftBeside(s.dirs.root))
            QFile::remove(s.dirs.root + u'/' + written);
    });
    const auto written = s.copy.writeFile(WorkspaceFileItem::fromUtf8(kFile, kMine));
    WorkingCopyTesting::setAfterLastLook({});
    FileIO::Testing::refuseSwaps(false);

    ASSERT_FALSE(written);
    EXPECT_EQ(fileContent(s.dirs.root, kFile), kOnDisk);
    const SetAsideFiles &aside = written.error().setAside;
    EXPECT_EQ(aside.replaced, QStringList{kFile});
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + aside.backupFolder, kFile), kOnDisk);
    EXPECT_TRUE(written.error().message.contains(aside.backupFolder)) << written.error().message.toStdString();
}
