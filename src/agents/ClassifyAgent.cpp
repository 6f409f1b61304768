/*
 * Turns raw build output and editor errors into a ranked list of typed issues without repeats.
 * classify() gathers and filters the lines, rankedIssues() locates, categorizes, scores and sorts
 * them, and distinctIssues() drops repeats and applies the cap. The sort has to come before the
 * cap, which keeps whatever stands first. Nothing is carried from one call to the next except a
 * constant pattern.
 */
#include "agents/ClassifyAgent.h"

#include "common/Text.h"
#include "common/UnicodePattern.h"
#include "workspace/repair/BuildLocation.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/LoweredLine.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace qel::ClassifyAgent {

namespace {

constexpr qsizetype kEditorTextCharacters = 500;
// Messages that differ only after this many characters count as the same issue when category and
// path agree as well.
constexpr qsizetype kKeyMessageCharacters = 100;
constexpr qsizetype kMaxIssues = 40;

// The analyzer's info lines and its closing count ("3 issues found."), at the very start of a line.
bool isAnalyzerChatter(const QString &line)
{
    static const QRegularExpression issueCount =
        unicodePattern(u"^\\d+ issues? found"_s, QRegularExpression::CaseInsensitiveOption);
    const LoweredLine lowered(line);
    return lowered.lowered().startsWith(u"info •") || lowered.lowered().startsWith(u"info ·")
           || issueCount.match(line).hasMatch();
}

// Appends each editor error that no line holds yet, or that holds no line, as "path:line — message".
void addEditorErrors(QStringList &lines, const QList<EditorIssue> &editorIssues)
{
    for (const EditorIssue &issue : editorIssues) {
        if (issue.severity != EditorIssue::error)
            continue;
        QString text = issue.path;
        if (issue.line)
            text += u':' + QString::number(*issue.line);
        text += u" — "_s + issue.message;
        if (BuildLogClassifier::isNoise(text))
            continue;
        // Tested in both directions, because a build line may wrap the editor's text in more words
        // or hold just a part of it. Lines appended by earlier rounds are searched too, so a
        // repeated editor issue is caught here as well.
        const bool known = std::any_of(lines.cbegin(), lines.cend(), [&text](const QString &line) {
            return line.contains(text) || text.contains(line);
        });
        if (!known)
            lines.append(Text::leftGraphemes(text, kEditorTextCharacters));
    }
}

int baseScore(IssueCategory category)
{
    // There is no default case, so the compiler can warn when a new category has no score.
    switch (category) {
    case IssueCategory::Sync:
        return 95;
    case IssueCategory::FlutterModule:
        return 92;
    case IssueCategory::Xcode:
    case IssueCategory::Xcconfig:
        return 80;
    case IssueCategory::Signing:
        return 70;
    case IssueCategory::Pubspec:
        return 60;
    case IssueCategory::Imports:
    case IssueCategory::Navigation:
        return 58;
    case IssueCategory::Dart:
    case IssueCategory::NextTsc:
    case IssueCategory::Swift:
        return 55;
    case IssueCategory::Gradle:
    case IssueCategory::NextBuild:
        return 50;
    case IssueCategory::Assets:
        return 40;
    case IssueCategory::Unknown:
        return 10;
    }
    Q_UNREACHABLE();
    return 0;
}

// Higher is more urgent: problems that block every build first, and issues that point at a file.
int score(const FrameworkIssue &issue)
{
    // A Dart issue with a path and "error:" in its message gets 55 + 15 + 10 = 80, level with a
    // bare Xcode issue and still below a bare Sync issue at 95.
    return baseScore(issue.category) + (issue.path ? 15 : 0) + (LoweredLine(issue.message).has(u"error:") ? 10 : 0);
}

// One issue per line, the most urgent first; lines of equal score keep their order. An error that
// lies in a generated folder is no issue: the next build makes that output anew.
QList<FrameworkIssue> rankedIssues(const QStringList &lines, const QStringList &logs, FrameworkKind kind,
                                   const QString &projectRoot)
{
    std::vector<std::pair<int, FrameworkIssue>> scored;
    scored.reserve(std::size_t(lines.size()));
    for (const QString &line : lines) {
        const std::optional<BuildLocation::Location> location = BuildLocation::of(line, logs, projectRoot);
        if (location && BuildLocation::isGenerated(location->path, projectRoot))
            continue;
        FrameworkIssue issue = FrameworkIssue::make(categorize(line, kind), kind, line,
                                                    location ? std::optional(location->path) : std::nullopt,
                                                    location ? location->line : std::nullopt);
        // std::move is only a cast here: the pair is built after both arguments are evaluated, so
        // score() still reads a complete issue.
        scored.emplace_back(score(issue), std::move(issue));
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<FrameworkIssue> issues;
    issues.reserve(qsizetype(scored.size()));
    for (auto &entry : scored)
        issues.append(std::move(entry.second));
    return issues;
}

// The first issue of each category, path and message start, up to the cap.
QList<FrameworkIssue> distinctIssues(const QList<FrameworkIssue> &ranked)
{
    QList<FrameworkIssue> taken;
    QSet<QString> keys;
    for (const FrameworkIssue &issue : ranked) {
        // The line number is not part of the key by itself. Two issues in one file stay apart only
        // if their category or the start of their message differs; otherwise the higher ranked one
        // is kept.
        const QString key = rawValue(issue.category) + u'|' + issue.path.value_or(QString()) + u'|'
                            + Text::leftGraphemes(issue.message, kKeyMessageCharacters);
        if (!keys.contains(key)) {
            keys.insert(key);
            taken.append(issue);
        }
        if (taken.size() >= kMaxIssues)
            break;
    }
    return taken;
}

} // namespace

QList<FrameworkIssue> classify(FrameworkKind kind, const QStringList &errors, const QStringList &logs,
                               const QList<EditorIssue> &editorIssues, const QString &projectRoot)
{
    QStringList lines = BuildLogClassifier::scrubErrors(errors, logs);
    // Chatter goes out before the editor errors come in, or an info line quoting the same text
    // would make addEditorErrors() take the error for known.
    lines.removeIf(isAnalyzerChatter);
    addEditorErrors(lines, editorIssues);
    lines = BuildLogClassifier::withoutWrapperLines(std::move(lines));
    return distinctIssues(rankedIssues(lines, logs, kind, projectRoot));
}

IssueCategory categorize(QStringView line, FrameworkKind kind)
{
    const BuildLogClassifier::Line classified(line);
    if (classified.isDirectorySyncFailure())
        return IssueCategory::Sync;
    if (classified.isMissingFlutterModule())
        return IssueCategory::FlutterModule;
    if (classified.isSigningFailure())
        return IssueCategory::Signing;
    if (classified.isMalformedXcodeProject())
        return IssueCategory::Xcode;

    // The first match wins from here on, so the order of the tests is part of the result. A line
    // such as "lib/a.dart:3: Target of URI doesn't exist" holds both an import phrase and
    // ".dart:", and becomes Imports because that test runs before the Dart one.
    const LoweredLine &t = classified.lowered();
    if (t.hasAny({u"unable to open base configuration", u".xcconfig", u"flutter/flutter/"}))
        return IssueCategory::Xcconfig;
    if (t.hasAny({u"pubspec", u"pub get", u"version solving failed"}))
        return IssueCategory::Pubspec;
    // The word "link" counts only together with "404" or "missing", since linker output such as
    // "linker command failed" contains it too.
    if (t.hasAny({u"navigation target", u"no matching screen", u"no matching page", u"invalid href", u"route not found",
                  u"no route matched"})
        || (t.has(u"link") && t.hasAny({u"404", u"missing"})))
        return IssueCategory::Navigation;
    if (t.hasAny({u"uri_does_not_exist", u"module not found", u"cannot find module", u"err_module_not_found",
                  u"unresolved import", u"target of uri doesn't exist", u"error: unable to find module",
                  u"could not resolve"}))
        return IssueCategory::Imports;
    if (t.hasAny({u".dart:", u"error: the method", u"undefined_named_parameter", u"undefined_class"}))
        return IssueCategory::Dart;
    if (t.hasAny({u"gradle", u"android/", u"aapt", u"r8 "}))
        return IssueCategory::Gradle;
    // The opening parenthesis matches the way tsc prints positions, as in "page.ts(12,5)".
    if (t.hasAny({u"tserror", u".ts(", u".tsx(", u"typescript", u"cannot find name", u"is not assignable", u"tsc ",
                  u"has no exported member"}))
        return IssueCategory::NextTsc;
    if (t.hasAny({u"next.js", u"failed to compile", u"elifecycle", u"npm err", u"missing script"}))
        return IssueCategory::NextBuild;
    if (t.hasAny({u".swift:", u"swift compiler", u"no such module"}))
        return IssueCategory::Swift;
    if (t.has(u"asset") && t.hasAny({u"not found", u"error"}))
        return IssueCategory::Assets;

    // No phrase matched. Next.js alone asks for the word "error" before blaming its build; its
    // other lines become Unknown, which has the lowest base score and so sinks in the ranking.
    switch (kind) {
    case FrameworkKind::Flutter:
        return IssueCategory::Dart;
    case FrameworkKind::NextJs:
        return t.has(u"error") ? IssueCategory::NextBuild : IssueCategory::Unknown;
    case FrameworkKind::Swift:
        return IssueCategory::Swift;
    case FrameworkKind::Android:
        return IssueCategory::Gradle;
    }
    Q_UNREACHABLE();
    return IssueCategory::Unknown;
}

} // namespace qel::ClassifyAgent
