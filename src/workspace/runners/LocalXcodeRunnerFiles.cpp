/*
 * Supplies the text and file helpers the iOS repair builds on. They keep no state between calls
 * and report a missing file or name as an empty result instead of failing. The regeneration step
 * reads the project name from the pubspec, then takes a snapshot of the ios files before and after
 * `flutter create` to learn what was added.
 */
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "workspace/runners/ProjectFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

// Separator_Space takes in the no-break space too, but no line break: a carriage return at a
// line's end stays.
bool isBlankOrTab(QChar ch)
{
    return ch == u'\t' || ch.category() == QChar::Separator_Space;
}

// The slash keeps the match to the folder itself: ios/Pods/a.h is left out, ios/Podfile is not.
bool leftOutOfSnapshot(const QString &relative)
{
    return relative == "ios/Pods"_L1 || relative.startsWith("ios/Pods/"_L1) || relative.contains(".dart_tool"_L1);
}

// Symlinked folders are listed but never entered; a symlink counts by what it points at.
void collectFiles(const QString &folder, const QString &relative, QSet<QString> &files)
{
    // Hidden takes in dot files, and System the links whose target is gone.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString path = relative + u'/' + entry.fileName();
        if (leftOutOfSnapshot(path))
            continue;
        // isDir() follows links, so a link to a folder fits neither branch and adds nothing. Not
        // entering it also keeps a link to a parent from recursing without end.
        if (!entry.isDir())
            files.insert(path);
        else if (!entry.isSymLink())
            collectFiles(entry.filePath(), path, files);
    }
}

} // namespace

// Keeps the order and the first of two lines when one contains the other. After "no such module",
// the longer "a.swift:3: no such module" is dropped.
QStringList unique(const QStringList &lines)
{
    constexpr qsizetype kLimit = 50;
    QStringList kept;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const bool overlaps = std::any_of(kept.cbegin(), kept.cend(), [&trimmed](const QString &k) {
            return k.contains(trimmed) || trimmed.contains(k);
        });
        if (!overlaps)
            kept.append(trimmed);
        if (kept.size() >= kLimit)
            break;
    }
    return kept;
}

// Hands the text the caller read to the replacement along with the new data. An error comes back
// unlogged, for the caller to report.
Expected<Done, QString> replaceInProject(const ProjectFolder &project, const QString &path,
                                         const std::optional<QString> &read, const QByteArray &data,
                                         WorkingCopy::EarlierText earlier, const LineHandler &onLine)
{
    const Expected<QString, QString> kept = project.replace(path, read, data, earlier);
    if (!kept)
        return Unexpected(kept.error());
    if (!kept->isEmpty())
        sendLine(onLine, u"[qel] Kept the earlier "_s + path + u" in "_s + *kept);
    return Done{};
}

QString trimBlanksAndTabs(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlankOrTab(line.at(begin)))
        ++begin;
    // Stops at begin, so a line of blanks alone gives an empty slice.
    while (end > begin && isBlankOrTab(line.at(end - 1)))
        --end;
    return line.sliced(begin, end - begin);
}

// The first line that starts with the key decides, and quotes are removed: name: "my_app" gives
// my_app. A key without a value gives an empty string, not nullopt, so callers must test for both.
std::optional<QString> readPubspecName(const QString &projectRoot)
{
    const std::optional<QString> text = ProjectFolder(projectRoot).readText(u"pubspec.yaml"_s);
    if (!text)
        return std::nullopt;
    // A CRLF pair splits twice; the empty line between matches no key.
    static const QRegularExpression lineBreaks(u"[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"_s);
    const QStringList lines = text->split(lineBreaks);
    for (const QString &line : lines) {
        if (!trimBlanksAndTabs(line).startsWith("name:"_L1))
            continue;
        QString name = QString(line).remove(u"name:"_s).trimmed();
        name.remove(u'"');
        name.remove(u'\'');
        return name;
    }
    return std::nullopt;
}

// Paths start with "ios/", and a project without the folder gives an empty set, so two snapshots
// can be compared directly.
QSet<QString> snapshotIosFiles(const QString &projectRoot)
{
    QSet<QString> files;
    const ProjectFolder project(projectRoot);
    if (project.isFolder(IosPath::folder))
        collectFiles(project.absolute(IosPath::folder), IosPath::folder, files);
    return files;
}

// Drops the last two parts of the path: /opt/flutter/bin/flutter gives /opt/flutter, accepted only
// if packages/flutter_tools exists there.
std::optional<QString> flutterSdkRoot(const QString &flutterExecutable)
{
    // Taken as written: a flutter linked into a shared bin folder has no SDK two levels up.
    const QString candidate = QFileInfo(QFileInfo(flutterExecutable).path()).path();
    if (!QFileInfo::exists(candidate + u"/packages/flutter_tools"_s))
        return std::nullopt;
    return candidate;
}

} // namespace qel::LocalXcodeRunner
