/*
 * Edits the build settings of a Flutter project's ios/ folder: the three xcconfig files under
 * Flutter/ and project.pbxproj. applyNoCodesignPolicy and applyDeviceSigningPolicy are opposites
 * over the same keys, so either can follow the other and overwrite its values in place. Each reads
 * a file, derives the new text with pure string functions and hands both texts to writeListed,
 * which writes and records the path. The returned lists name the files written. The rest puts the
 * Podfile in place, resets the xcconfig files for a build without pods and repairs the Flutter
 * group's paths.
 */
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "common/UnicodePattern.h"
#include "workspace/runners/AppleSigningTeam.h"
#include "workspace/runners/ProjectFolder.h"

#include <array>

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

// Its presence in a text tells withHeaderOnTop that a header is already there. The device signing
// comment carries it too, so that header is recognised and replaced when signing is turned off
// again.
const QString kHeaderPhrase = u"Qel · Halvorn Co."_s;
// Common to the Pods include lines of all configurations, so one test finds each of them.
const QString kPodsMarker = u"Pods/Target Support Files/Pods-Runner"_s;
const QString kGeneratedInclude = u"#include \"Generated.xcconfig\""_s;
constexpr std::array kConfigurationFiles{"Debug.xcconfig"_L1, "Release.xcconfig"_L1, "Profile.xcconfig"_L1};

// In the order they are applied; the key is the text before "=".
const QStringList kNoSigningSettings{u"CODE_SIGNING_ALLOWED=NO"_s, u"CODE_SIGNING_REQUIRED=NO"_s,
                                     u"CODE_SIGN_IDENTITY="_s, u"CODE_SIGN_STYLE=Automatic"_s, u"DEVELOPMENT_TEAM="_s};

// withDeviceHeader looks for the words "physical device signing" to see whether the header is
// there. If they changed here alone, each run would put another header on top.
const QString kDeviceSigningComment =
    u"// Qel · Halvorn Co. — physical device signing (Automatic + Development Team)"_s;

// Holds the same five keys as kNoSigningSettings. A key in just one of the lists would survive a
// switch to the other policy with its old value.
QStringList deviceSigningSettings(const QString &team)
{
    return {u"CODE_SIGNING_ALLOWED=YES"_s, u"CODE_SIGNING_REQUIRED=YES"_s, u"CODE_SIGN_IDENTITY=Apple Development"_s,
            u"CODE_SIGN_STYLE=Automatic"_s, u"DEVELOPMENT_TEAM="_s + team};
}

QString noSigningBlock()
{
    return kNoSigningHeader.toString() + u'\n' + kNoSigningSettings.join(u'\n');
}

// Only Generated.xcconfig: the engine comes from Flutter's own build script.
QByteArray noPodsConfiguration()
{
    return (kGeneratedInclude + u"\n\n"_s + noSigningBlock() + u'\n').toUtf8();
}

QString configurationPath(QLatin1StringView fileName)
{
    return IosPath::flutterFolder + u'/' + fileName;
}

// Strips line feeds from both ends and no other blanks: "\n\nA\n" gives "A". A text of line feeds
// alone gives an empty one, as begin stops at end.
QString stripLineFeeds(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u'\n')
        ++begin;
    while (end > begin && text.at(end - 1) == u'\n')
        --end;
    return text.sliced(begin, end - begin);
}

// The include text of a configuration file that is missing or empty.
QString freshIncludes(QLatin1StringView fileName, bool hasPodfile)
{
    if (!hasPodfile)
        return kGeneratedInclude + u'\n';
    // The file name picks the Pods file: Profile.xcconfig includes Pods-Runner.profile.xcconfig.
    // The question mark in #include? lets the build go on while pod install has not yet made that
    // file.
    const QString configuration = fileName.startsWith("Debug"_L1)     ? u"debug"_s
                                  : fileName.startsWith("Profile"_L1) ? u"profile"_s
                                                                      : u"release"_s;
    return u"#include? \"Pods/Target Support Files/Pods-Runner/Pods-Runner.%1.xcconfig\"\n"_s.arg(configuration)
           + kGeneratedInclude + u'\n';
}

