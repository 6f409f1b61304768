#pragma once

#include "common/Expected.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/runners/LocalXcodeRunner.h"
#include "workspace/runners/RunLog.h"

#include <QCoro/QCoroTask>

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace qel {
class ProjectFolder;
} // namespace qel

// The operations the Xcode runner's iOS builds and repairs share. Only the runner's own sources
// (and their tests) include this header. Paths handed in are absolute folders: a project root
// (the folder holding "pubspec.yaml") or its "ios" folder; paths handed back are relative to the
// project root and begin with "ios/". Every read, write and removal stays inside the project
// folder (ProjectFolder). A repair replaces a file only while it still holds the text the repair
// read; what it takes out of the project, and a Podfile it rewrites, it keeps in a backup folder,
// named in the log. File operations never stop on an I/O failure, and a path is reported as
// written only when its write succeeded.
namespace qel::LocalXcodeRunner {

// The time limits of the tools the repairs start; tests shorten them.
struct IosToolLimits {
    std::chrono::milliseconds pubGet{std::chrono::seconds(300)};
    std::chrono::milliseconds flutterCreate{std::chrono::seconds(240)};
    std::chrono::milliseconds podInstall{std::chrono::seconds(600)};
    std::chrono::milliseconds xcodebuild{std::chrono::seconds(900)};
    std::chrono::milliseconds flutterBuild{std::chrono::seconds(900)};
    std::chrono::milliseconds openSimulator{std::chrono::seconds(30)};
    std::chrono::milliseconds lockWait{std::chrono::seconds(8)};
    std::chrono::milliseconds lockRetryWait{std::chrono::seconds(5)};
    std::chrono::milliseconds staleLockWait{std::chrono::seconds(2)};
    // The launch's own limits: a simulator's, a physical device's.
    std::chrono::milliseconds simulatorLaunch{std::chrono::seconds(300)};
    std::chrono::milliseconds deviceLaunch{std::chrono::seconds(480)};
    std::chrono::milliseconds simulatorAutomation{std::chrono::seconds(40)};
    std::chrono::milliseconds deviceAutomation{std::chrono::seconds(70)};
    std::chrono::milliseconds launchSettle{2500};
    std::chrono::milliseconds launchPoll{200};
    std::chrono::milliseconds teamListing{std::chrono::seconds(15)};
};

// The outcome of the explicit xcodebuild pass over the Flutter runner.
struct XcodePassResult {
    bool ok = false;
    qint32 code = 0;
    QStringList errors{};
};

struct NativeLimits {
    std::chrono::milliseconds xcodebuild{std::chrono::seconds(900)};
    std::chrono::milliseconds swiftBuild{std::chrono::seconds(600)};
};

struct NativeBuildOutcome {
    qint32 code = 0;
    QStringList errors{};
};

// What the steps of one build or repair share: where their lines go, the Stop they answer to
// and the limits of the tools they start. Copies share the note that the Stop was reported.
struct RepairRun {
    LineHandler onLine;
    BuildProcessKillSwitch::StopTicket stop = BuildProcessKillSwitch::shared().stopTicket();
    IosToolLimits limits{};
    std::shared_ptr<bool> stopReported = std::make_shared<bool>(false);

