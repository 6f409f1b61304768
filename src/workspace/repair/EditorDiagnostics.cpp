/*
 * Finds issues in two sources, the text of project files and the output of a build, and merges
 * them into one list without duplicates. An open buffer gets the bracket count alone, while a
 * project scan adds the language hints and the Xcode check for each file. Build lines are scrubbed
 * first and then placed through BuildLocation, or given to the whole project when they name no
 * file in it. The resulting list is what the later steps take to colour files and folders and to
 * mark lines. No state is kept between calls, and every list is capped.
 */
#include "workspace/repair/EditorDiagnostics.h"

#include "common/PathMatch.h"
#include "common/Text.h"
#include "common/TextLines.h"
#include "workspace/repair/BuildLocation.h"
#include "workspace/run/BuildLogClassifier.h"

#include <algorithm>
#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace qel::EditorDiagnostics {

namespace {

constexpr qsizetype kMaxBufferIssues = 20;
constexpr qsizetype kMaxBuildIssues = 40;
constexpr qsizetype kBuildLogTail = 160;
constexpr qsizetype kBuildMessageCharacters = 220;
constexpr qsizetype kMaxScannedFiles = 400;
constexpr qsizetype kMaxScannedCharacters = 400000;
// Tested after each whole file, so the list can pass this number by what the last file added.
constexpr qsizetype kScanIssueBudget = 200;
constexpr qsizetype kMaxProjectIssues = 120;

// The unclosed text begins with a blank because scanBuffer puts the count before it: "2 unclosed
// brace(s) '{'".
struct BracketKind {
    char16_t open;
    char16_t close;
    QStringView unmatched;
    QStringView unclosed;
};

// The position in this array is also the position in Balances, so a new kind of bracket needs only
// a new row.
constexpr std::array kBrackets{
    BracketKind{u'{', u'}', u"Unmatched closing brace '}'", u" unclosed brace(s) '{'"},
    BracketKind{u'(', u')', u"Unmatched closing parenthesis ')'", u" unclosed parenthesis(es) '('"},
    BracketKind{u'[', u']', u"Unmatched closing bracket ']'", u" unclosed bracket(s) '['"},
};

using Balances = std::array<qint64, kBrackets.size()>;

// Counts the brackets of one line outside quoted runs and "//" comments. A quoted run ends with
// its line.
void countBrackets(QStringView line, Balances &balances)
{
    // Starts afresh on each call, so a quote left open does not hide the lines after it; the
    // balances, in contrast, carry over from line to line.
    char16_t quote = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (quote != 0) {
            // Steps over the escaped character, so the middle quote in "a\"{" does not end the run
            // and the brace stays uncounted. A backslash at the line's end just ends the loop.
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == u'/' && i + 1 < line.size() && line[i + 1] == u'/')
            return;
        if (c == u'"' || c == u'\'') {
            quote = c;
            continue;
        }
        // Each kind is counted by itself and nesting is not compared: "([)]" comes out balanced.
        for (std::size_t k = 0; k < kBrackets.size(); ++k) {
            if (c == kBrackets[k].open)
                ++balances[k];
            else if (c == kBrackets[k].close)
                --balances[k];
        }
    }
}

// Bracket balance over the whole text; knows no language.
QList<EditorIssue> scanBuffer(const QString &path, QStringView content)
{
    QList<EditorIssue> issues;
    if (content.isEmpty())
        return issues;
    Balances balances{};
    qint64 lineNumber = 0;
    for (const QStringView line : TextLines::split(content)) {
        ++lineNumber;
        countBrackets(line, balances);
        // Looked at only once the line is complete, so "} {" on one line nets to zero and gives no
        // issue.
        for (std::size_t k = 0; k < kBrackets.size(); ++k) {
            if (balances[k] >= 0)
                continue;
            issues.append(EditorIssue::make(path, lineNumber, kBrackets[k].unmatched.toString()));
            // Forgets the surplus once it is reported; otherwise each following line would report
            // it again. A line "}}" leaves -2 and gives one issue.
            balances[k] = 0;
            if (issues.size() == kMaxBufferIssues)
                return issues;
        }
    }
    // What is still open at the end has no single line to point at, so the issue carries a count
    // and no line number.
    for (std::size_t k = 0; k < kBrackets.size() && issues.size() < kMaxBufferIssues; ++k) {
        if (balances[k] > 0)
            issues.append(EditorIssue::make(path, std::nullopt, QString::number(balances[k]) + kBrackets[k].unclosed));
    }
    return issues;
}