QString withoutPodsLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    lines.removeIf([](const QString &line) { return line.contains(kPodsMarker); });
    QString kept = lines.join(u'\n');
    // Flutter's generated settings are needed with or without pods, so their include is put back
    // when no line mentions the file.
    if (!kept.contains("Generated.xcconfig"_L1))
        kept.prepend(kGeneratedInclude + u'\n');
    return kept;
}

// Every assignment of a setting takes its value where it stands; a missing one is added.
QString withSettings(QString text, const QStringList &settings)
{
    // The replacement is read by QString::replace, where a backslash and digit stand for a
    // capture, so settings must hold no backslashes.
    for (const QString &setting : settings) {
        const QString key = setting.section(u'=', 0, 0);
        // Anchored at the line start and followed by "=", so a conditional line such as
        // CODE_SIGN_IDENTITY[sdk=iphoneos*] does not match and stays.
        const QRegularExpression assignment =
            unicodePattern(u'^' + QRegularExpression::escape(key) + u"\\s*=.*$"_s, QRegularExpression::MultilineOption);
        // An added setting goes at the end on its own line: "A=1\n\n" becomes "A=1\nKEY=value\n".
        // A second run finds it and adds nothing.
        if (text.contains(assignment))
            text.replace(assignment, setting);
        else
            text = text.trimmed() + u'\n' + setting + u'\n';
    }
    return text;
}

// The include lines apart from the rest; the device header (and not the no-signing one) on top.
QString withDeviceHeader(const QString &text, const QString &header)
{
    QStringList includes;
    QStringList body;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        const QString trimmed = trimBlanksAndTabs(line);
        // The prefix also covers the optional form #include?. Includes are gathered on top because
        // a later assignment in an xcconfig file wins, so the settings below override what was
        // included.
        if (trimmed.startsWith("#include"_L1))
            includes.append(line);
        else if (!trimmed.contains("must not require Apple signing"_L1))
            body.append(line);
    }
    QString rest = stripLineFeeds(body.join(u'\n'));
    // Runs after withSettings, which rewrites every plain assignment, also those under an earlier
    // header. A new team therefore reaches the existing header block and no second one is needed.
    if (!rest.contains("physical device signing"_L1))
        rest = header.trimmed() + u'\n' + rest;
    QString result = includes.isEmpty() ? rest : includes.join(u'\n') + u"\n\n"_s + stripLineFeeds(rest);
    if (!result.endsWith(u'\n'))
        result += u'\n';
    return result;
}

// Chooses the base text first: include lines for an empty file, the text without its Pods lines
// when there is no Podfile, or the text as it is. The settings go in next and the header last,
// since it has to end up above them.
QString deviceSigningConfiguration(const QString &current, QLatin1StringView fileName, bool hasPodfile,
                                   const QString &team)
{
    QString text = current;
    if (text.isEmpty())
        text = freshIncludes(fileName, hasPodfile);
    else if (!hasPodfile)
        text = withoutPodsLines(text);
    const QStringList settings = deviceSigningSettings(team);
    text = withSettings(std::move(text), settings);
    return withDeviceHeader(text, kDeviceSigningComment + u'\n' + settings.join(u'\n'));
}

