#pragma once

#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/runners/LocalXcodeRunner.h"

#include <QCoro/QCoroTask>

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// The operations the Xcode runner's iOS builds and repairs share. Only the runner's own sources
// (and their tests) include this header. Paths handed in are absolute folders: a project root
// (the folder holding "pubspec.yaml") or its "ios" folder; paths handed back are relative to the
// project root and begin with "ios/". Every read, write and removal stays inside the project
// folder (ProjectFolder). File operations never stop on an I/O failure, and a path is reported as
// written only when its write succeeded.
namespace qel::LocalXcodeRunner {

// The time limits of the tools the repairs start; tests shorten them.
struct IosToolLimits {
    std::chrono::milliseconds pubGet{std::chrono::seconds(300)};
    std::chrono::milliseconds flutterCreate{std::chrono::seconds(240)};
    std::chrono::milliseconds podInstall{std::chrono::seconds(600)};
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

// Why a step leaves alone an "ios" folder that is a symlink to elsewhere: tools would write there.
inline const QString kIosLeadsOutside = QStringLiteral("ios/ leads outside the project folder — left untouched");

inline constexpr QStringView kNoSigningHeader{
    u"// Qel · Halvorn Co. — local/simulator builds must not require Apple signing"};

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

// CocoaPods.
bool writeCleanFlutterPodfile(const QString &iosDir, const QString &flutter, const LineHandler &onLine);
QCoro::Task<bool> ensureCocoaPodsInstalled(QString iosDir, bool force, RepairRun run);
bool hasFlutterPodInstalled(const QString &iosDir);
bool healPodfileMissingTargets(const QString &iosDir, const LineHandler &onLine);
void wipeBrokenPods(const QString &iosDir, const LineHandler &onLine);
void removeCocoaPodsScaffold(const QString &iosDir, const LineHandler &onLine);

// The Flutter configuration files and the Xcode project.
QStringList rewriteFlutterXcconfigsWithoutPods(const QString &iosDir, const LineHandler &onLine);
QStringList applyNoCodesignPolicy(const QString &projectRoot, const LineHandler &onLine);
QStringList healFlutterXcconfigGroupPaths(const QString &iosDir, const LineHandler &onLine);

// Blanks (any space separator) and tabs off both ends; line breaks stay.
QString trimBlanksAndTabs(const QString &line);
// The project's name from "pubspec.yaml" (possibly empty); none without a name line.
std::optional<QString> readPubspecName(const QString &projectRoot);
// Every file under "ios/" but those in "ios/Pods/" and those whose path holds ".dart_tool".
QSet<QString> snapshotIosFiles(const QString &projectRoot);
// The SDK folder two levels above a `flutter` executable, when it holds "packages/flutter_tools".
std::optional<QString> flutterSdkRoot(const QString &flutterExecutable);

} // namespace qel::LocalXcodeRunner
