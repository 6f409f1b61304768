// Every step that works in a project's folder takes the project's turn, device and native steps
// included: beside a web build in the project's "web" folder, a type check at its root, an iOS,
// Xcode or Flutter build and an iOS repair wait until it has ended, and no reset of the device
// lock takes another run's turn away.
#include "common/AppPaths.h"
#include "workspace/run/FolderGate.h"
#include "workspace/runners/LocalFlutterRunner.h"
#include "workspace/runners/LocalNextRunner.h"
#include "workspace/runners/LocalXcodeRunner.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "IosProjectFixture.h"
#include "RunnerFixture.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kWebPackage =
    uR"({"dependencies": {"next": "14"}, "scripts": {"dev": "next dev", "build": "next build"}})"_s;

LocalXcodeRunner::IosToolLimits iosLimits()
{
    LocalXcodeRunner::IosToolLimits limits;
    limits.staleLockWait = 500ms;
    limits.launchSettle = 100ms;
    limits.launchPoll = 20ms;
    return limits;
}

// The second step of a pair; each discards its outcome, which other tests look at.
QCoro::Task<> typeCheck(QString root, LineHandler onLog)
{
    co_await LocalNextRunner::typecheck(std::move(root), std::move(onLog), shortNodeLimits());
}

QCoro::Task<> iosBuild(QString root, LineHandler onLog)
{
    co_await LocalXcodeRunner::buildFlutterIosWith(std::move(root), std::nullopt, u"ios"_s, std::nullopt, std::nullopt,
                                                   std::move(onLog), iosLimits());
}

QCoro::Task<> xcodeBuild(QString root, LineHandler onLog)
{
    co_await LocalXcodeRunner::buildNativeSwift(std::move(root), std::move(onLog));
}

QCoro::Task<> iosModuleRepair(QString root, LineHandler onLog)
{
    co_await LocalXcodeRunner::ensureIosFlutterModule(std::move(root), std::move(onLog));
}

QCoro::Task<> flutterAnalysis(QString root, LineHandler onLog)
{
    co_await LocalFlutterRunner::run(std::move(root), std::nullopt, u"analyze"_s, std::move(onLog));
}

struct SecondStep {
    const char *name;
    QString waits;     // the step as its waiting line names it
    QStringList files; // what the step needs at the project's root
    QCoro::Task<> (*start)(QString root, LineHandler onLog);
};

void PrintTo(const SecondStep &step, std::ostream *out)
{
    *out << step.name;
}

// A project in "QEL-Projects" whose package.json lies in "web", with a Flutter app or an Xcode
// project at its root; every fake tool records when its steps begin and end.
class ProjectTurnTest : public RunnerFixture
{
protected:
    ProjectTurnTest()
    {
        setEnv("QEL_FAKE_NPM_STEPS", steps());
        setEnv("QEL_FAKE_STEPS", steps());
        setEnv("QEL_FAKE_NPM_BUILD_POKE", buildPoke());
        writeAt(root() + u"/web/package.json"_s, kWebPackage.toUtf8());
    }
    ~ProjectTurnTest() override { QDir(root()).removeRecursively(); }

    QString root() const { return AppPaths::projectsRoot() + u"/turns"_s; }
    QString steps() const { return scratchPath(u"steps"_s); }
    QString buildPoke() const { return scratchPath(u"build-poke"_s); }
    QString waitLine(const QString &step) const
    {
        return u"[qel] Another install or build is running in turns/ — "_s + step + u" waits until it has finished…"_s;
    }
    // Whether a step's start is recorded for the tool.
    bool started(const QString &tool) const
    {
        const QStringList record = fileLines(steps());
        return std::any_of(record.cbegin(), record.cend(), [&tool](const QString &line) {
            return line.startsWith(u"start "_s) && line.section(u' ', 2, 2) == tool;
        });
    }
    // The web build in "web", which holds the project until the test lets it end.
    QCoro::Task<LocalNextRunner::Result> startWebBuild()
    {
        QCoro::Task<LocalNextRunner::Result> build = LocalNextRunner::build(root(), collect(), shortNodeLimits());
        EXPECT_TRUE(waitUntil([this] { return started(u"build"_s); }, kRepairBound));
        return build;
    }
    void endWebBuild() const
    {
        QFile poke(buildPoke());
        ASSERT_TRUE(poke.open(QIODevice::WriteOnly));
    }
};

class BesideAWebBuild : public ProjectTurnTest, public ::testing::WithParamInterface<SecondStep>
{
};

} // namespace

