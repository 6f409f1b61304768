/*
 * Builds the text of two repair prompts and decides which files a repair may touch. Both prompts
 * take their build evidence through one helper that keeps the tail of a list and shortens each
 * line, so a huge log can't swell the request. The whole-build prompt leaves out a section that
 * has no lines, while the one-issue prompt keeps its headers and writes a placeholder instead. The
 * two file checks work on the path text alone and read nothing from disk. No state is kept between
 * calls.
 */
#include "workspace/chat/RepairPrompts.h"

#include "common/Text.h"

using namespace Qt::StringLiterals;

namespace qel::RepairPrompts {

namespace {

constexpr qsizetype kRequirementsLength = 4000;
constexpr qsizetype kErrorLines = 40;
constexpr qsizetype kErrorLength = 320;
constexpr qsizetype kLogLines = 120;
constexpr qsizetype kLogLength = 260;
constexpr qsizetype kOtherIssues = 12;
constexpr qsizetype kOtherIssueLength = 220;
constexpr qsizetype kIssueLogLines = 80;
constexpr qsizetype kIssueLogLength = 220;

// Starts with a blank line because it is appended straight after whichever section came last, and
// none of them ends in a line break.
const QString kExplainRepair = u"\n\n"
                               u"Identify root causes, apply minimal correct code fixes, and keep the app buildable.\n"
                               u"In your explanation (not only in code), include:\n"
                               u"\n"
                               u"## What I fixed\n"
                               u"- bullet list of each issue you addressed\n"
                               u"\n"
                               u"## Why\n"
                               u"- one line per fix with the root cause\n"
                               u"\n"
                               u"Return the changed files plus that explanation."_s;

// Ends with the log's header, so the log lines or their placeholder must be appended directly
// after it.
const QString kIssueRules =
    u"\n\n"
    u"## Rules\n"
    u"- Minimal correct file changes for THIS issue only\n"
    u"- Keep features intact; no stubs/TODOs; preserve user requirements and existing UX\n"
    u"- For navigation/import issues: inventory existing pages first; fix href/Link/router/Navigator to real routes; "
    u"fix import paths to existing modules; create missing pages only when needed and wire nav both ways\n"
    u"- Prefer root-cause path/export fixes over redesigning the product\n"
    u"- Ignore info lines like \"[qel] Applied no-codesign\" / \"codesigning disabled\"\n"
    u"- Never invent DEVELOPMENT_TEAM or fake pbxproj UUIDs\n"
    u"- If ios/Runner.xcodeproj is malformed: delete ios/ — prefer flutter create --platforms=ios\n"
    u"- For TypeScript: fix types/imports only; for Gradle: fix the cited task; for Dart: fix analyzer errors\n"
    u"- Return complete updated file contents for every file you change\n"
    u"\n"
    u"## Recent build log (evidence)\n"_s;

// The last `count` lines, each cut to its first `length` characters.
QStringList lastLinesCut(const QStringList &lines, qsizetype count, qsizetype length)
{
    QStringList result;
    // With 50 lines and a count of 40 this starts at index 10 and keeps 10 to 49. A shorter list
    // would give a negative start, which the 0 prevents, so it is kept whole.
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - count); i < lines.size(); ++i)
        result.append(Text::leftGraphemes(lines.at(i), length));
    return result;
}

} // namespace

Requirements requirements(const QString &requirements, const QStringList &errors, const QStringList &logs)
{
    const QStringList errorLines = lastLinesCut(errors, kErrorLines, kErrorLength);
    const QStringList logLines = lastLinesCut(logs, kLogLines, kLogLength);
    QString prompt = u"Fix the project according to these requirements:\n\n"_s
                     + Text::leftGraphemes(requirements, kRequirementsLength);
    if (!errorLines.isEmpty())
        prompt += u"\n\n## Build errors (fix each root cause)\n"_s + errorLines.join(u'\n');
    if (!logLines.isEmpty())
        prompt += u"\n\n## Full recent build log\n"_s + logLines.join(u'\n');
    prompt += kExplainRepair;
    // The counts are taken after the cut: 500 error lines report 40.
    return {prompt, errorLines.size(), logLines.size()};
}

QString singleIssue(const SingleIssue &fix)
{
    // The numbers keep the places in the cycle's list, so the gap shows where this issue stands.
    QStringList others;
    // The limit counts collected entries, not places. With 14 issues and index 2, the list is
    // numbered 1, 2, 4 and on to 13, and issue 14 is left out.
    for (qsizetype i = 0; i < fix.remaining.size() && others.size() < kOtherIssues; ++i) {
        if (i != fix.index)
            others.append(QString::number(i + 1) + u". "_s
                          + Text::leftGraphemes(fix.remaining.at(i), kOtherIssueLength));
    }
    const QStringList logLines = lastLinesCut(fix.logs, kIssueLogLines, kIssueLogLength);
    const QString number = QString::number(fix.index + 1);
    return u"You are Qel · professional "_s + fix.framework + u" repair engineer (FixAgent).\n"_s + u"Fix ONLY issue "_s
           + number + u" of "_s + QString::number(fix.total)
           + u". ValidateAgent will rebuild locally after your patch.\n"_s
           + u"Do NOT redesign UI, change product requirements, or rewrite unrelated features.\n"_s + u"\n"_s
           + u"## CURRENT ISSUE (fix this root cause only)\n"_s + fix.issue + u"\n"_s + u"\n"_s
           + u"## Other issues (DO NOT fix yet — next cycles will handle them)\n"_s
           + (others.isEmpty() ? u"(none)"_s : others.join(u'\n')) + kIssueRules
           + (logLines.isEmpty() ? u"(no log)"_s : logLines.join(u'\n')) + u"\n"_s + u"\n"_s
           + u"In explanation include:\n"_s + u"## What I fixed\n"_s + u"## Why"_s;
}

bool mayChange(const QString &path, const QString &issue, const QString &answer)
{
    // The file's name counts only in the answer; the issue has to hold the whole path. A path
    // ending in a slash has an empty name, which every answer would contain, hence the check for
    // it.
    const QString name = path.section(u'/', -1);
    return issue.contains(path) || answer.contains(path) || (!name.isEmpty() && answer.contains(name));
}

bool bringsOtherStack(const QString &path, const QString &framework, bool held)
{
    // Only the last part of the path is compared, in lower case, so apps/web/Package.json counts
    // as a package.json at any depth.
    const QString name = path.section(u'/', -1).toLower();
    const QString lower = framework.toLower();
    if (held)
        return false;
    return (lower.contains("next"_L1) && (name == "pubspec.yaml"_L1 || name == "pubspec.yml"_L1))
           || (lower.contains("flutter"_L1) && name == "package.json"_L1);
}

} // namespace qel::RepairPrompts
