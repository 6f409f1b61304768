/*
 * Writes a package.json into the fixture's project, runs the script healer on it through heal(),
 * and compares the returned summary, the log lines and the file on disk. No summary has to mean no
 * change, while a summary goes with new scripts and, in the table cases, a backup of the old
 * bytes. The table covers the choice of commands for each framework. The single tests after it
 * cover the types stub, the file's formatting, a linked package.json and a missing one.
 */
#include "workspace/runners/LocalNextRunner.h"

#include "runners/RunnerFixture.h"
#include "support/TestCases.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kWrote = u"[qel] Wrote healed package.json scripts"_s;

class PackageScriptRepair : public RunnerFixture
{
protected:
    // Passes collect() as the log handler, so what the healer reports can be read from lines()
    // afterwards. The result is the summary of the changes, or none if the file was left as it
    // was.
    std::optional<QString> heal(bool force = false)
    {
        return LocalNextRunner::healPackageScriptsIfNeeded(projectPath(), collect(), force);
    }
    QJsonObject package() const { return QJsonDocument::fromJson(readProjectFile(u"package.json"_s)).object(); }
    QJsonObject scripts() const { return package().value(u"scripts"_s).toObject(); }
};

struct RewriteCase {
    const char *name;
    QByteArray package;
    bool force;
    std::optional<QString> summary; // none: the file stays byte for byte
    QJsonObject expectedScripts;
};

// The base fixture isn't parameterised, so WithParamInterface is mixed in here to let TEST_P use
// it while the plain TEST_F tests share the same helpers.
class ScriptRewrite : public PackageScriptRepair, public ::testing::WithParamInterface<RewriteCase>
{
};

TEST_P(ScriptRewrite, WritesTheFrameworksScripts)
{
    const RewriteCase &c = GetParam();
    writeProjectFile(u"package.json"_s, c.package);

    EXPECT_EQ(heal(c.force), c.summary);

    // Without a summary the healer must also be silent: bytes unchanged and not one log line. The
    // checks further down need a rewrite and a backup, so the case ends here.
    if (!c.summary) {
        EXPECT_EQ(readProjectFile(u"package.json"_s), c.package);
        EXPECT_TRUE(lines().isEmpty());
        return;
    }
    EXPECT_EQ(scripts(), c.expectedScripts);
    // The file as it was is kept in a backup folder, and the log says where.
    EXPECT_EQ(withBackupTimesHidden(lines()),
              (QStringList{kWrote, u"[qel] Kept the earlier package.json in .qel/backup/<time>/package.json"_s}));
    // The folder name holds a time that can't be known beforehand, so the path is cut from the raw
    // log line: the text after its last " in ", such as .qel/backup/<time>/package.json. It is
    // relative to the project, as readProjectFile expects.
    const QString kept = lines().last().section(u" in "_s, -1);
    EXPECT_EQ(readProjectFile(kept), c.package);
}

// QJsonObject keeps its members sorted by key, so the order of the pairs doesn't matter when
// objects are compared. The order in the file is checked on its bytes in
// RewriteKeepsTheFilesOwnOrderAndIndentation.
QJsonObject scriptsOf(std::initializer_list<std::pair<QString, QString>> members)
{
    QJsonObject object;
    for (const auto &[name, command] : members)
        object.insert(name, command);
    return object;
}

