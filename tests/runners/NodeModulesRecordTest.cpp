/*
 * Checks when NodeModulesRecord::installNeeded asks for an npm install. Tests write a manifest, a
 * lockfile, npm's record inside node_modules and a package's own file into a temporary folder,
 * then compare the answer: nullopt when nothing needs installing, otherwise the reason as text.
 * The mark tests follow an install through installStarting and then installFinished or
 * installFailed. The last ones put the app beside other folders to try named pipes, linked
 * packages and names that lead out of node_modules.
 */
#include "workspace/runners/NodeModulesRecord.h"

#include "support/NamedPipes.h"
#include "support/TestCases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

#include <unistd.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// package.json, package-lock.json, npm's record and one installed package's own file, as texts
// ("" for none).
const QByteArray kNext14_2_35 = R"({"dependencies": {"next": "14.2.35"}})";
// The swc package is marked optional and is missing from the matching record below, yet that pair
// counts as installed: an optional package that npm left out is no reason to install. The entry
// with the empty name is the project itself.
const QByteArray kLocked14_2_35 = R"({"lockfileVersion": 3, "packages": {
    "": {"dependencies": {"next": "14.2.35"}},
    "node_modules/next": {"version": "14.2.35"},
    "node_modules/@next/swc-darwin-arm64": {"version": "14.2.35", "optional": true},
    "node_modules/next/node_modules/postcss": {"version": "8.4.31"}}})";
const QByteArray kRecord14_2_35 = R"({"lockfileVersion": 3, "packages": {
    "node_modules/next": {"version": "14.2.35"},
    "node_modules/next/node_modules/postcss": {"version": "8.4.31"}}})";
// Differs from the record above in the version of next alone, so a reason can come from nothing
// else.
const QByteArray kRecord14_2_5 = R"({"lockfileVersion": 3, "packages": {
    "node_modules/next": {"version": "14.2.5"},
    "node_modules/next/node_modules/postcss": {"version": "8.4.31"}}})";

// The texts are file contents, and why is the full expected answer, with nullopt for no install.
struct RecordCase {
    const char *name;
    QByteArray manifest;
    QByteArray lockfile;
    QByteArray record;
    QByteArray installedNext; // node_modules/next/package.json
    std::optional<QString> why;
};

// The files of an app, written where a case wants them.
class NodeModulesFiles : public ::testing::Test
{
protected:
    void write(const QString &relative, const QByteArray &content)
    {
        // An empty text means that the file is absent, which lets a case leave files out; an empty
        // file cannot be made this way.
        if (content.isEmpty())
            return;
        const QString path = m_app.filePath(relative);
        // The record and the package's own file lie some folders down, and QFile::open does not
        // create folders.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // Leaves the helper alone on failure; the calling test goes on and is marked as failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // GoogleTest builds a new fixture for each test, so each starts with an empty folder, which is
    // deleted with it.
    QTemporaryDir m_app;
};

class NodeModulesRecordTest : public NodeModulesFiles, public ::testing::WithParamInterface<RecordCase>
{
};

TEST_P(NodeModulesRecordTest, AnInstallIsNeededWhenNodeModulesHoldsOtherThanIsDeclared)
{
    const RecordCase &c = GetParam();
    // Made even when a case puts nothing in it: without the folder the answer would be
    // "node_modules is missing" before versions are compared.
    QDir(m_app.path()).mkpath(u"node_modules"_s);
    write(u"package.json"_s, c.manifest);
    write(u"package-lock.json"_s, c.lockfile);
    write(u"node_modules/.package-lock.json"_s, c.record);
    write(u"node_modules/next/package.json"_s, c.installedNext);

    // Compares the whole text, so the reason has to name the right version. With a lockfile that
    // is the locked one: the manifest asks for eslint ^8, the answer says 8.57.1.
    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), c.why);
}