// A line that names no file inside the project is the whole project's: pinned to some other file
// (the open one) it would be a second issue of its own, at the wrong place. A line whose error lies
// in a generated folder is no issue.
std::optional<EditorIssue> issueFromBuildLine(const QString &line, const QStringList &logs, const QString &projectRoot)
{
    // Only the message is cut. The checks below read the whole line, so a path beyond the cut is
    // still found.
    const QString message = Text::leftGraphemes(line, kBuildMessageCharacters);
    // Comes before the search for a location, because such a line always belongs to the project
    // file, whatever path it prints.
    if (BuildLogClassifier::isMalformedXcodeProject(line))
        return EditorIssue::make(u"ios/Runner.xcodeproj/project.pbxproj"_s, std::nullopt, message);
    const std::optional<BuildLocation::Location> location = BuildLocation::of(line, logs, projectRoot);
    if (!location)
        return EditorIssue::make(EditorIssue::wholeProject, std::nullopt, message);
    if (BuildLocation::isGenerated(location->path, projectRoot))
        return std::nullopt;
    return EditorIssue::make(location->path, location->line, message);
}

// Issues from the lines the error scrubber keeps of the errors and the log's last 160 lines. A
// line that names no file takes the location the log shows just above it.
QList<EditorIssue> fromBuild(const QStringList &errors, const QStringList &logs, const QString &projectRoot)
{
    QList<EditorIssue> issues;
    // A log of 500 lines is read from index 340, a shorter one from its start. The same tail is
    // searched for a location above a message, so nothing earlier can supply one.
    const QStringList tail = logs.mid(std::max<qsizetype>(0, logs.size() - kBuildLogTail));
    for (const QString &scrubbed : BuildLogClassifier::scrubErrors(errors, tail)) {
        const QString line = scrubbed.trimmed();
        if (line.isEmpty() || BuildLogClassifier::isNoise(line))
            continue;
        if (std::optional<EditorIssue> issue = issueFromBuildLine(line, tail, projectRoot))
            issues.append(std::move(*issue));
        if (issues.size() == kMaxBuildIssues)
            break;
    }
    return issues;
}

// The first issue of each path, line and whole message survives, in the order given.
QList<EditorIssue> dedupe(const QList<EditorIssue> &issues)
{
    QList<EditorIssue> unique;
    QSet<QString> seen;
    for (const EditorIssue &issue : issues) {
        // A missing line counts as 0, which no located line can be, as those start at 1. Build
        // messages are already cut here, so two long lines that differ only after the cut become
        // one issue.
        const QString key = issue.path + u'|' + QString::number(issue.line.value_or(0)) + u'|' + issue.message;
        if (!seen.contains(key)) {
            seen.insert(key);
            unique.append(issue);
        }
    }
    return unique;
}

bool isSkippedByPath(const QString &path)
{
    // Lowered so that endings such as ".PNG" match too.
    const QString lower = path.toLower();
    static constexpr std::array skippedParts{"node_modules/"_L1, ".git/"_L1, "/build/"_L1, "/.dart_tool/"_L1,
                                             "/dist/"_L1};
    static constexpr std::array skippedEndings{".lock"_L1, ".png"_L1, ".jpg"_L1, ".webp"_L1, ".ico"_L1};
    return std::any_of(skippedParts.begin(), skippedParts.end(),
                       [&lower](QLatin1StringView part) { return lower.contains(part); })
           || std::any_of(skippedEndings.begin(), skippedEndings.end(),
                          [&lower](QLatin1StringView ending) { return lower.endsWith(ending); });
}

// Counting characters is costly, and a text cannot hold more of them than code units.
bool isTooLongToScan(const QString &content)
{
    // Text of 400,000 code units made of surrogate pairs is only 200,000 characters and is still
    // scanned.
    return content.size() >= kMaxScannedCharacters && Text::graphemeCount(content) >= kMaxScannedCharacters;
}

