// The application started over records it keeps between runs, each damaged in one value: it
// opens a project and quits as ever, and a value it dropped is not left in the record.
#include "files/FilesTestSupport.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Where each record lives: the user's runtime folder, or the opened project's working copy.
const QString kUnsettled = u"runtime/qel-unsettled-uploads.json"_s;
const QString kCheckout = u"home/QEL-Projects/demo-habits/.qel/checkout.json"_s;
const QString kNotice = u"home/QEL-Projects/demo-habits/.qel/notice.json"_s;
const QString kUnfinished = u"home/QEL-Projects/demo-habits/.qel/unfinished.json"_s;

struct DamagedRecord {
    const char *name;
    QString record;
    QByteArray content;
    QByteArray dropped; // what the record holds no more after the run; empty where not rewritten
};

class RecordsAtStartTest : public ::testing::TestWithParam<DamagedRecord>
{
};

// Each row in a process of its own: a start that ends the program ends only its row.
TEST_P(RecordsAtStartTest, TheApplicationStartsAndDropsTheValue)
{
    const DamagedRecord &row = GetParam();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    putFolder(scratch.path(), u"home"_s);
    putFolder(scratch.path(), u"runtime"_s);
    QFile::setPermissions(scratch.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    putFile(scratch.path(), row.record, row.content);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, scratch.filePath(u"home"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, scratch.filePath(u"runtime"_s));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(QEL_WORKSPACE_QUIT_PROBE), {fakeToolsFolder(), u"open"_s});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(waitUntil([&probe] { return probe.state() == QProcess::NotRunning; }, underLoad(120s)));
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains(u"runtime error"_s)) << errors.toStdString();
    if (!row.dropped.isEmpty()) {
        EXPECT_FALSE(fileContent(scratch.path(), row.record).contains(row.dropped))
            << fileContent(scratch.path(), row.record).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    AppStart, RecordsAtStartTest,
    ::testing::Values(
        DamagedRecord{"unsettled_huge", kUnsettled, R"({"demo-habits":1e300})", "1e300"},
        DamagedRecord{"unsettled_huge_negative", kUnsettled, R"({"demo-habits":-1e300})", "1e300"},
        DamagedRecord{"unsettled_past_64_bits", kUnsettled, R"({"demo-habits":1e19})", "1e19"},
        DamagedRecord{"unsettled_not_a_number", kUnsettled, R"({"demo-habits":NaN})", "NaN"},
        DamagedRecord{"unsettled_text", kUnsettled, R"({"demo-habits":"soon"})", "soon"},
        DamagedRecord{"unsettled_list", kUnsettled, R"({"demo-habits":[1,2]})", "[1,2]"},
        DamagedRecord{"unsettled_a_year_far_ahead", kUnsettled, R"({"demo-habits":32503680000000})", "32503680000000"},
        DamagedRecord{"checkout_a_year_far_ahead", kCheckout,
                      R"({"origin":"cloud_import","downloadedAt":"9999-01-01T00:00:00Z"})", "9999"},
        DamagedRecord{"checkout_huge_time", kCheckout,
                      R"({"origin":"cloud_import","downloadedAt":"2024-01-01T00:00:00Z","lastBackupAt":1e300})",
                      "1e300"},
        DamagedRecord{"notice_of_wrong_types",
                      kNotice,
                      R"({"setAside":[{"backupFolder":1e300,"moved":[1e19]}],"keptInSnapshots":"x","leftOut":{}})",
                      {}},
        DamagedRecord{"unfinished_of_wrong_types",
                      kUnfinished,
                      R"({"files":[{"path":1e300,"digest":[1]},{"path":"a.dart","digest":-1e300}],"revert":"x"})",
                      {}}),
    CaseName());

} // namespace