// The shape is name, declared version or range, then the version held; a package that is absent is
// reported as "none".
const QString kHolds14_2_5 = u"next 14.2.35 is declared, node_modules holds 14.2.5"_s;

// Without a lockfile the manifest's range is tested against the installed version: 14.2.35 meets
// ^14.2.5 and 14, but not ~14.1.0, which stays within 14.1, nor ^15.0.0. A manifest that asks for
// more than the lockfile gives wins, even when lockfile and record agree. A form that is not read
// as a version counts as met, or it would ask for an install at each check. Without npm's record
// the package's own package.json supplies the version.
INSTANTIATE_TEST_SUITE_P(
    Declarations, NodeModulesRecordTest,
    ::testing::Values(
        RecordCase{"record_as_locked", kNext14_2_35, kLocked14_2_35, kRecord14_2_35, "", std::nullopt},
        RecordCase{"lockfile_declares_another_version", kNext14_2_35, kLocked14_2_35, kRecord14_2_5, "", kHolds14_2_5},
        RecordCase{"lockfile_declares_a_package_not_installed",
                   R"({"dependencies": {"next": "14.2.35"}, "devDependencies": {"eslint": "^8"}})",
                   QByteArray(kLocked14_2_35)
                       .replace(R"("node_modules/next": {)",
                                R"("node_modules/eslint": {"version": "8.57.1"}, "node_modules/next": {)"),
                   kRecord14_2_35, "", u"eslint 8.57.1 is declared, node_modules holds none"_s},
        RecordCase{"a_nested_package_of_another_version", kNext14_2_35, kLocked14_2_35,
                   QByteArray(kRecord14_2_35).replace("8.4.31", "8.4.0"), "",
                   u"postcss 8.4.31 is declared, node_modules holds 8.4.0"_s},
        RecordCase{"manifest_only_exact_version", kNext14_2_35, "", kRecord14_2_5, "", kHolds14_2_5},
        RecordCase{"manifest_only_caret_met", R"({"dependencies": {"next": "^14.2.5"}})", "", kRecord14_2_35, "",
                   std::nullopt},
        RecordCase{"manifest_only_caret_unmet", R"({"dependencies": {"next": "^15.0.0"}})", "", kRecord14_2_35, "",
                   u"next ^15.0.0 is declared, node_modules holds 14.2.35"_s},
        RecordCase{"manifest_only_tilde_unmet", R"({"devDependencies": {"next": "~14.1.0"}})", "", kRecord14_2_35, "",
                   u"next ~14.1.0 is declared, node_modules holds 14.2.35"_s},
        RecordCase{"manifest_only_major_met", R"({"dependencies": {"next": "14"}})", "", kRecord14_2_35, "",
                   std::nullopt},
        RecordCase{"manifest_ahead_of_the_lockfile", R"({"dependencies": {"next": "15.0.0"}})", kLocked14_2_35,
                   kRecord14_2_35, "", u"next 15.0.0 is declared, node_modules holds 14.2.35"_s},
        RecordCase{"a_form_not_read_is_met", R"({"dependencies": {"next": "github:vercel/next.js"}})", "",
                   kRecord14_2_35, "", std::nullopt},
        RecordCase{"without_npms_record_the_packages_own_file", kNext14_2_35, "", "",
                   R"({"name": "next", "version": "14.2.35"})", std::nullopt},
        RecordCase{"without_npms_record_another_version", kNext14_2_35, "", "",
                   R"({"name": "next", "version": "14.2.5"})", kHolds14_2_5},
        RecordCase{"without_npms_record_nothing_installed", kNext14_2_35, "", "", "",
                   u"next 14.2.35 is declared, node_modules holds none"_s},
        RecordCase{"nothing_declared", R"({"name": "app"})", "", "", "", std::nullopt}),
    CaseName());

class NodeModulesMarkTest : public NodeModulesFiles
{
};