// The project file signed automatically with the team; a ten-character team of another account
// gives way too.
QString deviceSignedProject(QString pbxproj, const QString &team)
{
    // Two forms are replaced: no value at all, and ten capitals or digits. A team given as a build
    // variable matches neither and stays.
    static const QRegularExpression emptyTeam(u"DEVELOPMENT_TEAM\\s*=\\s*;"_s);
    static const QRegularExpression otherTeam(u"DEVELOPMENT_TEAM\\s*=\\s*[A-Z0-9]{10}\\s*;"_s);
    const QString setting = u"DEVELOPMENT_TEAM = "_s + team + u';';
    pbxproj.replace(u"CODE_SIGN_STYLE = Manual;"_s, u"CODE_SIGN_STYLE = Automatic;"_s);
    pbxproj.replace(u"CODE_SIGNING_ALLOWED = NO;"_s, u"CODE_SIGNING_ALLOWED = YES;"_s);
    // Built piecewise, not through replace(): the team is written literally, never as a pattern.
    for (const QRegularExpression *pattern : {&emptyTeam, &otherTeam}) {
        QString rewritten;
        qsizetype from = 0;
        // The match offsets belong to the unchanged text, so the result is built in a second
        // string and moved over after the loop. from marks the end of the last match; what lies
        // between two matches is copied as it is.
        for (auto match = pattern->globalMatch(pbxproj); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            rewritten += QStringView(pbxproj).sliced(from, found.capturedStart() - from) + setting;
            from = found.capturedEnd();
        }
        // Copies the tail after the last match, or the whole text when nothing matched.
        rewritten += QStringView(pbxproj).sliced(from);
        pbxproj = std::move(rewritten);
    }
    return pbxproj;
}

// The header on top of the non-include lines, the include lines gathered above them.
QString withHeaderOnTop(const QString &text)
{
    static const QRegularExpression commentHeader =
        unicodePattern(u"^//\\s*Qel · Halvorn Co\\..*$"_s, QRegularExpression::MultilineOption);
    QStringList includes;
    QStringList others;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines)
        (trimBlanksAndTabs(line).startsWith("#include"_L1) ? includes : others).append(line);

    QString rest = stripLineFeeds(others.join(u'\n'));
    // Three cases: without the phrase the header and settings are put on top; with it in a //
    // comment that comment is removed and the current header goes on top; with it elsewhere the
    // text stays as it is.
    if (!rest.contains(kHeaderPhrase)) {
        rest = noSigningBlock() + u'\n' + rest;
    } else if (rest.contains(commentHeader)) {
        // Leaves an empty line where the comment stood; stripLineFeeds takes it away when it was
        // the first.
        rest.replace(commentHeader, QString());
        rest = kNoSigningHeader.toString() + u'\n' + stripLineFeeds(rest);
    }
    QString result = includes.isEmpty() ? rest : includes.join(u'\n') + u"\n\n"_s + stripLineFeeds(rest);
    if (!result.endsWith(u'\n'))
        result += u'\n';
    return result;
}

// Follows the same steps as deviceSigningConfiguration, with the no-signing values and header.
QString noSigningConfiguration(const QString &current, QLatin1StringView fileName, bool hasPodfile)
{
    static const QRegularExpression oldHeader =
        unicodePattern(u"^#\\s*Qel · Halvorn Co\\..*$"_s, QRegularExpression::MultilineOption);
    QString text = current;
    if (text.isEmpty())
        text = freshIncludes(fileName, hasPodfile);
    else if (!hasPodfile)
        text = withoutPodsLines(text);
    text = withSettings(std::move(text), kNoSigningSettings);
    // Comes before withHeaderOnTop, whose own pattern knows // comments and would not find a
    // header that starts with "#".
    text.replace(oldHeader, kNoSigningHeader.toString());
    return withHeaderOnTop(text);
}

// Lists the path once its write over the text read there succeeded, else says why it was not
// written. The settings of the generated project are the policies' own: no earlier text is kept.
void writeListed(const ProjectFolder &project, const QString &path, const std::optional<QString> &read,
                 const QByteArray &data, QStringList &written, const LineHandler &onLine)
{
    // The text that was read goes along with the new one, so the write is tied to the state the
    // new text was derived from; none stands for a file that gave no text.
    if (const auto done = replaceInProject(project, path, read, data, WorkingCopy::EarlierText::Replaced, onLine);
        !done) {
        sendLine(onLine, u"[qel] "_s + done.error());
        return;
    }
    // A path can be written twice in one run, as project.pbxproj is when its group paths and its
    // signing both change; it is listed once.
    if (!written.contains(path))
        written.append(path);
}

} // namespace