// An error settles the matter, a warning can only raise the state, and another severity leaves it
// alone. std::max relies on PathHealth being ordered from Ok up to Error.
PathHealth healthAfter(PathHealth current, const QString &severity)
{
    if (severity == EditorIssue::error)
        return PathHealth::Error;
    if (severity == EditorIssue::warning)
        return std::max(current, PathHealth::Warning);
    return current;
}

} // namespace

QList<EditorIssue> discover(const QString &path, const QString &content, const QStringList &buildErrors,
                            const QStringList &buildLogs, const QString &projectRoot)
{
    // The buffer's issues stand first, so they are the ones kept when a build line repeats one.
    return dedupe(scanBuffer(path, content) + fromBuild(buildErrors, buildLogs, projectRoot));
}

QList<EditorIssue> scanProject(const QList<WorkspaceFileItem> &files, const QStringList &buildErrors,
                               const QStringList &buildLogs, const std::function<bool()> &stopped,
                               const QString &projectRoot)
{
    QList<EditorIssue> issues;
    // The limit counts list entries, so skipped files use it up as well.
    for (const WorkspaceFileItem &file : files.first(std::min(files.size(), kMaxScannedFiles))) {
        // Asked before each file; an empty function means the scan is not interrupted. Stopping
        // ends only the scan, and the build's issues are still added.
        if (stopped && stopped())
            break;
        // A file not held has no text here to scan.
        if (isSkippedByPath(file.path()) || !file.isHeld())
            continue;
        const QString content = file.content();
        if (isTooLongToScan(content))
            continue;
        issues += scanBuffer(file.path(), content);
        issues += scanLanguageHints(file.path(), content);
        issues += scanXcodeProject(file.path(), content);
        if (issues.size() > kScanIssueBudget)
            break;
    }
    issues += fromBuild(buildErrors, buildLogs, projectRoot);
    // Duplicates go before the cut, so they take up none of the 120 places. The build's issues
    // stand last and are the first to fall to it.
    QList<EditorIssue> unique = dedupe(issues);
    if (unique.size() > kMaxProjectIssues)
        unique.resize(kMaxProjectIssues);
    return unique;
}

// Every listed file gets an entry, but a folder gets one only when an issue lies below it. An
// issue whose path is not in the list adds an entry of its own.
QHash<QString, PathHealth> pathHealth(const QList<WorkspaceFileItem> &files, const QList<EditorIssue> &issues)
{
    QHash<QString, PathHealth> health;
    for (const WorkspaceFileItem &file : files)
        health.insert(file.path(), PathHealth::Ok);
    for (const EditorIssue &issue : issues) {
        const PathHealth fileHealth = healthAfter(health.value(issue.path, PathHealth::Ok), issue.severity);
        health.insert(issue.path, fileHealth);
        const QStringList pieces = issue.path.split(u'/', Qt::SkipEmptyParts);
        QString folder;
        // Stops before the last piece, the file itself: an issue in "lib/ui/a.dart" reaches "lib"
        // and "lib/ui". The maximum lets a folder show the worst state found below it.
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            folder = i == 0 ? pieces[i] : folder + u'/' + pieces[i];
            PathHealth &folderHealth = health[folder]; // an absent folder starts Ok
            folderHealth = std::max(folderHealth, fileHealth);
        }
    }
    return health;
}

QSet<int> errorLineNumbers(const QString &path, const QList<EditorIssue> &issues, const QList<WorkspaceFileItem> &files)
{
    QSet<int> lines;
    for (const EditorIssue &issue : issues) {
        // Issues without a line have nothing to mark, and a number beyond int would change its
        // value in the cast below.
        if (!issue.line || *issue.line > std::numeric_limits<int>::max() || !PathMatch::namesSameFile(issue.path, path))
            continue;
        // The issue may name another project file better: exactly, or earlier in the list.
        const qsizetype named = PathMatch::indexOfFile(issue.path, files, &WorkspaceFileItem::path);
        // When no listed file matches, the match with the path itself is enough. When one does,
        // the line is taken only if that file is this one, so a loosely matching path does not
        // mark two files.
        if (named < 0 || files.at(named).path() == path)
            lines.insert(int(*issue.line));
    }
    return lines;
}

} // namespace qel::EditorDiagnostics