TEST_F(NodeModulesMarkTest, NodeModulesMissingOrAFile)
{
    write(u"package.json"_s, kNext14_2_35);
    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), u"node_modules is missing"_s);
    // A plain file under that name is not taken for a missing folder, and no install is asked for.
    write(u"node_modules"_s, "not a folder");
    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), std::nullopt);
}

// What an install left is not installed until it finished; one that failed also takes npm's
// record of the install before it, which no longer says what node_modules holds.
TEST_F(NodeModulesMarkTest, AnInstallThatDidNotFinishLeavesNodeModulesNotInstalled)
{
    write(u"package.json"_s, kNext14_2_35);
    write(u"package-lock.json"_s, kLocked14_2_35);
    write(u"node_modules/.package-lock.json"_s, kRecord14_2_35);
    // The starting point must be clean, or the answers after the marks would prove nothing.
    ASSERT_EQ(NodeModulesRecord::installNeeded(m_app.path()), std::nullopt);

    NodeModulesRecord::installStarting(m_app.path());
    // The files are the same as a moment ago, so this answer comes from the mark of the started
    // install alone.
    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), u"the last install did not finish"_s);
    NodeModulesRecord::installFinished(m_app.path());
    // The finished install takes the mark away and leaves npm's record in place: no package file
    // was written here, so without the record next would count as missing.
    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), std::nullopt);

    NodeModulesRecord::installStarting(m_app.path());
    // Ends the second round the other way: the mark stays, so the next check asks for an install
    // again.
    NodeModulesRecord::installFailed(m_app.path());
    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), u"the last install did not finish"_s);
    EXPECT_FALSE(QFileInfo::exists(m_app.filePath(u"node_modules/.package-lock.json"_s)));
}

// An app in a folder of its own, beside the folders its packages may lead to.
class NodeModulesAroundTest : public NodeModulesFiles
{
protected:
    // Here the temporary folder is the app's parent, so write() needs the "app/" prefix, while
    // this helper adds it.
    QString app(const QString &relative = {}) const
    {
        return relative.isEmpty() ? m_app.filePath(u"app"_s) : m_app.filePath(u"app/"_s + relative);
    }
    std::optional<QString> installNeeded()
    {
        // The folder is copied into the lambda, so the call inside does not depend on the fixture.
        return m_pipes.run([root = app()] { return NodeModulesRecord::installNeeded(root); });
    }

    test::NamedPipes m_pipes;
};

// The pipe's place is relative to the app folder, and withRecord says whether npm's record is
// written as a normal file.
struct PipeCase {
    const char *name;
    QString pipe;
    bool withRecord;
    std::optional<QString> why;
};

class NodeModulesPipeTest : public NodeModulesAroundTest, public ::testing::WithParamInterface<PipeCase>
{
};

// A pipe (or a device) where npm's files are is read as no file: it would block the window.
TEST_P(NodeModulesPipeTest, APipeIsReadAsNoFile)
{
    const PipeCase &c = GetParam();
    write(u"app/package.json"_s, kNext14_2_35);
    // Left out where the pipe takes the record's place, and where the package's own file has to be
    // consulted.
    if (c.withRecord)
        write(u"app/node_modules/.package-lock.json"_s, kRecord14_2_35);
    write(u"app/node_modules/next/package.json"_s, R"({"name": "next", "version": "14.2.35"})");
    // Made last, at a path where some cases have already written a normal file. Opening a pipe to
    // read waits for a writer, and none comes here.
    ASSERT_TRUE(m_pipes.make(app(c.pipe)));

    EXPECT_EQ(installNeeded(), c.why);
}

// With package.json unreadable nothing is declared, so nothing is needed. Without the lockfile,
// manifest and record still agree on 14.2.35. In the last case neither record nor package file can
// be read, so next counts as not installed.
INSTANTIATE_TEST_SUITE_P(Places, NodeModulesPipeTest,
                         ::testing::Values(PipeCase{"package_json", u"package.json"_s, true, std::nullopt},
                                           PipeCase{"package_lock_json", u"package-lock.json"_s, true, std::nullopt},
                                           // The packages' own files tell instead.
                                           PipeCase{"npms_record", u"node_modules/.package-lock.json"_s, false,
                                                    std::nullopt},
                                           PipeCase{"a_packages_own_file", u"node_modules/next/package.json"_s, false,
                                                    u"next 14.2.35 is declared, node_modules holds none"_s}),
                         CaseName());