// Replaces the whole contents, so other settings in these files do not survive. Called for a
// project that builds without CocoaPods.
QStringList rewriteFlutterXcconfigsWithoutPods(const QString &iosDir, const LineHandler &onLine)
{
    const ProjectFolder project = ProjectFolder::aroundIosFolder(iosDir);
    QStringList written;
    for (const QLatin1StringView fileName : kConfigurationFiles) {
        const QString path = configurationPath(fileName);
        writeListed(project, path, project.readText(path), noPodsConfiguration(), written, onLine);
    }
    // The closing line is logged when all three files were written; otherwise writeListed has
    // logged the reason for each one that was not.
    if (written.size() == qsizetype(kConfigurationFiles.size()))
        sendLine(onLine, u"[qel] Restored Flutter/*.xcconfig → Generated.xcconfig only (no Pods includes)"_s);
    return written;
}

QStringList applyNoCodesignPolicy(const QString &projectRoot, const LineHandler &onLine)
{
    const ProjectFolder project(projectRoot);
    if (!project.exists(IosPath::folder))
        return {};
    project.makeFolder(IosPath::flutterFolder);
    const bool hasPodfile = project.exists(IosPath::podfile);

    QStringList written;
    for (const QLatin1StringView fileName : kConfigurationFiles) {
        const QString path = configurationPath(fileName);
        // A missing file is made from its include text; one that cannot be read stays as it is.
        const std::optional<QString> read = project.readText(path);
        // The line functions split at "\n", so a carriage return would stay at the end of each
        // line. The unconverted text is still what writeListed gets as the text read, since that
        // is what the file holds.
        const QString current = read.value_or(QString()).replace(u"\r\n"_s, u"\n"_s);
        writeListed(project, path, read, noSigningConfiguration(current, fileName, hasPodfile).toUtf8(), written,
                    onLine);
    }
    // Has to finish before the project file is read below: it may write the same file, and the
    // signing change must start from the healed text.
    for (const QString &path : healFlutterXcconfigGroupPaths(project.absolute(IosPath::folder), onLine)) {
        if (!written.contains(path))
            written.append(path);
    }
    if (const std::optional<QString> pbxproj = project.readText(IosPath::pbxproj)) {
        QString unsignedProject = *pbxproj;
        unsignedProject.replace(u"CODE_SIGN_STYLE = Manual;"_s, u"CODE_SIGN_STYLE = Automatic;"_s);
        unsignedProject.replace(u"CODE_SIGNING_ALLOWED = YES;"_s, u"CODE_SIGNING_ALLOWED = NO;"_s);
        // An unchanged project file is neither written nor listed.
        if (unsignedProject != *pbxproj)
            writeListed(project, IosPath::pbxproj, pbxproj, unsignedProject.toUtf8(), written, onLine);
    }
    sendLine(onLine, u"[qel] Applied no-codesign policy (%1 file(s)) — Debug/simulator needs no Apple team"_s.arg(
                         written.size()));
    return written;
}

