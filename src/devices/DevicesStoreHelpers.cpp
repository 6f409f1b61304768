// The small operations the Run pipeline is built from.
#include "devices/DevicesStore.h"

#include "common/Text.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/run/BuildLogClassifier.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// Holds the helpers that judge a folder, a path, a time or an output line for the run.
// detectNativeSwiftProject reads directories, and pathsRelativeToMirror turns runner paths into
// paths the file store can import. The others work on the store's fields: updateElapsed derives
// the label from the start time, and inferPhaseFromLog maps an output line to a phase and passes
// through setStep, which needs the step rows to exist already.
bool isXcodeBundle(const QString &name)
{
    return name.endsWith(".xcodeproj"_L1) || name.endsWith(".xcworkspace"_L1);
}

// Hidden and system entries are included, the "." and ".." entries are not. A folder that does not
// exist gives an empty list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The match is case-sensitive, so callers pass lower-cased text and needles written in lower case.
bool containsAny(const QString &text, std::initializer_list<QLatin1StringView> needles)
{
    return std::any_of(needles.begin(), needles.end(),
                       [&text](QLatin1StringView needle) { return text.contains(needle); });
}

} // namespace

// No errors of a runner are passed in, so the result rests on the log lines alone.
QStringList DevicesStore::extractFrameworkErrors(const QStringList &logs)
{
    return BuildLogClassifier::scrubErrors({}, logs);
}

bool DevicesStore::detectNativeSwiftProject(const QString &folder)
{
    // An empty folder would otherwise test "/Package.swift" at the file system's root and list the
    // current directory.
    if (folder.isEmpty())
        return false;
    if (QFileInfo::exists(folder + "/Package.swift"_L1))
        return true;
    const QStringList names = entriesOf(folder);
    if (std::any_of(names.cbegin(), names.cend(), isXcodeBundle))
        return true;
    // Looks exactly one level down: "ios/Runner.xcodeproj" is found, "apps/ios/Runner.xcodeproj"
    // is not. A Flutter project with an iOS part therefore answers true as well, and the caller
    // has to check for Flutter first.
    for (const QString &name : names) {
        const QString sub = folder + u'/' + name;
        if (!QFileInfo(sub).isDir())
            continue;
        const QStringList inner = entriesOf(sub);
        if (std::any_of(inner.cbegin(), inner.cend(), isXcodeBundle) || QFileInfo::exists(sub + "/Package.swift"_L1))
            return true;
    }
    return false;
}

// With the root "/work/app" and Flutter in "/work/app/mobile" the prefix is "mobile", so
// "lib/main.dart" becomes "mobile/lib/main.dart". Order and duplicates of the input are kept.
QStringList DevicesStore::pathsRelativeToMirror(const QStringList &paths, const QString &flutterRoot,
                                                const QString &mirrorRoot)
{
    // Cleaned paths have no trailing slash, so the comparison and the skip of one separator below
    // come out right.
    const QString flutter = QDir::cleanPath(flutterRoot);
    const QString mirror = QDir::cleanPath(mirrorRoot);
    // Only a folder below the root gives a prefix; a sibling whose name merely begins with the
    // root's does not.
    QString prefix;
    if (!mirror.isEmpty() && flutter.startsWith(mirror + u'/'))
        prefix = flutter.mid(mirror.size() + 1);
    while (prefix.endsWith(u'/'))
        prefix.chop(1);

    QStringList mapped;
    for (const QString &path : paths) {
        // The runner's path passes the sanitiser below the Flutter folder, the result below the root.
        const QString clean = ProjectPath::sanitize(path);
        if (clean.isEmpty())
            continue;
        // A path that already begins with the prefix is taken as relative to the root and is not
        // prefixed twice.
        if (prefix.isEmpty() || clean == prefix || clean.startsWith(prefix + u'/')) {
            mapped.append(clean);
            continue;
        }
        const QString joined = ProjectPath::sanitize(prefix + u'/' + clean);
        if (!joined.isEmpty())
            mapped.append(joined);
    }
    return mapped;
}

void DevicesStore::updateElapsed()
{
    if (!m_buildStartedAt) {
        assign(m_buildElapsedLabel, u"00:00"_s, Field::BuildElapsedLabel);
        return;
    }
    // A clock set back reads as no time passed.
    const qint64 seconds = std::max<qint64>(0, m_buildStartedAt->msecsTo(now()) / 1000);
    assign(m_buildElapsedLabel, QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60),
           Field::BuildElapsedLabel);
}

// The first matching branch wins, so the order matters: "flutter run key" has to be tested before
// the shorter "flutter run", which would also match it and show "building". A line that matches
// nothing leaves the phase alone, unless the job status is "fixing".
void DevicesStore::inferPhaseFromLog(const QString &line)
{
    const QString lower = line.toLower();
    if (containsAny(lower, {"pub get"_L1, "resolving dependencies"_L1})) {
        setBuildPhase(u"installing_dependencies"_s);
        setStep(u"install"_s, BuildStepState::Running, Text::leftGraphemes(line, 80));
    } else if (containsAny(lower, {"flutter test"_L1, "analyze"_L1})) {
        setBuildPhase(u"running_tests"_s);
    } else if (lower.contains("flutter run key"_L1)) {
        setBuildPhase(u"starting_preview"_s);
    } else if (containsAny(lower, {"flutter run"_L1, "building"_L1, "xcode"_L1, "gradle"_L1})) {
        setBuildPhase(u"building"_s);
        setCurrentCommand(Text::leftGraphemes(line, 120));
    } else if (lower.contains("syncing files"_L1)) {
        setBuildPhase(u"starting_preview"_s);
    } else if (lower.contains("fix"_L1) || m_jobStatus == "fixing"_L1) {
        setBuildPhase(u"fixing"_s);
    }
}

void DevicesStore::setStep(const QString &id, BuildStepState state, const QString &detail)
{
    const auto row =
        std::find_if(m_buildSteps.begin(), m_buildSteps.end(), [&id](const BuildStep &step) { return step.id == id; });
    // An unknown id is ignored, as after beginOwnJob, which leaves no rows.
    if (row == m_buildSteps.end())
        return;
    // State and detail are announced one after the other; a listener to the first signal sees the
    // new state beside the old detail.
    row->state = state;
    Q_EMIT fieldChanged(Field::BuildSteps);
    row->detail = detail;
    Q_EMIT fieldChanged(Field::BuildSteps);
}

} // namespace qel