// The rows fix when a rewrite is due and what it fills in. A Next project with dev and build
// counts as complete without a start, yet a missing start is added once one of the others has to
// be written. An empty dev is rewritten, while an empty start, or an empty build in the fallback,
// stays. Force turns the dev command zork into next dev but leaves start as x. The react-scripts
// row replaces start as well, though its summary names dev only. Text that is no JSON object is
// left alone even when forced.
INSTANTIATE_TEST_SUITE_P(
    Rules, ScriptRewrite,
    ::testing::Values(
        RewriteCase{"NextInDevDependenciesGetsBuildAndStart",
                    R"({"devDependencies": {"next": "14"}, "scripts": {"dev": "next dev --turbo"}})", false,
                    u"build=next build, start=next start"_s,
                    scriptsOf({{u"dev"_s, u"next dev --turbo"_s},
                               {u"build"_s, u"next build"_s},
                               {u"start"_s, u"next start"_s}})},
        RewriteCase{"NextEmptyDevIsRewritten",
                    R"({"dependencies": {"next": "14"}, "scripts": {"dev": "", "build": "next build", "start": ""}})",
                    false, u"dev=next dev"_s,
                    scriptsOf({{u"dev"_s, u"next dev"_s}, {u"build"_s, u"next build"_s}, {u"start"_s, u""_s}})},
        RewriteCase{"NextCompleteUntouchedWithoutForce",
                    R"({"dependencies": {"next": "14"}, "scripts": {"dev": "next dev", "build": "next build"}})",
                    false,
                    std::nullopt,
                    {}},
        RewriteCase{"NextCompleteUntouchedEvenWhenForced",
                    R"({"dependencies": {"next": "14"}, "scripts": {"dev": "next dev", "build": "next build"}})",
                    true,
                    std::nullopt,
                    {}},
        RewriteCase{
            "NextOtherDevRewrittenWhenForced",
            R"({"dependencies": {"next": "14"}, "scripts": {"dev": "zork", "build": "next build", "start": "x"}})",
            true, u"dev=next dev"_s,
            scriptsOf({{u"dev"_s, u"next dev"_s}, {u"build"_s, u"next build"_s}, {u"start"_s, u"x"_s}})},
        RewriteCase{"NextWinsOverVite", R"({"dependencies": {"next": "14", "vite": "5"}, "scripts": {"start": "s"}})",
                    false, u"dev=next dev, build=next build"_s,
                    scriptsOf({{u"dev"_s, u"next dev"_s}, {u"build"_s, u"next build"_s}, {u"start"_s, u"s"_s}})},
        RewriteCase{"ViteCompleteIgnoresForce",
                    R"({"dependencies": {"vite": "5"}, "scripts": {"dev": "vite", "build": "vite build"}})",
                    true,
                    std::nullopt,
                    {}},
        RewriteCase{"ViteMissingBuild", R"({"dependencies": {"vite": "5"}, "scripts": {"dev": "vite --host"}})", false,
                    u"build=vite build"_s, scriptsOf({{u"dev"_s, u"vite --host"_s}, {u"build"_s, u"vite build"_s}})},
        RewriteCase{"CreateReactAppReplacesStart",
                    R"({"dependencies": {"react-scripts": "5"}, "scripts": {"start": "custom", "build": "b"}})", false,
                    u"dev=react-scripts start"_s,
                    scriptsOf({{u"dev"_s, u"react-scripts start"_s},
                               {u"start"_s, u"react-scripts start"_s},
                               {u"build"_s, u"b"_s}})},
        RewriteCase{"FallbackKeepsAnEmptyBuild", R"({"scripts": {"build": ""}})", false,
                    u"dev=npm exec next dev (fallback)"_s,
                    scriptsOf({{u"dev"_s, u"npm exec --no -- next dev"_s}, {u"build"_s, u""_s}})},
        RewriteCase{
            "FallbackWritesAMissingBuild", R"({"name": "x"})", false, u"dev=npm exec next dev (fallback)"_s,
            scriptsOf({{u"dev"_s, u"npm exec --no -- next dev"_s}, {u"build"_s, u"npm exec --no -- next build"_s}})},
        RewriteCase{"FallbackWithDevDoesNothing", R"({"scripts": {"dev": "serve"}})", false, std::nullopt, {}},
        RewriteCase{"ScriptsThatAreNoObjectAreReplaced", R"({"dependencies": {"vite": "5"}, "scripts": "vite"})", false,
                    u"dev=vite, build=vite build"_s, scriptsOf({{u"dev"_s, u"vite"_s}, {u"build"_s, u"vite build"_s}})},
        RewriteCase{"NotJsonIsLeftAlone", R"({"dependencies": {"next": "14"},)", true, std::nullopt, {}},
        RewriteCase{"TopLevelArrayIsLeftAlone", R"([{"scripts": {}}])", true, std::nullopt, {}}),
    CaseName());

