/*
 * Checks the JSON report of HostToolScanner by running real scans against small fake executables
 * instead of the computer's own tools. A case links the fakes it needs, sets the environment
 * variables that decide what they print, and only then starts the scan. The helpers wait for the
 * asynchronous result and turn its rows into Tool values that can be compared whole. The tool
 * folder override and the environment are shared by the whole process, so they have to stay in
 * place until the scan has finished. Further cases cover time limits, lookup through a shell,
 * overlapping scans and the version parser on its own.
 */
#include "environment/HostToolScanner.h"

#include "common/ToolPathsTesting.h"

#include "environment/EnvironmentTestSupport.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using ToolRow = HostToolScanner::Tool;

namespace {

// The ids in the order the report must list them; the order is compared as well as the contents.
const QStringList kToolOrder{u"git"_s,  u"node"_s,  u"npm"_s,       u"flutter"_s,
                             u"dart"_s, u"xcode"_s, u"cocoapods"_s, u"java"_s};

// A missing or wrongly typed field reads as an empty string or false here, so the number of fields
// has to be checked on the JSON object itself.
ToolRow rowFrom(const QJsonObject &entry)
{
    return {.id = entry.value("id"_L1).toString(),
            .label = entry.value("label"_L1).toString(),
            .installed = entry.value("installed"_L1).toBool(),
            .version = entry.value("version"_L1).toString(),
            .path = entry.value("path"_L1).toString(),
            .compatible = entry.value("compatible"_L1).toBool(),
            .detail = entry.value("detail"_L1).toString()};
}

// Every tool is looked up in a folder of this test, where each case links the fakes it needs.
class HostToolScannerTest : public ::testing::Test
{
protected:
    // The override is set through a static call and would outlive the fixture, so TearDown takes
    // it back before m_tools deletes the folder it points to.
    void SetUp() override { ToolPaths::Testing::setFakeFolder(m_tools.path()); }
    void TearDown() override { ToolPaths::Testing::reset(); }

    // A fake tool of that name that prints `out` (QEL_FAKE_<NAME>_OUT is set by the caller).
    void addTool(const QString &name) { linkFake(m_tools.path(), name, u"qel-fake-version"_s); }
    QString toolPath(const QString &name) const { return m_tools.filePath(name); }

    // Blocks until the scan is done. A setup without a Flutter lookup gets one that finds nothing,
    // so a Flutter installed on the computer cannot change the result.
    QJsonObject scan(HostToolScanner::ScanSetup setup = {})
    {
        if (!setup.locateFlutter)
            setup.locateFlutter = noFlutter;
        return awaitTask(HostToolScanner::scan(std::move(setup)));
    }

    static QCoro::Task<std::optional<QString>> noFlutter() { co_return std::nullopt; }
    // The path is taken by value because a coroutine copies such parameters into its own frame; a
    // reference could dangle once the caller has returned.
    static QCoro::Task<std::optional<QString>> foundAt(QString path) { co_return path; }

    // Keyed by id for easy access, which sorts the rows and lets a repeated id replace the earlier
    // one. Checks on order or number must read the JSON array instead.
    static QMap<QString, ToolRow> rows(const QJsonObject &report)
    {
        QMap<QString, ToolRow> rows;
        for (const QJsonValue &entry : report.value("tools"_L1).toArray())
            rows.insert(entry.toObject().value("id"_L1).toString(), rowFrom(entry.toObject()));
        return rows;
    }