// Returns the files written, or an empty list when there is no ios/ folder or the team id is
// malformed; in both cases no file is touched.
QStringList applyDeviceSigningPolicy(const QString &projectRoot, const QString &teamId, const LineHandler &onLine)
{
    const ProjectFolder project(projectRoot);
    if (!project.exists(IosPath::folder))
        return {};
    // Written into build settings: only a well-formed team, never text that could add a setting.
    const QString team = teamId.trimmed();
    // Tested on the trimmed id and ahead of remember(), so a malformed team is not remembered
    // either.
    if (!AppleSigningTeam::isValidTeamId(team)) {
        sendLine(onLine, u"[qel] Development Team is not a 10-character team id — device signing left as it is"_s);
        return {};
    }
    AppleSigningTeam::remember(team);
    project.makeFolder(IosPath::flutterFolder);
    const bool hasPodfile = project.exists(IosPath::podfile);

    QStringList changed;
    for (const QLatin1StringView fileName : kConfigurationFiles) {
        const QString path = configurationPath(fileName);
        const std::optional<QString> read = project.readText(path);
        writeListed(project, path, read,
                    deviceSigningConfiguration(read.value_or(QString()), fileName, hasPodfile, team).toUtf8(), changed,
                    onLine);
    }
    if (const std::optional<QString> pbxproj = project.readText(IosPath::pbxproj)) {
        const QString signedProject = deviceSignedProject(*pbxproj, team);
        // A project that already has these values is left alone, so a repeated run does not list
        // it.
        if (signedProject != *pbxproj)
            writeListed(project, IosPath::pbxproj, pbxproj, signedProject.toUtf8(), changed, onLine);
    }
    sendLine(onLine, u"[qel] Applied device signing · team %1 · Automatic · Apple Development (%2 file(s))"_s.arg(
                         team, QString::number(changed.size())));
    return changed;
}

// For an existing Podfile the result tells whether a repair was written, so false there can simply
// mean that it needed none. For a missing one it tells whether a new Podfile was written.
bool ensureFlutterPodfile(const QString &projectRoot, const QString &flutter, const LineHandler &onLine)
{
    const ProjectFolder project(projectRoot);
    if (!project.exists(IosPath::folder))
        return false;
    const QString iosDir = project.absolute(IosPath::folder);
    if (project.exists(IosPath::podfile))
        return healPodfileMissingTargets(iosDir, onLine);
    return writeCleanFlutterPodfile(iosDir, flutter, onLine);
}

QStringList healFlutterXcconfigGroupPaths(const QString &iosDir, const LineHandler &onLine)
{
    const ProjectFolder project = ProjectFolder::aroundIosFolder(iosDir);
    const std::optional<QString> pbxproj = project.readText(IosPath::pbxproj);
    if (!pbxproj)
        return {};
    // The Flutter group gets its folder path, and its files are named by bare file name.
    QString healed = *pbxproj;
    // Matches the exact line feed and three tabs of the project file's layout. Afterwards a path
    // line stands between name and sourceTree, so a second run finds nothing to replace.
    healed.replace(u"name = Flutter;\n\t\t\tsourceTree = \"<group>\";"_s,
                   u"name = Flutter;\n\t\t\tpath = Flutter;\n\t\t\tsourceTree = \"<group>\";"_s);
    // With the path on the group, a file's own folder would count twice: Flutter/ plus
    // "Flutter/Debug.xcconfig" leads to Flutter/Flutter/Debug.xcconfig. Cut to "Debug.xcconfig",
    // it leads to Flutter/Debug.xcconfig.
    for (const QLatin1StringView file :
         {"Debug.xcconfig"_L1, "Release.xcconfig"_L1, "Profile.xcconfig"_L1, "Generated.xcconfig"_L1,
          "AppFrameworkInfo.plist"_L1, "flutter_export_environment.sh"_L1})
        healed.replace(u"path = Flutter/"_s + file + u';', u"path = "_s + file + u';');
    if (healed == *pbxproj)
        return {};
    QStringList written;
    writeListed(project, IosPath::pbxproj, pbxproj, healed.toUtf8(), written, onLine);
    if (!written.isEmpty())
        sendLine(onLine, u"[qel] Healed doubled Flutter/Flutter/*.xcconfig paths in project.pbxproj"_s);
    // Holds the project file's path, or nothing when the write failed, so the caller lists just
    // what changed on disk.
    return written;
}

} // namespace qel::LocalXcodeRunner