    void log(const QString &line) const;
    // True once a Stop came after the ticket; the first call that sees it says so in the log.
    bool stopped() const;
};

// The outcome of creating or regenerating the iOS platform of a Flutter project.
struct IosPlatformResult {
    bool ok = false;
    qint32 code = 0; // of `flutter create`, 0 when none ran or it succeeded
    QStringList createdPaths{};
    QStringList errors{};
};

// Paths below a project root that the repairs work on.
namespace IosPath {
inline const QString folder = QStringLiteral("ios");
inline const QString flutterFolder = QStringLiteral("ios/Flutter");
inline const QString podfile = QStringLiteral("ios/Podfile");
inline const QString pods = QStringLiteral("ios/Pods");
inline const QString pbxproj = QStringLiteral("ios/Runner.xcodeproj/project.pbxproj");
inline const QString infoPlist = QStringLiteral("ios/Runner/Info.plist");
} // namespace IosPath

// Why a build that a Stop ended before its tools ran failed.
inline const QString kBuildCancelled = QStringLiteral("Build cancelled");

// Why a step leaves alone an "ios" folder that is a symlink to elsewhere: tools would write there.
inline const QString kIosLeadsOutside = QStringLiteral("ios/ leads outside the project folder — left untouched");

inline constexpr QStringView kNoSigningHeader{
    u"// Qel · Halvorn Co. — local/simulator builds must not require Apple signing"};

// buildFlutterIos with the tools' limits of the caller's choosing.
QCoro::Task<Result> buildFlutterIosWith(QString projectRoot, std::optional<QString> deviceId, QString mode,
                                        std::optional<bool> deviceIsSimulator, std::optional<QString> deviceName,
                                        LineHandler onLog, IosToolLimits limits);

// `flutter pub get` in the project folder, whose turn (takeFolderTurn) the caller holds.
QCoro::Task<qint32> runPubGet(QString flutter, QString projectRoot, std::chrono::milliseconds limit, LineHandler onLine,
                              BuildProcessKillSwitch::StopTicket stop);

// The repair itself, as the iOS build runs it: lines pass through unchanged.
QCoro::Task<ModuleHealResult> healIosFlutterModule(QString projectRoot, RepairRun run);

// The tests ModuleHeal decides by.
bool iosPluginsNeedCocoaPods(const QString &projectRoot);
bool hasBrokenCocoaPodsFlutterStub(const QString &iosDir);
bool pbxprojReferencesCocoaPods(const QString &iosDir);
bool isFlutterIosModuleReady(const QString &projectRoot);

// Moves "ios" into ".qel/backup/<time>/" and runs `flutter create` for the iOS platform; ok when
// the new Runner project is sound, whatever the tool's exit status.
QCoro::Task<IosPlatformResult> recreateFlutterIos(QString flutter, QString projectRoot, RepairRun run);

// Reports a present iOS platform, creates a missing one in place, regenerates a corrupt one.
QCoro::Task<IosPlatformResult> ensureFlutterIosPlatform(QString flutter, QString projectRoot, RepairRun run);
// Opens the Simulator app; whether `open` succeeded. Its output is not passed on.
QCoro::Task<bool> openIosSimulator(RepairRun run);
// One xcodebuild of the Runner scheme for the simulator, unsigned.
QCoro::Task<XcodePassResult> runXcodebuildOnFlutterRunner(QString iosDir, RepairRun run);
// A native workspace, project or Swift package build into the log.
QCoro::Task<NativeBuildOutcome> runNativeBuild(QString projectRoot, std::shared_ptr<RunLog> log, NativeLimits limits);

// CocoaPods.
bool writeCleanFlutterPodfile(const QString &iosDir, const QString &flutter, const LineHandler &onLine);
QCoro::Task<bool> ensureCocoaPodsInstalled(QString iosDir, bool force, RepairRun run);
bool hasFlutterPodInstalled(const QString &iosDir);
bool healPodfileMissingTargets(const QString &iosDir, const LineHandler &onLine);
void wipeBrokenPods(const QString &iosDir, const LineHandler &onLine);
void removeCocoaPodsScaffold(const QString &iosDir, const LineHandler &onLine);

// A repair's new text for a file of the project where it read `read` (ProjectFolder::replace):
// the log says where a text it kept lies. The error is the folder's sentence, not logged.
Expected<Done, QString> replaceInProject(const ProjectFolder &project, const QString &path,
                                         const std::optional<QString> &read, const QByteArray &data,
                                         WorkingCopy::EarlierText earlier, const LineHandler &onLine);

// The Flutter configuration files and the Xcode project.
QStringList rewriteFlutterXcconfigsWithoutPods(const QString &iosDir, const LineHandler &onLine);
QStringList applyNoCodesignPolicy(const QString &projectRoot, const LineHandler &onLine);
QStringList healFlutterXcconfigGroupPaths(const QString &iosDir, const LineHandler &onLine);
// Automatic signing with the team for a physical device; the paths written (the three
// configuration files, and the project file when it changed). The team is trimmed; one that is not
// then ten upper-case letters or digits is refused with a line, and nothing is written.
QStringList applyDeviceSigningPolicy(const QString &projectRoot, const QString &teamId, const LineHandler &onLine);
// Heals an existing "ios/Podfile", or writes a clean one; whether it wrote or healed it.
bool ensureFlutterPodfile(const QString &projectRoot, const QString &flutter, const LineHandler &onLine);

// Error lines trimmed, without blanks and without a line that equals, contains or lies within
// one kept before; at most 50.
QStringList unique(const QStringList &lines);

// Blanks (any space separator) and tabs off both ends; line breaks stay.
QString trimBlanksAndTabs(const QString &line);
// The project's name from "pubspec.yaml" (possibly empty); none without a name line.
std::optional<QString> readPubspecName(const QString &projectRoot);
// Every file under "ios/" but those in "ios/Pods/" and those whose path holds ".dart_tool".
QSet<QString> snapshotIosFiles(const QString &projectRoot);
// The SDK folder two levels above a `flutter` executable, when it holds "packages/flutter_tools".
std::optional<QString> flutterSdkRoot(const QString &flutterExecutable);

} // namespace qel::LocalXcodeRunner