    QTemporaryDir m_tools;
};

TEST_F(HostToolScannerTest, ReportsThisComputerAndAllEightToolsEvenWhenNoneIsFound)
{
    const QJsonObject report = scan();

    // Nine facts about the computer and the scan, plus the tools array.
    EXPECT_EQ(report.size(), 10);
    EXPECT_EQ(report.value("os"_L1).toString(), QSysInfo::kernelType());
    EXPECT_EQ(report.value("platform"_L1).toString(), QSysInfo::kernelType());
    EXPECT_FALSE(report.value("arch"_L1).toString().isEmpty());
    EXPECT_EQ(report.value("hostname"_L1).toString(), QSysInfo::machineHostName());
    EXPECT_EQ(report.value("release"_L1).toString(), QSysInfo::prettyProductName());
    const qint64 total = report.value("totalMemMb"_L1).toInteger();
    EXPECT_GT(total, 0);
    // Free memory is expected to be exactly a quarter of the total in whole megabytes, so 16384
    // gives 4096; it is not a live reading.
    EXPECT_EQ(report.value("freeMemMb"_L1).toInteger(), total / 4);
    EXPECT_EQ(report.value("networkOnline"_L1), QJsonValue(true));
    // UTC time in whole seconds: the anchors reject fractions of a second and numeric offsets.
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s)
                    .match(report.value("scannedAt"_L1).toString())
                    .hasMatch());

    const QJsonArray tools = report.value("tools"_L1).toArray();
    QStringList ids;
    for (const QJsonValue &entry : tools) {
        EXPECT_EQ(entry.toObject().size(), 7);
        const ToolRow row = rowFrom(entry.toObject());
        ids.append(row.id);
        EXPECT_FALSE(row.installed || row.compatible) << row.id.toStdString();
        EXPECT_TRUE(row.version.isEmpty() && row.path.isEmpty()) << row.id.toStdString();
    }
    EXPECT_EQ(ids, kToolOrder);
    // On a const map, operator[] gives a default row for an unknown id, so a missing tool shows up
    // as a failed comparison and not as a crash.
    const QMap<QString, ToolRow> byId = rows(report);
    EXPECT_EQ(byId[u"git"_s].label, u"Git"_s);
    EXPECT_EQ(byId[u"git"_s].detail, u"Not installed"_s);
    EXPECT_EQ(byId[u"flutter"_s].detail, u"Not found — Allow local tools can install via Homebrew"_s);
    EXPECT_EQ(byId[u"xcode"_s].detail, u"Install Xcode from the Mac App Store"_s);
    EXPECT_EQ(byId[u"java"_s].label, u"Java JDK"_s);
}

struct VersionCase {
    const char *name;
    // The program name and the row id can differ: the program pod fills the row cocoapods.
    QString tool; // the fake's name
    QString id;   // its row
    QByteArray out;
    QByteArray err;
    QString expected;
};

class ToolVersions : public HostToolScannerTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(ToolVersions, TakeTheFirstVersionNumberElseTheFirst80Characters)
{
    const VersionCase &c = GetParam();
    addTool(c.tool);
    // Environment names cannot keep the hyphen of a tool name, so xcode-select would become
    // XCODE_SELECT.
    const QByteArray name = c.tool.toUpper().replace(u'-', u'_').toUtf8();
    const ScopedEnv out("QEL_FAKE_" + name + "_OUT", c.out);
    const ScopedEnv err("QEL_FAKE_" + name + "_ERR", c.err);

    const ToolRow row = rows(scan())[c.id];
    // The label is copied from the row itself, which leaves it out of this comparison; the other
    // six fields are checked.
    EXPECT_EQ(row, (ToolRow{.id = c.id,
                            .label = row.label,
                            .installed = true,
                            .version = c.expected,
                            .path = toolPath(c.tool),
                            .compatible = true,
                            .detail = u"Found on this computer"_s}));
}

// 24 characters followed by six times 17 make 126, well over the limit of 80. The cut falls after
// three full repeats (75 characters) and five letters of the next "without".
const QString kLongText = u"CocoaPods nightly build "_s + u"without a number "_s.repeated(6);

INSTANTIATE_TEST_SUITE_P(
    Outputs, ToolVersions,
    ::testing::Values(
        VersionCase{"LeadingLetterLeftOut", u"node"_s, u"node"_s, "v20.11.0", {}, u"20.11.0"_s},
        VersionCase{"VersionInsideAPhrase", u"git"_s, u"git"_s, "git version 2.39.2", {}, u"2.39.2"_s},
        VersionCase{"FourthPartCutOff", u"npm"_s, u"npm"_s, "1.2.3.4", {}, u"1.2.3"_s},
        VersionCase{
            "StandardErrorOnly", u"java"_s, u"java"_s, {}, "openjdk version \"17.0.9\" 2023-10-17", u"17.0.9"_s},
        VersionCase{"NoNumberGivesTheFirst80Characters",
                    u"pod"_s,
                    u"cocoapods"_s,
                    kLongText.toUtf8(),
                    {},
                    kLongText.left(80).trimmed()},
        VersionCase{"NothingPrintedStillInstalled", u"git"_s, u"git"_s, {}, {}, QString()}),
    CaseName());

// Seven rows need eight runs, since the xcode row asks both xcode-select and xcodebuild. Flutter
// is absent because the default lookup finds none. The expected list also fixes the order of the
// runs.
TEST_F(HostToolScannerTest, RunsEachToolWithItsOwnVersionArgument)
{
    QTemporaryDir logFolder;
    const QString calls = logFolder.filePath(u"calls"_s);
    const ScopedEnv log("QEL_FAKE_CALLS", calls.toUtf8());
    for (const QString &name :
         {u"git"_s, u"node"_s, u"npm"_s, u"dart"_s, u"xcode-select"_s, u"xcodebuild"_s, u"pod"_s, u"java"_s})
        addTool(name);

    scan();
    EXPECT_EQ(QString::fromUtf8(readFile(calls)).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{u"git --version"_s, u"node --version"_s, u"npm --version"_s, u"dart --version"_s,
                           u"xcode-select -p"_s, u"xcodebuild -version"_s, u"pod --version"_s, u"java -version"_s}));
}

