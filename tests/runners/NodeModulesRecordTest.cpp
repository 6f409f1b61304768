#include "workspace/runners/NodeModulesRecord.h"

#include "support/TestCases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// package.json, package-lock.json, npm's record and one installed package's own file, as texts
// ("" for none).
const QByteArray kNext14_2_35 = R"({"dependencies": {"next": "14.2.35"}})";
const QByteArray kLocked14_2_35 = R"({"lockfileVersion": 3, "packages": {
    "": {"dependencies": {"next": "14.2.35"}},
    "node_modules/next": {"version": "14.2.35"},
    "node_modules/@next/swc-darwin-arm64": {"version": "14.2.35", "optional": true},
    "node_modules/next/node_modules/postcss": {"version": "8.4.31"}}})";
const QByteArray kRecord14_2_35 = R"({"lockfileVersion": 3, "packages": {
    "node_modules/next": {"version": "14.2.35"},
    "node_modules/next/node_modules/postcss": {"version": "8.4.31"}}})";
const QByteArray kRecord14_2_5 = R"({"lockfileVersion": 3, "packages": {
    "node_modules/next": {"version": "14.2.5"},
    "node_modules/next/node_modules/postcss": {"version": "8.4.31"}}})";

struct RecordCase {
    const char *name;
    QByteArray manifest;
    QByteArray lockfile;
    QByteArray record;
    QByteArray installedNext; // node_modules/next/package.json
    std::optional<QString> why;
};

class NodeModulesRecordTest : public ::testing::TestWithParam<RecordCase>
{
protected:
    void write(const QString &relative, const QByteArray &content)
    {
        if (content.isEmpty())
            return;
        const QString path = m_app.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_app;
};

TEST_P(NodeModulesRecordTest, AnInstallIsNeededWhenNodeModulesHoldsOtherThanIsDeclared)
{
    const RecordCase &c = GetParam();
    QDir(m_app.path()).mkpath(u"node_modules"_s);
    write(u"package.json"_s, c.manifest);
    write(u"package-lock.json"_s, c.lockfile);
    write(u"node_modules/.package-lock.json"_s, c.record);
    write(u"node_modules/next/package.json"_s, c.installedNext);

    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), c.why);
}

const QString kHolds14_2_5 = u"next 14.2.35 is declared, node_modules holds 14.2.5"_s;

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

class NodeModulesMarkTest : public NodeModulesRecordTest
{
};

TEST_F(NodeModulesMarkTest, NodeModulesMissingOrAFile)
{
    write(u"package.json"_s, kNext14_2_35);
    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), u"node_modules is missing"_s);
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
    ASSERT_EQ(NodeModulesRecord::installNeeded(m_app.path()), std::nullopt);

    NodeModulesRecord::installStarting(m_app.path());
    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), u"the last install did not finish"_s);
    NodeModulesRecord::installFinished(m_app.path());
    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), std::nullopt);

    NodeModulesRecord::installStarting(m_app.path());
    NodeModulesRecord::installFailed(m_app.path());
    EXPECT_EQ(NodeModulesRecord::installNeeded(m_app.path()), u"the last install did not finish"_s);
    EXPECT_FALSE(QFileInfo::exists(m_app.filePath(u"node_modules/.package-lock.json"_s)));
}

} // namespace