TEST_F(PackageScriptRepair, RemovesTheTypesNextStubOnlyWithAScriptChange)
{
    // With dev and build in place there is no script to change, so @types/next has to survive both
    // the plain and the forced call.
    const QByteArray complete =
        R"({"dependencies": {"next": "14"}, "devDependencies": {"@types/next": "9", "typescript": "5"}, "scripts": {"dev": "next dev", "build": "next build"}})";
    writeProjectFile(u"package.json"_s, complete);
    EXPECT_EQ(heal(), std::nullopt);
    EXPECT_EQ(heal(true), std::nullopt) << "scripts that are right are no change the file must have";
    EXPECT_EQ(readProjectFile(u"package.json"_s), complete);

    // The same package without its dev script. That one gap makes a rewrite due, and the rewrite
    // then also adds start and drops @types/next, while typescript beside it stays.
    writeProjectFile(
        u"package.json"_s,
        R"({"dependencies": {"next": "14"}, "devDependencies": {"@types/next": "9", "typescript": "5"}, "scripts": {"build": "next build"}})");
    EXPECT_EQ(heal(), u"dev=next dev, start=next start, removed @types/next stub"_s);
    EXPECT_EQ(package().value(u"devDependencies"_s).toObject(), (QJsonObject{{u"typescript"_s, u"5"_s}}));
}

// A person's package.json reads as before but for the scripts added: its key order, indentation
// and line ends stay.
TEST_F(PackageScriptRepair, RewriteKeepsTheFilesOwnOrderAndIndentation)
{
    // The input mixes CRLF line ends, four-space indentation, version before name and a
    // dependencies object on one line. Parsing and printing it anew would lose these, so the
    // result is compared as bytes: the new scripts follow lint in the order dev, build, start.
    writeProjectFile(u"package.json"_s, "{\r\n    \"version\": \"1.0.0\",\r\n    \"name\": \"app\",\r\n"
                                        "    \"scripts\": {\r\n        \"lint\": \"next lint\"\r\n    },\r\n"
                                        "    \"dependencies\": {\"zod\": \"3\", \"next\": \"14\"}\r\n}\r\n");

    ASSERT_EQ(heal(), u"dev=next dev, build=next build, start=next start"_s);

    EXPECT_EQ(readProjectFile(u"package.json"_s),
              "{\r\n    \"version\": \"1.0.0\",\r\n    \"name\": \"app\",\r\n    \"scripts\": {\r\n"
              "        \"lint\": \"next lint\",\r\n        \"dev\": \"next dev\",\r\n"
              "        \"build\": \"next build\",\r\n        \"start\": \"next start\"\r\n    },\r\n"
              "    \"dependencies\": {\"zod\": \"3\", \"next\": \"14\"}\r\n}\r\n");
}

// This package has next and no scripts, so as a plain file it would be healed. Only the link keeps
// it from being changed, since a write through it would land outside the project.
TEST_F(PackageScriptRepair, LinkedPackageIsLeftAlone)
{
    QTemporaryDir outside;
    const QString target = outside.filePath(u"package.json"_s);
    const QByteArray content = R"({"dependencies": {"next": "14"}})";
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    ASSERT_TRUE(QFile::link(target, projectPath(u"package.json"_s)));

    EXPECT_EQ(heal(true), std::nullopt);

    // Checks both ways a write could go wrong: a new file put in the link's place, and new content
    // written through it to the target.
    EXPECT_TRUE(QFileInfo(projectPath(u"package.json"_s)).isSymLink());
    QFile check(target);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), content);
}

// Even a forced repair must not create a package.json where there was none.
TEST_F(PackageScriptRepair, MissingPackageGivesNothing)
{
    EXPECT_EQ(heal(true), std::nullopt);
    EXPECT_FALSE(QFile::exists(projectPath(u"package.json"_s)));
}

} // namespace