// Text without a number would normally be shown as the version itself. For a bundled Dart,
// Flutter's 3.16.5 takes its place. No dart is linked in m_tools, so the row can only come from
// Flutter's folder.
TEST_F(HostToolScannerTest, DartBesideFlutterIsBundledAndTakesFlutterVersionWhenItPrintsNone)
{
    QTemporaryDir sdk;
    linkFake(sdk.path(), u"flutter"_s, u"qel-fake-version"_s);
    linkFake(sdk.path(), u"dart"_s, u"qel-fake-version"_s);
    const ScopedEnv flutterOut("QEL_FAKE_FLUTTER_OUT", "Flutter 3.16.5 • channel stable");
    const ScopedEnv dartOut("QEL_FAKE_DART_OUT", "Dart SDK (no number here)");
    const QString flutter = sdk.filePath(u"flutter"_s);

    HostToolScanner::ScanSetup setup;
    // The lambda is not a coroutine itself: it hands its captured path to foundAt, which keeps a
    // copy, so the task does not depend on the lambda staying alive.
    setup.locateFlutter = [flutter]() -> QCoro::Task<std::optional<QString>> { return foundAt(flutter); };
    const QMap<QString, ToolRow> byId = rows(scan(setup));

    EXPECT_EQ(byId[u"flutter"_s],
              (ToolRow{u"flutter"_s, u"Flutter SDK"_s, true, u"3.16.5"_s, flutter, true, u"Found on this computer"_s}));
    EXPECT_EQ(byId[u"dart"_s], (ToolRow{u"dart"_s, u"Dart SDK"_s, true, u"3.16.5"_s, sdk.filePath(u"dart"_s), true,
                                        u"Bundled with Flutter"_s}));
}

TEST_F(HostToolScannerTest, WithoutADartBesideFlutterDartIsLookedUpOnItsOwn)
{
    QTemporaryDir sdk;
    linkFake(sdk.path(), u"flutter"_s, u"qel-fake-version"_s);
    addTool(u"dart"_s);
    const ScopedEnv dartOut("QEL_FAKE_DART_OUT", "Dart SDK version: 3.2.3 (stable)");
    const QString flutter = sdk.filePath(u"flutter"_s);

    HostToolScanner::ScanSetup setup;
    setup.locateFlutter = [flutter]() -> QCoro::Task<std::optional<QString>> { return foundAt(flutter); };
    const QMap<QString, ToolRow> byId = rows(scan(setup));

    // No output is set for the flutter fake, so its row counts as installed with an empty version.
    EXPECT_EQ(byId[u"flutter"_s].version, QString());
    EXPECT_TRUE(byId[u"flutter"_s].installed);
    EXPECT_EQ(byId[u"dart"_s], (ToolRow{u"dart"_s, u"Dart SDK"_s, true, u"3.2.3"_s, toolPath(u"dart"_s), true,
                                        u"Found on this computer"_s}));
}

struct XcodeCase {
    const char *name;
    // Either this or a version number is enough for ready; only when both are missing is the row
    // not installed.
    bool developerFolderInXcodeApp;
    QByteArray xcodebuildOut;
    bool ready;
    QString version;
};

class XcodeReadiness : public HostToolScannerTest, public ::testing::WithParamInterface<XcodeCase>
{
};