TEST_P(BesideAWebBuild, TheSecondStepWaitsForTheProjectsTurn)
{
    const SecondStep &step = GetParam();
    for (const QString &file : step.files)
        writeAt(root() + u'/' + file, file.endsWith(u".yaml"_s) ? "name: turns\n" : "{}\n");
    QCoro::Task<LocalNextRunner::Result> build = startWebBuild();

    QCoro::Task<> second = step.start(root(), collect());
    ASSERT_TRUE(waitUntil([&] { return saw(waitLine(step.waits)); }, kRepairBound))
        << lines().join(u'\n').toStdString();
    EXPECT_TRUE(BuildProcessKillSwitch::shared().folders().isHeld(root() + u"/web"_s));
    const QStringList whileBuilding = fileLines(steps());
    ASSERT_FALSE(whileBuilding.isEmpty());
    EXPECT_TRUE(whileBuilding.last().startsWith(u"start "_s) && whileBuilding.last().contains(u" build "_s))
        << "a step began beside the build: " << whileBuilding.join(u'\n').toStdString();

    endWebBuild();
    EXPECT_TRUE(awaitTask(std::move(build), kRepairBound).ok) << lines().join(u'\n').toStdString();
    awaitTask(std::move(second), kRepairBound);

    EXPECT_GT(fileLines(steps()).size(), whileBuilding.size() + 1) << "the second step never ran";
    EXPECT_TRUE(overlappingSteps(steps()).isEmpty()) << overlappingSteps(steps()).join(u'\n').toStdString();
    EXPECT_FALSE(BuildProcessKillSwitch::shared().folders().isHeld(root()));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BesideAWebBuild,
    ::testing::Values(SecondStep{"TypeCheckAtTheRoot", u"the type check"_s, {u"tsconfig.json"_s}, typeCheck},
                      SecondStep{"IosBuild", u"the iOS build"_s, {u"pubspec.yaml"_s}, iosBuild},
                      SecondStep{"XcodeBuild", u"the Xcode build"_s, {u"App.xcodeproj/project.pbxproj"_s}, xcodeBuild},
                      SecondStep{"IosModuleRepair", u"the iOS module repair"_s, {u"pubspec.yaml"_s}, iosModuleRepair},
                      SecondStep{"FlutterAnalysis", u"flutter pub get"_s, {u"pubspec.yaml"_s}, flutterAnalysis}),
    CaseName());

// The device lock is reset by a run that names no device; the project's turn of the run under way
// stays its own, and the second run builds once the first has ended.
TEST_F(ProjectTurnTest, ARunWithoutADeviceDoesNotTakeTheTurnOfTheRunUnderWay)
{
    writeAt(root() + u"/pubspec.yaml"_s, "name: turns\n");
    writeAt(scratchPath(u"builds"_s), "poke:ok\nok\n");
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"seq:"_s + scratchPath(u"builds"_s));
    setEnv("QEL_FAKE_FLUTTER_POKE", scratchPath(u"flutter-poke"_s));
    // An app build for the simulator it names, which waits in `flutter build` for the poke.
    QCoro::Task<LocalXcodeRunner::Result> onDevice = LocalXcodeRunner::buildFlutterIosWith(
        root(), u"sim-1"_s, u"ipa"_s, true, u"iPhone 15"_s, collect(), iosLimits());
    ASSERT_TRUE(waitUntil([this] { return saw(u"working..."_s); }, kRepairBound)) << lines().join(u'\n').toStdString();

    QCoro::Task<LocalXcodeRunner::Result> withoutDevice = LocalXcodeRunner::buildFlutterIosWith(
        root(), std::nullopt, u"ios"_s, std::nullopt, std::nullopt, collect(), iosLimits());
    ASSERT_TRUE(waitUntil([this] { return saw(waitLine(u"the iOS build"_s)); }, kRepairBound))
        << lines().join(u'\n').toStdString();
    EXPECT_TRUE(saw(u"[qel] Flutter device gate reset — ready for a new build"_s));
    EXPECT_TRUE(BuildProcessKillSwitch::shared().folders().isHeld(root()));
    EXPECT_EQ(toolCalls().count(u"flutter pub get"_s), 1) << "the second run began beside the first";

    QFile poke(scratchPath(u"flutter-poke"_s));
    ASSERT_TRUE(poke.open(QIODevice::WriteOnly));
    poke.close();
    EXPECT_TRUE(awaitTask(std::move(onDevice), kRepairBound).ok) << lines().join(u'\n').toStdString();
    EXPECT_TRUE(awaitTask(std::move(withoutDevice), kRepairBound).ok) << lines().join(u'\n').toStdString();
    EXPECT_EQ(toolCalls().count(u"flutter pub get"_s), 2);
    EXPECT_TRUE(overlappingSteps(steps()).isEmpty()) << overlappingSteps(steps()).join(u'\n').toStdString();
}
