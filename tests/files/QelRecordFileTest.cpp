// The app's record files in a working copy's ".qel" are read, written and removed only while
// ".qel" is a plain folder: nothing reaches through a link or past a file out of the project.
#include "workspace/files/QelRecordFile.h"
#include "support/TestCases.h"
#include "workspace/files/FilesNotice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A working copy and a folder beside it that nothing may touch.
struct Places {
    QString root;
    QString outside;

    QString qel() const { return root + u"/.qel"_s; }
    QString record() const { return qel() + u"/notice.json"_s; }
};

// A notice record of another project, which nothing here may read, replace or remove.
const QByteArray kTheirs = R"({"leftAsIs":["theirs.txt"]})";

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

struct RefusedCase {
    const char *name;
    std::function<void(const Places &)> make; // what stands in the record's way
};

class QelNotAPlainFolder : public ::testing::TestWithParam<RefusedCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid() && m_outside.isValid());
        places = {m_root.path(), m_outside.path()};
        // What the outside folder holds under the record's name, as if it were ".qel".
        writeFile(places.outside + u"/notice.json"_s, kTheirs);
        GetParam().make(places);
    }

    Places places;

private:
    QTemporaryDir m_root;
    QTemporaryDir m_outside;
};

} // namespace

TEST_P(QelNotAPlainFolder, NothingIsReadWrittenOrRemovedThroughIt)
{
    const QFileInfo before(places.qel());
    const bool wasLink = before.isSymLink();

    EXPECT_FALSE(QelRecordFile::read(places.record(), 1024));
    EXPECT_FALSE(QelRecordFile::write(places.record(), "ours"));
    QelRecordFile::remove(places.record());
    {
        FilesNotice notice(places.record());
        EXPECT_TRUE(notice.isEmpty()) << "nothing read from where the link leads";
        notice.addSetAside({.backupFolder = u".qel/backup/20261215-180000"_s, .moved = {u"a.ts"_s}});
        notice.dismiss();
    }

    EXPECT_EQ(contentOf(places.outside + u"/notice.json"_s), kTheirs);
    EXPECT_EQ(QDir(places.outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"notice.json"_s});
    EXPECT_EQ(QFileInfo(places.qel()).isSymLink(), wasLink) << "what stands there stays";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, QelNotAPlainFolder,
    ::testing::Values(RefusedCase{"a_link_to_a_folder_outside",
                                  [](const Places &at) { ASSERT_TRUE(QFile::link(at.outside, at.qel())); }},
                      RefusedCase{"a_file", [](const Places &at) { writeFile(at.qel(), "not a folder"); }},
                      RefusedCase{"a_link_to_a_file_outside",
                                  [](const Places &at) {
                                      ASSERT_TRUE(QFile::link(at.outside + u"/notice.json"_s, at.qel()));
                                  }}),
    CaseName());

// In a plain ".qel" the record is made (".qel" too, where the working copy stands), read back,
// replaces a link in its own place without following it, and goes.
TEST(QelRecordFileTest, APlainFolderHoldsTheRecordAndALinkInItsPlaceIsReplacedNotFollowed)
{
    QTemporaryDir root;
    QTemporaryDir outside;
    const Places at{root.path(), outside.path()};
    writeFile(at.outside + u"/target.json"_s, "theirs");

    ASSERT_TRUE(QelRecordFile::write(at.record(), "ours"));
    EXPECT_EQ(QelRecordFile::read(at.record(), 1024), QByteArray("ours"));

    ASSERT_TRUE(QFile::remove(at.record()));
    ASSERT_TRUE(QFile::link(at.outside + u"/target.json"_s, at.record()));
    EXPECT_FALSE(QelRecordFile::read(at.record(), 1024)) << "a link is not read";
    ASSERT_TRUE(QelRecordFile::write(at.record(), "ours again"));
    EXPECT_FALSE(QFileInfo(at.record()).isSymLink());
    EXPECT_EQ(contentOf(at.record()), "ours again");
    EXPECT_EQ(contentOf(at.outside + u"/target.json"_s), "theirs");

    QelRecordFile::remove(at.record());
    EXPECT_FALSE(QFileInfo::exists(at.record()));

    const QString gone = at.root + u"/gone"_s;
    EXPECT_FALSE(QelRecordFile::write(gone + u"/.qel/notice.json"_s, "ours"));
    EXPECT_FALSE(QFileInfo::exists(gone)) << "no working copy is made";
}