TEST_P(XcodeReadiness, ReadyWithAnXcodeAppFolderOrAVersion)
{
    QTemporaryDir applications;
    const QString folder = applications.filePath(
        GetParam().developerFolderInXcodeApp ? u"Xcode.app/Contents/Developer"_s : u"CommandLineTools"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    addTool(u"xcode-select"_s);
    addTool(u"xcodebuild"_s);
    // The added spaces and line break must be gone from the reported path, which is compared with
    // the plain folder.
    const ScopedEnv selected("QEL_FAKE_XCODE_SELECT_OUT", "  " + folder.toUtf8() + "\n");
    const ScopedEnv built("QEL_FAKE_XCODEBUILD_OUT", GetParam().xcodebuildOut);

    const ToolRow row = rows(scan())[u"xcode"_s];
    // The selected folder is reported as the path even when Xcode is not ready, while installed
    // and compatible both follow ready.
    EXPECT_EQ(row, (ToolRow{u"xcode"_s, u"Xcode"_s, GetParam().ready, GetParam().version, folder, GetParam().ready,
                            GetParam().ready ? u"Xcode developer tools ready"_s
                                             : u"Install Xcode from the Mac App Store"_s}));
}

// The error text in the last case contains no number and must leave the version empty, unlike
// other tools, where such text would be shown.
INSTANTIATE_TEST_SUITE_P(
    Folders, XcodeReadiness,
    ::testing::Values(XcodeCase{"XcodeAppWithoutVersion", true, {}, true, QString()},
                      XcodeCase{"ElsewhereWithVersion", false, "Xcode 15.2\nBuild version 15C500b", true, u"15.2"_s},
                      XcodeCase{"ElsewhereWithoutVersion", false, "xcodebuild: error: no Xcode", false, QString()}),
    CaseName());

TEST_F(HostToolScannerTest, AToolPastTheLimitIsStoppedAndWhatItPrintedCounts)
{
    addTool(u"node"_s);
    const ScopedEnv out("QEL_FAKE_NODE_OUT", "v18.19.1");
    // The fake prints its version and then does not exit, so the scan can only finish through
    // runLimit.
    const ScopedEnv hang("QEL_FAKE_NODE_HANG", "1");

    HostToolScanner::ScanSetup setup;
    setup.runLimit = 2s; // long enough for the fake to print, even on a busy machine
    const ToolRow row = rows(scan(setup))[u"node"_s];
    EXPECT_TRUE(row.installed);
    EXPECT_EQ(row.version, u"18.19.1"_s);
}

// No java is linked in m_tools, so it can be found only through the shell's search path. The
// profile folder comes first there and wins over a java in the system folders.
TEST_F(HostToolScannerTest, ABareNameIsResolvedByTheLoginShellToAnAbsolutePath)
{
    QTemporaryDir profileBin;
    linkFake(profileBin.path(), u"java"_s, u"qel-fake-version"_s);
    linkFake(m_tools.path(), u"zsh"_s, u"zsh"_s);
    const ScopedEnv path("QEL_FAKE_ZSH_PATH", profileBin.path().toUtf8() + ":/usr/bin:/bin");
    const ScopedEnv err("QEL_FAKE_JAVA_ERR", "openjdk version \"21.0.1\"");

    const ToolRow row = rows(scan())[u"java"_s];
    EXPECT_EQ(row.path, profileBin.filePath(u"java"_s));
    EXPECT_EQ(row.version, u"21.0.1"_s);
}

TEST_F(HostToolScannerTest, AScanAskedForWhileOneRunsSharesItsReport)
{
    QTemporaryDir logFolder;
    const QString calls = logFolder.filePath(u"calls"_s);
    const ScopedEnv log("QEL_FAKE_CALLS", calls.toUtf8());
    addTool(u"git"_s);

    std::optional<QJsonObject> first;
    std::optional<QJsonObject> second;
    // The lambda captures nothing and gets its target as a parameter, so the running coroutine
    // needs only that optional to stay alive. A filled optional marks its scan as finished.
    auto collect = [](std::optional<QJsonObject> &into) -> QCoro::Task<> {
        HostToolScanner::ScanSetup setup{.locateFlutter = noFlutter};
        into = co_await HostToolScanner::scan(std::move(setup));
    };
    // QCoro tasks start at once and run to their first suspension, so the second call arrives
    // while the first scan is still waiting. Discarding the returned task does not stop it.
    collect(first);
    collect(second);
    ASSERT_TRUE(waitUntil([&] { return first && second; }));

    EXPECT_EQ(*first, *second);
    // Equal reports could also come from two separate scans; the single logged git call proves
    // that only one ran.
    EXPECT_EQ(QString::fromUtf8(readFile(calls)).split(u'\n', Qt::SkipEmptyParts), QStringList{u"git --version"_s});
}

TEST(HostToolScannerVersion, FirstVersionNumberAnywhereInTheText)
{
    EXPECT_EQ(HostToolScanner::firstVersion(u"v20.11.0"_s), u"20.11.0"_s);
    EXPECT_EQ(HostToolScanner::firstVersion(u"Xcode 15.2\nBuild version 15C500b"_s), u"15.2"_s);
    EXPECT_EQ(HostToolScanner::firstVersion(u"1.2.3.4"_s), u"1.2.3"_s);
    EXPECT_EQ(HostToolScanner::firstVersion(u"release 7"_s), std::nullopt);
}

} // namespace