// npm records a linked package ("file:../lib") by where it leads, with no version: it is installed
// while node_modules' entry leads there, not at every start.
TEST_F(NodeModulesAroundTest, ALinkedPackageIsInstalledWhileItsLinkLeadsWhereNpmRecordedIt)
{
    // Two entries belong together: the one in node_modules says where the link leads, and the one
    // under "../lib" describes the target. Lockfile and record get the same text, so they cannot
    // disagree.
    const QByteArray linked =
        R"("node_modules/lib": {"resolved": "../lib", "link": true}, "../lib": {"version": "1.0.0"})";
    write(u"app/package.json"_s, R"({"dependencies": {"lib": "file:../lib"}})");
    write(u"app/package-lock.json"_s,
          R"({"lockfileVersion": 3, "packages": {"": {"dependencies": {"lib": "file:../lib"}}, )" + linked + "}}");
    write(u"app/node_modules/.package-lock.json"_s, R"({"lockfileVersion": 3, "packages": {)" + linked + "}}");
    write(u"lib/package.json"_s, R"({"name": "lib", "version": "1.0.0"})");
    // A real folder, so the later wrong link leads somewhere and is not merely broken.
    QDir().mkpath(m_app.filePath(u"elsewhere"_s));
    // As npm links it: relative, from node_modules.
    ASSERT_EQ(::symlink("../../lib", QFile::encodeName(app(u"node_modules/lib"_s)).constData()), 0);

    EXPECT_EQ(installNeeded(), std::nullopt);
    // Leaves manifest and record, to show that the link is also accepted when no lockfile
    // describes it.
    QFile::remove(app(u"package-lock.json"_s));
    EXPECT_EQ(installNeeded(), std::nullopt) << "npm's record alone";

    const QString gone = u"lib is linked to ../lib, node_modules does not lead there"_s;
    // Removes the link and not the folder it leads to.
    ASSERT_TRUE(QFile::remove(app(u"node_modules/lib"_s)));
    EXPECT_EQ(installNeeded(), gone);
    // An entry called lib exists again but leads to another folder. The reason is the same as for
    // no entry, so it is the target that counts.
    ASSERT_TRUE(QFile::link(m_app.filePath(u"elsewhere"_s), app(u"node_modules/lib"_s)));
    EXPECT_EQ(installNeeded(), gone);
}

// A declared name that leads out of node_modules names no package of it: what lies there is not
// read (here a package of another version than declared).
TEST_F(NodeModulesAroundTest, NamesThatLeadOutOfNodeModulesAreNotRead)
{
    // From app/node_modules, ../../x is this folder. It holds 2.0.0 against the declared 1.0.0, so
    // reading it would give a reason to install, and the expected nullopt shows that it was not
    // read.
    write(u"x/package.json"_s, R"({"name": "x", "version": "2.0.0"})");
    // Needed so that the answer does not stop at "node_modules is missing".
    QDir().mkpath(app(u"node_modules"_s));

    write(u"app/package.json"_s, R"({"dependencies": {"../../x": "1.0.0"}})");
    EXPECT_EQ(installNeeded(), std::nullopt);

    // The manifest now declares nothing, so the second check rests on the lockfile's entry alone.
    write(u"app/package.json"_s, R"({"name": "app"})");
    write(u"app/package-lock.json"_s,
          R"({"lockfileVersion": 3, "packages": {"node_modules/../../x": {"version": "1.0.0"}}})");
    EXPECT_EQ(installNeeded(), std::nullopt);
}

} // namespace
