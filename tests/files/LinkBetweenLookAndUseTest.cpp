// The folders and records the app keeps in a working copy's ".qel" folder, and the unsettled
// uploads record, are reached without following a link: a link put in place of one between the
// moment it was reached and the moment it is used leads nothing outside, neither a write nor a read.
#include "StampedCopy.h"

#include "common/FileIO.h"
#include "common/FileIOTesting.h"
#include "workspace/files/SnapshotCopiesRecord.h"
#include "workspace/files/UnsettledUploadsRecord.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkingCopyTesting.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kRecord = u".qel/snapshot-copies.json"_s;
const QString kUnsettled = u"qel-unsettled-uploads.json"_s;
// What a record outside the project says; nothing of it may be read as the project's.
const QByteArray kPlantedCopies =
    R"({"snapshots":[{"snapshotId":"planted","backupFolder":".qel/backup/1","copied":["a.ts"]}]})";
const QByteArray kPlantedUnsettled = R"({"planted":32503680000000})";

// The moment between the look and the use a test gets to change the disk at.
enum class Seam {
    Write, // a file's content is about to be written
    Read,  // a file is about to be read
    Wait,  // what a swap took out is about to move into ".qel/swapped-out"
};

struct Fixture;

struct DoorCase {
    const char *name;
    // Put in place of a link to a copy of it outside the project, at the seam.
    QString swapped;
    Seam seam;
    // What the project holds first (from a fresh working copy with two files read).
    std::function<void(Fixture &)> before;
    // The action through the door; false when it read what lies outside.
    std::function<bool(Fixture &)> act;
};

struct Fixture {
    Stamped s;
    const QString &root = s.dirs.root;
    const QString &outside = s.dirs.outside;
    // What the test itself put outside.
    QStringList planted;
};

// Every file below a folder, followed through no link, relative to it.
QStringList everythingBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// The folders below from, made again below to, so that a path followed through the link finds
// every folder it would have found inside.
void mirrorFolders(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        QDir().mkpath(to + u'/' + QDir(from).relativeFilePath(it.next()));
}

// Moves what stands at relativePath aside and puts a link to its copy outside in its place.
void swapForLink(Fixture &f, const QString &relativePath)
{
    const QString there = f.root + u'/' + relativePath;
    const QString copy = f.outside + u"/linked"_s;
    if (QFileInfo(there).isDir())
        mirrorFolders(there, copy);
    ASSERT_TRUE(QFile::rename(there, there + u".moved"_s));
    ASSERT_TRUE(QFile::link(copy, there));
}

class LinkBetweenLookAndUse : public ::testing::TestWithParam<DoorCase>
{
protected:
    void TearDown() override
    {
        FileIO::Testing::setWriteFault({});
        FileIO::Testing::setBeforeRead({});
        WorkingCopyTesting::setBeforeWait({});
    }

    // At the seam, once: the first use of a path below what is swapped (a write or read), or the
    // first file about to wait.
    void armSeam(const DoorCase &c)
    {
        const QString below = f.root + u'/' + c.swapped;
        const auto swapOnce = [this, below, swapped = c.swapped](const QString &path) {
            if (path.startsWith(below) && !std::exchange(m_swapped, true))
                swapForLink(f, swapped);
        };
        switch (c.seam) {
        case Seam::Write:
            FileIO::Testing::setWriteFault([swapOnce](const QString &path) {
                swapOnce(path);
                return 0;
            });
            break;
        case Seam::Read:
            FileIO::Testing::setBeforeRead(swapOnce);
            break;
        case Seam::Wait:
            WorkingCopyTesting::setBeforeWait([swapOnce, below](const QString &) { swapOnce(below); });
            break;
        }
    }

    Fixture f;
    bool m_swapped = false;
};

SnapshotCopiesRecord recordOf(const QString &id)
{
    return {{{id, {.backupFolder = u".qel/backup/20260101-120000"_s, .copied = {u"a.ts"_s}}}}};
}

} // namespace

TEST_P(LinkBetweenLookAndUse, NothingOutsideIsWrittenOrRead)
{
    const DoorCase &c = GetParam();
    if (c.seam == Seam::Wait && !swapsHere(f.root))
        GTEST_SKIP() << "this file system cannot swap two names";
    c.before(f);
    armSeam(c);

    EXPECT_TRUE(c.act(f)) << "what lies outside was read as the project's";

    EXPECT_TRUE(m_swapped) << "the seam was never reached";
    EXPECT_EQ(everythingBelow(f.outside), f.planted) << "written outside the project";
}

INSTANTIATE_TEST_SUITE_P(
    Doors, LinkBetweenLookAndUse,
    ::testing::Values(
        DoorCase{"a_record_written", u".qel"_s, Seam::Write,
                 [](Fixture &f) { ASSERT_TRUE(recordOf(u"first"_s).write(f.root)); },
                 [](Fixture &f) {
                     Q_UNUSED(recordOf(u"second"_s).write(f.root));
                     return true;
                 }},
        DoorCase{"a_record_read", u".qel"_s, Seam::Read,
                 [](Fixture &f) {
                     ASSERT_TRUE(recordOf(u"ours"_s).write(f.root));
                     putFile(f.outside, u"linked/snapshot-copies.json"_s, kPlantedCopies);
                     f.planted = {u"linked/snapshot-copies.json"_s};
                 },
                 [](Fixture &f) { return !SnapshotCopiesRecord::read(f.root).bySnapshot.contains(u"planted"_s); }},
        DoorCase{"the_unsettled_uploads_record_read", kUnsettled, Seam::Read,
                 [](Fixture &f) {
                     ASSERT_TRUE(UnsettledUploadsRecord::write(f.root + u'/' + kUnsettled, {{u"ours"_s, 60s}}));
                     putFile(f.outside, u"linked"_s, kPlantedUnsettled);
                     f.planted = {u"linked"_s};
                 },
                 [](Fixture &f) {
                     return !UnsettledUploadsRecord::read(f.root + u'/' + kUnsettled, 3600s).contains(u"planted"_s);
                 }},
        DoorCase{"copies_kept_before_a_revert", u".qel/backup"_s, Seam::Write, [](Fixture &) {},
                 [](Fixture &f) {
                     Q_UNUSED(f.s.copy.keepCopies({WorkspaceFileItem(kFile, u"kept"_s)}));
                     return true;
                 }},
        DoorCase{"texts_kept_aside", u".qel/backup"_s, Seam::Write, [](Fixture &) {},
                 [](Fixture &f) {
                     Q_UNUSED(f.s.copy.keepTextsAside({WorkspaceFileItem(kFile, u"aside"_s)}, NotWritten::Why::NoRoom));
                     return true;
                 }},
        DoorCase{"what_a_swap_took_out_waiting", u".qel/swapped-out"_s, Seam::Wait,
                 [](Fixture &f) { putFolder(f.root, u".qel/swapped-out"_s); },
                 [](Fixture &f) {
                     Q_UNUSED(f.s.copy.writeFile({kFile, u"export const a = 2;\n"_s}));
                     return true;
                 }}),
    CaseName());
