/*
 * Pins the exact wording of two prompts that ask for repairs: one built from free requirements
 * with build errors and logs, the other for a single issue out of a list. Small inputs are
 * compared with text written out here, and long ones with golden files read by golden(). The
 * requirements tests written out here share kExplainRepair as their closing part. Where whole
 * prompts are compared, even a changed space or line break fails the test.
 */
#include "ChatTestSupport.h"

#include "workspace/chat/RepairPrompts.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives a marker text, so the failed comparison names its cause
// instead of showing an empty text. The file is read without text mode, so its line ends count as
// they are.
QString golden(const QString &name)
{
    QFile file(QStringLiteral(QEL_CHAT_GOLDEN) + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : u"<missing golden file>"_s;
}

// Numbered lines that are longer than any cut, with letters outside ASCII so that cuts count
// characters, not bytes.
QStringList numbered(const QString &prefix, int count, const QString &fill, int repeat)
{
    QStringList lines;
    // Numbers start at 0, so of 100 lines the last forty carry 60 to 99, and the text compared
    // shows by its numbers which end of the list was kept.
    for (int i = 0; i < count; ++i)
        lines.append(prefix + QString::number(i) + u' ' + fill.repeated(repeat));
    return lines;
}

// Begins with its own empty line, so it can follow the requirements or the errors directly without
// a gap added by the caller.
const QString kExplainRepair =
    u"\n\nIdentify root causes, apply minimal correct code fixes, and keep the app buildable.\n"
    u"In your explanation (not only in code), include:\n\n"
    u"## What I fixed\n- bullet list of each issue you addressed\n\n"
    u"## Why\n- one line per fix with the root cause\n\n"
    u"Return the changed files plus that explanation."_s;

TEST(RepairPromptsTest, RequirementsAloneGoWithTheClosingTextAndNoHeaders)
{
    const RepairPrompts::Requirements repair = RepairPrompts::requirements(u"Make the build pass."_s, {}, {});
    EXPECT_EQ(repair.prompt,
              u"Fix the project according to these requirements:\n\nMake the build pass."_s + kExplainRepair);
    // Guards the constant itself: if the wording changed both here and in the code, the comparison
    // above would still pass, but a new length would not.
    EXPECT_EQ(kExplainRepair.size(), 289);
    EXPECT_EQ(repair.errorCount, 0);
    EXPECT_EQ(repair.logCount, 0);
}

TEST(RepairPromptsTest, RequirementsAtEveryLimitKeepTheFirstTextAndTheLastLinesCut)
{
    // The text has 3990 ASCII letters and then 1010 of two bytes each: 5000 characters but 6010
    // bytes, so a cut in the later part that counted bytes would give another text. Each log line
    // repeats a pair of letters 150 times, which makes 300 characters after its number.
    const RepairPrompts::Requirements repair =
        RepairPrompts::requirements(u"R"_s.repeated(3990) + u"é"_s.repeated(1010),
                                    numbered(u"error "_s, 100, u"é"_s, 400), numbered(u"log "_s, 150, u"ü—"_s, 150));
    EXPECT_EQ(repair.prompt, golden(u"requirements-at-limits.txt"_s));
    // The counts tell the lines used, not those handed in: 40 of 100 errors, and below 120 of 150
    // logs.
    EXPECT_EQ(repair.errorCount, 40);
    EXPECT_EQ(repair.logCount, 120);
}

TEST(RepairPromptsTest, ErrorsWithoutLogsGetOnlyTheirOwnHeader)
{
    // Without logs the log header is left out altogether, so no empty section stands before the
    // closing text.
    const RepairPrompts::Requirements repair = RepairPrompts::requirements(u"R"_s, {u"e1"_s, u"e2"_s}, {});
    EXPECT_EQ(repair.prompt, u"Fix the project according to these requirements:\n\nR\n\n"
                             u"## Build errors (fix each root cause)\ne1\ne2"_s
                                 + kExplainRepair);
}

TEST(RepairPromptsTest, ASingleIssueWithNothingElseSaysNoneAndNoLog)
{
    // index counts from 0 and is shown from 1, so this reads "issue 1 of 1". Unlike in the
    // requirements prompt, the sections for other issues and logs keep their headers when empty
    // and say (none) and (no log).
    const QString prompt = RepairPrompts::singleIssue(
        {.framework = u"nextjs"_s, .issue = u"app/page.tsx:3 Cannot find module './x'"_s, .index = 0, .total = 1});
    EXPECT_EQ(prompt, uR"(You are Qel · professional nextjs repair engineer (FixAgent).
Fix ONLY issue 1 of 1. ValidateAgent will rebuild locally after your patch.
Do NOT redesign UI, change product requirements, or rewrite unrelated features.

## CURRENT ISSUE (fix this root cause only)
app/page.tsx:3 Cannot find module './x'

## Other issues (DO NOT fix yet — next cycles will handle them)
(none)

## Rules
- Minimal correct file changes for THIS issue only
- Keep features intact; no stubs/TODOs; preserve user requirements and existing UX
- For navigation/import issues: inventory existing pages first; fix href/Link/router/Navigator to real routes; fix import paths to existing modules; create missing pages only when needed and wire nav both ways
- Prefer root-cause path/export fixes over redesigning the product
- Ignore info lines like "[qel] Applied no-codesign" / "codesigning disabled"
- Never invent DEVELOPMENT_TEAM or fake pbxproj UUIDs
- If ios/Runner.xcodeproj is malformed: delete ios/ — prefer flutter create --platforms=ios
- For TypeScript: fix types/imports only; for Gradle: fix the cited task; for Dart: fix analyzer errors
- Return complete updated file contents for every file you change

## Recent build log (evidence)
(no log)

In explanation include:
## What I fixed
## Why)"_s);
    // The slice runs from the empty line before the rules through the line break after
    // "(evidence)"; 11 is the length of that marker with its break. The size is taken in UTF-8,
    // where the long dash in the ios rule is three bytes, so swapping it for a hyphen changes the
    // count.
    const qsizetype rulesStart = prompt.indexOf(u"\n\n## Rules"_s);
    const qsizetype rulesEnd = prompt.indexOf(u"(evidence)\n"_s) + 11;
    EXPECT_EQ(prompt.mid(rulesStart, rulesEnd - rulesStart).toUtf8().size(), 850);
}

TEST(RepairPromptsTest, ASingleIssueAtEveryLimitKeepsTheIssueWholeAndNumbersTheOthersByPlace)
{
    // The issue repeats its letter 500 times, against 300 and 250 in the lines around it, so a cut
    // shared with those lines would show in it.
    const QString prompt = RepairPrompts::singleIssue({.framework = u"flutter"_s,
                                                       .issue = u"lib/main.dart:12: "_s + u"ö"_s.repeated(500),
                                                       .index = 3,
                                                       .total = 20,
                                                       .remaining = numbered(u"issue "_s, 20, u"ö"_s, 300),
                                                       .logs = numbered(u"[log] "_s, 100, u"ä"_s, 250)});
    EXPECT_EQ(prompt, golden(u"single-issue-at-limits.txt"_s));
}

TEST(RepairPromptsTest, TheOtherIssuesSkipOnlyTheCurrentOne)
{
    const QString prompt = RepairPrompts::singleIssue({.framework = u"flutter"_s,
                                                       .issue = u"B"_s,
                                                       .index = 1,
                                                       .total = 3,
                                                       .remaining = {u"A"_s, u"B"_s, u"C"_s},
                                                       .logs = {u"l1"_s}});
    // remaining holds the current issue too. B is left out, but the others keep their place in the
    // list, so A and C are numbered 1 and 3, not 1 and 2.
    EXPECT_TRUE(prompt.contains(u"will handle them)\n1. A\n3. C\n\n## Rules"_s)) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(u"(evidence)\nl1\n\nIn explanation"_s));
    EXPECT_TRUE(prompt.contains(u"Fix ONLY issue 2 of 3."_s));
}

} // namespace
