/*
 * Sorts build and analysis issues into kinds by phrases in their messages and groups them into
 * causes, so that one repair can clear several issues. The analysis first works out the facts of
 * the issues, then picks the first issue of each distinct key in repair order and lets it claim
 * the others expected to vanish with it. A shared set of claimed ids keeps an issue from entering
 * two causes, which makes the order of claiming part of the result. The repair order and the plan
 * text are both built on the finished causes. The facts point into the caller's list and are used
 * only while the analysis runs.
 */
#include "agents/RootCauseEngine.h"

#include "common/RawValue.h"
#include "common/Text.h"
#include "common/UnicodePattern.h"
#include "workspace/run/LoweredLine.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QStringTokenizer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qel::RootCauseEngine {

namespace {

// Messages without a subject that agree in this many leading characters count as the same issue.
constexpr qsizetype kKeyMessageCharacters = 120;
constexpr qsizetype kTitleMessageCharacters = 140;
// Limits only the causes printed; the plan's heading still counts them all.
constexpr qsizetype kPlanCauses = 5;
constexpr qsizetype kResolvesMessages = 2;
constexpr qsizetype kResolvesMessageCharacters = 80;

// The fixed properties of a kind. The confidence is a constant of the kind and is not worked out
// from the single issue.
struct KindTraits {
    QLatin1StringView rawValue;
    // A lower number is repaired earlier. Several kinds share a number, and the score then decides
    // between their causes.
    int priority;
    QLatin1StringView label;
    double confidence;
};

KindTraits traitsOf(Kind kind)
{
    // Without a default case, the compiler can warn when a new kind has no entry here.
    switch (kind) {
    case Kind::Toolchain:
        return {"toolchain"_L1, 1, "Toolchain / environment"_L1, 0.93};
    case Kind::Dependency:
        return {"dependency"_L1, 2, "Dependency resolution"_L1, 0.92};
    case Kind::Config:
        return {"config"_L1, 3, "Project configuration"_L1, 0.92};
    case Kind::MissingFile:
        return {"missingFile"_L1, 4, "Missing file"_L1, 0.90};
    case Kind::ImportPath:
        return {"importPath"_L1, 5, "Import path"_L1, 0.90};
    case Kind::Navigation:
        return {"navigation"_L1, 5, "Navigation / links"_L1, 0.90};
    case Kind::Syntax:
        return {"syntax"_L1, 7, "Parse failure"_L1, 0.97};
    case Kind::UndefinedSymbol:
        return {"undefinedSymbol"_L1, 7, "Undefined symbol"_L1, 0.85};
    case Kind::Api:
        return {"api"_L1, 6, "API incompatibility"_L1, 0.84};
    case Kind::Type:
        return {"type"_L1, 8, "Type contract"_L1, 0.75};
    case Kind::Lint:
        return {"lint"_L1, 9, "Lint"_L1, 0.80};
    case Kind::Unknown:
        return {"unknown"_L1, 7, "Unclassified"_L1, 0.60};
    }
    Q_UNREACHABLE();
    return {};
}

// The message is lowered once (as the build-log classifier does); every phrase is lower case, so
// the tests ignore letter case.
Kind kindOf(const LoweredLine &m, IssueCategory category)
{
    // The tests run from top to bottom and the first match decides, so moving one changes the
    // result. Missing tools come first, because no edit to the project's sources can help before
    // they are there.
    if (m.hasAny({u"command not found", u"sdk not found", u"cocoapods not installed", u"unable to locate xcode",
                  u"xcode-select", u"developer path"}))
        return Kind::Toolchain;
    // Tested before the import phrases, so "Cannot find module './Button'" is a dependency even in
    // the imports category.
    if (m.hasAny({u"version solving failed", u"eresolve", u"doesn't match any versions", u"depends on",
                  u"not found in the pubspec", u"add it to your pubspec", u"cannot find module", u"no module named"}))
        return Kind::Dependency;
    // An issue of these three categories always ends here: it is a configuration error when the
    // file cannot be read, else a dependency. None of the phrases below are tried for it.
    if (category == IssueCategory::Pubspec || category == IssueCategory::Xcconfig || category == IssueCategory::Gradle)
        return m.hasAny({u"malformed", u"could not parse"}) ? Kind::Config : Kind::Dependency;
    // "$(inherited)" belongs to Xcode build settings and is no valid Dart, so together with a Dart
    // file it points to text in the wrong place.
    if (m.hasAny({u"expected_executable", u"missing_digit", u"exponential notation"})
        || (m.has(u"$(inherited)") && m.has(u".dart")))
        return Kind::Syntax;
    if (m.hasAny({u"malformed", u"invalid json", u"pbxproj", u"could not parse", u"invalid config"}))
        return Kind::Config;
    // "route" matches inside longer words too, and a message holding it does not reach the tests
    // below.
    if (category == IssueCategory::Navigation || m.hasAny({u"no matching page", u"navigation target", u"route"}))
        return Kind::Navigation;
    if (category == IssueCategory::Imports
        || m.hasAny({u"target of uri doesn't exist", u"can't resolve", u"unresolved import", u"uri_does_not_exist"})) {
        // An import into one of the per-role app trees, or from the widget test, is a project
        // layout problem rather than a wrong import path.
        return m.hasAny(
                   {u"passenger/", u"driver/", u"package:passenger_app", u"package:driver_app", u"widget_test.dart"})
                   ? Kind::Config
                   : Kind::ImportPath;
    }
    // Comes after the import tests, which claim the messages about unresolved imports first.
    if (m.hasAny({u"no such file", u"does not exist", u"declared but missing"}))
        return Kind::MissingFile;
    // "expected" alone is too common, so a second sign is required: "Expected ';' after this" is a
    // parse failure, "Expected 2 arguments" goes on to the next tests.
    if (m.has(u"expected") && m.hasAny({u";", u"identifier", u"'}'"}))
        return Kind::Syntax;
    if (m.hasAny({u"unterminated", u"syntax error"}))
        return Kind::Syntax;
    if (m.hasAny({u"isn't defined", u"undefined name", u"undefined class", u"cannot find name", u"is not defined"}))
        return Kind::UndefinedSymbol;
    if (m.hasAny({u"no exported member", u"isn't a valid override", u"too many positional", u"too few positional",
                  u"named parameter", u"was removed"}))
        return Kind::Api;
    if (m.hasAny({u"can't be assigned", u"is not assignable", u"a value of type"}))
        return Kind::Type;
    // Tested last, so that an error whose text also holds the word "warning" keeps its more exact
    // kind.
    if (m.hasAny({u"warning", u"prefer_", u"unused"}))
        return Kind::Lint;
    return Kind::Unknown;
}

// A line that only says the build failed ("Failed to compile.", "Build failed") introduces the
// errors that follow it: it is repaired after them, never in their place.
bool isWrapper(QStringView lowered)
{
    // The whole line must equal a phrase once the closing marks are gone. "Failed to compile." is
    // a wrapper, while "build failed: no such file" names a reason and is not.
    QStringView text = lowered.trimmed();
    while (text.endsWith(u'.') || text.endsWith(u':') || text.endsWith(u'!'))
        text.chop(1);
    static constexpr std::array<QStringView, 8> kWrappers{
        u"failed to compile", u"build failed",         u"compilation failed",     u"failed to build",
        u"> build failed",    u"build error occurred", u"> build error occurred", u"next build failed"};
    return std::find(kWrappers.begin(), kWrappers.end(), text) != kWrappers.end();
}

// The order of repair: an error before a wrapper, then by the priority of the kind.
std::pair<bool, int> rank(QStringView loweredMessage, Kind kind)
{
    // Pairs compare by the first member, and false sorts before true: a lint issue (false, 9)
    // comes before a bare "Build failed" (true, 7).
    return {isWrapper(loweredMessage), priority(kind)};
}

QRegularExpression caseless(const QString &pattern)
{
    return unicodePattern(pattern, QRegularExpression::CaseInsensitiveOption);
}

// Returns the quoted name a message is about. The text is lower case already, so "Undefined name
// 'Foo'" gives "foo"; the result may be compared only with lowered text.
std::optional<QString> subjectOf(QStringView lowered)
{
    // Tried in this order, and the first match decides. Quotes are optional only in the "no module
    // named" pattern, which then ends the name at a space.
    static const std::array patterns{
        caseless(u"undefined name '([^']+)'"_s),
        caseless(u"undefined class '([^']+)'"_s),
        caseless(u"the (?:getter|setter|method|function) '([^']+)' isn't defined"_s),
        caseless(u"cannot find name '([^']+)'"_s),
        caseless(u"target of uri doesn't exist: '([^']+)'"_s),
        caseless(u"can't resolve '([^']+)'"_s),
        caseless(u"cannot find module '([^']+)'"_s),
        caseless(u"no module named '?([^'\\s]+)'?"_s),
        caseless(u"package '([^']+)'"_s),
    };
    for (const QRegularExpression &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(lowered);
        if (match.hasCaptured(1))
            return match.captured(1);
    }
    return std::nullopt;
}

// The per-role app folder (such as "passenger") that a path lies in; none for the usual top-level
// folders of a Flutter project. Exact and case-sensitive.
std::optional<QString> nestedFolder(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    QStringView first;
    // Only the first non-empty piece counts: "passenger/lib/main.dart" gives "passenger",
    // "lib/main.dart" gives nothing. A file at the top, such as "pubspec.yaml", gives its own
    // name.
    for (const QStringView piece : QStringTokenizer(*path, u'/', Qt::SkipEmptyParts)) {
        first = piece;
        break;
    }
    static constexpr std::array<QStringView, 11> kProjectFolders{
        u"lib", u"test", u"bin", u"tool", u"ios", u"android", u"web", u"macos", u"linux", u"windows", u"mobile"};
    if (first.isEmpty() || std::find(kProjectFolders.begin(), kProjectFolders.end(), first) != kProjectFolders.end())
        return std::nullopt;
    return first.toString();
}

// What the analysis reads of one issue, worked out once.
struct IssueFacts {
    // Points into the list given to the analysis and is valid only as long as that list.
    const FrameworkIssue *issue;
    Kind kind;
    std::optional<QString> subject;
    // An owned copy, since the lowered line it comes from lasts only for one turn of the loop that
    // fills the facts.
    QString loweredMessage;
};

QList<IssueFacts> factsOf(const QList<FrameworkIssue> &issues)
{
    QList<IssueFacts> facts;
    facts.reserve(issues.size());
    for (const FrameworkIssue &issue : issues) {
        const LoweredLine message(issue.message);
        facts.append(
            {&issue, kindOf(message, issue.category), subjectOf(message.lowered()), message.lowered().toString()});
    }
    return facts;
}

// The first issue of each grouping key (kind and subject, or kind and the start of the message),
// ordered by the priority of its kind; equal priorities keep their input order.
QList<const IssueFacts *> candidatesOf(const QList<IssueFacts> &facts)
{
    // Pointers to the elements of the facts, so that list must not change while they are in use.
    QList<const IssueFacts *> candidates;
    QSet<QString> keys;
    for (const IssueFacts &f : facts) {
        // An undefined name 'Foo' gives "undefinedSymbol|foo", whichever file it occurs in. Later
        // issues with the same key are not candidates of their own and can enter a cause only as
        // part of its cascade.
        const QString key =
            rawValue(f.kind) + u'|' + f.subject.value_or(Text::leftGraphemes(f.loweredMessage, kKeyMessageCharacters));
        if (!keys.contains(key)) {
            keys.insert(key);
            candidates.append(&f);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const IssueFacts *a, const IssueFacts *b) {
        return rank(a->loweredMessage, a->kind) < rank(b->loweredMessage, b->kind);
    });
    return candidates;
}

// Whether `other` is expected to clear once the cause found from `primary` is repaired.
bool clearsWith(const IssueFacts &primary, const std::optional<QString> &folder, const IssueFacts &other)
{
    const std::optional<QString> &primaryPath = primary.issue->path;
    const std::optional<QString> &otherPath = other.issue->path;
    // True only when both paths are known and the primary issue lies outside the usual project
    // folders.
    const bool inFolder = folder && otherPath && otherPath->startsWith(*folder);
    const bool samePath = primaryPath && otherPath && *otherPath == *primaryPath;
    // Both sides are lower case. The name is searched as plain text, so it is also found inside a
    // longer word.
    const bool mentionsSubject = primary.subject && other.loweredMessage.contains(*primary.subject);
    switch (primary.kind) {
    case Kind::Toolchain:
        // A missing tool also causes messages that name no file, so issues without a path are
        // counted with it.
        return other.kind == Kind::Toolchain || !otherPath || inFolder;
    case Kind::Config:
        return other.kind == Kind::Config || inFolder;
    case Kind::Dependency:
    case Kind::MissingFile:
    case Kind::ImportPath:
        // A failed import leaves its names unknown. With module 'zod' missing in a.ts, an
        // undefined name in a.ts clears through the path, and a message naming zod in b.ts clears
        // through the subject.
        return mentionsSubject
               || (samePath
                   && (other.kind == Kind::UndefinedSymbol || other.kind == Kind::Type || other.kind == Kind::Api));
    case Kind::Syntax:
        // After a parse failure the other messages about the same file are unreliable, whatever
        // their kind.
        return samePath;
    case Kind::UndefinedSymbol:
    case Kind::Api:
        // Without a subject nothing can be tied to this cause, and its cascade stays empty.
        return mentionsSubject;
    case Kind::Navigation:
    case Kind::Type:
    case Kind::Lint:
    case Kind::Unknown:
        // These kinds are repaired one by one and explain no other issue.
        return false;
    }
    Q_UNREACHABLE();
    return false;
}

// Builds the cause around one issue and marks everything it takes in the caller's set, so that
// later causes skip it.
Cause causeOf(const IssueFacts &primary, const QList<IssueFacts> &facts, QSet<QString> &claimed)
{
    const FrameworkIssue &issue = *primary.issue;
    // Claimed before the loop, which would otherwise meet the issue again and could add it to its
    // own cascade.
    claimed.insert(issue.id);
    const std::optional<QString> folder = nestedFolder(issue.path);
    QList<FrameworkIssue> cascade;
    // Runs over the facts in input order, which is also the order of the cascade.
    for (const IssueFacts &other : facts) {
        if (claimed.contains(other.issue->id) || !clearsWith(primary, folder, other))
            continue;
        claimed.insert(other.issue->id);
        cascade.append(*other.issue);
    }
    QString title = label(primary.kind) + ": "_L1 + Text::leftGraphemes(issue.message, kTitleMessageCharacters);
    if (issue.path)
        title += " ("_L1 + *issue.path + u')';
    return {issue.id, primary.kind, title, confidence(primary.kind), {issue}, cascade};
}

} // namespace

QString rawValue(Kind kind)
{
    return traitsOf(kind).rawValue;
}

std::optional<Kind> kindFromRawValue(QStringView text)
{
    return enumFromRawValue(allKinds, text);
}

int priority(Kind kind)
{
    return traitsOf(kind).priority;
}

QString label(Kind kind)
{
    return traitsOf(kind).label;
}

double confidence(Kind kind)
{
    return traitsOf(kind).confidence;
}

const FrameworkIssue &Cause::representative() const
{
    // At least one of the two lists must hold an issue. Causes built by the analysis always have
    // exactly one primary issue.
    return primary.isEmpty() ? cascade.constFirst() : primary.constFirst();
}

qsizetype Cause::impact() const
{
    return primary.size() + cascade.size();
}

double Cause::score() const
{
    // The logarithm lets further issues count less and less. One parse failure scores 0.97 × (1 +
    // log2 2) × 4 / 10 = 0.776; with two issues in its cascade it scores 0.97 × (1 + log2 4) × 4 /
    // 10 = 1.164. Priorities run from 1 to 9, so the last factor stays between 1.0 and 0.2.
    return confidence * (1.0 + std::log2(double(impact() + 1))) * double(11 - priority(kind)) / 10.0;
}

QString Cause::summary() const
{
    // Rounded, since a product such as 0.29 × 100 can fall just below the whole number and would
    // lose one if cut. The issue count includes the cascade, which is named again at the end when
    // there is one.
    QString text = title + u" — "_s + QString::number(std::lround(confidence * 100)) + "% confidence, "_L1
                   + QString::number(impact()) + " issue(s)"_L1;
    if (!cascade.isEmpty())
        text += ", "_L1 + QString::number(cascade.size()) + " cascading"_L1;
    return text;
}

Kind kind(const FrameworkIssue &issue)
{
    // Uses the same classification as the analysis, so a single issue gets the same kind here as
    // it does there.
    return kindOf(LoweredLine(issue.message), issue.category);
}

std::optional<QString> subject(const FrameworkIssue &issue)
{
    return subjectOf(LoweredLine(issue.message).lowered());
}

// Gives causes in the order they should be repaired; an empty list gives none.
QList<Cause> analyze(const QList<FrameworkIssue> &issues)
{
    const QList<IssueFacts> facts = factsOf(issues);
    QSet<QString> claimed;
    QList<Cause> causes;
    // Candidates come in repair order, so the more basic cause claims first: an issue without a
    // path goes to a toolchain cause before its own kind is considered.
    for (const IssueFacts *candidate : candidatesOf(facts)) {
        // A candidate that an earlier cause already explains does not start one of its own.
        if (!claimed.contains(candidate->issue->id))
            causes.append(causeOf(*candidate, facts, claimed));
    }
    const auto causeRank = [](const Cause &cause) {
        return rank(LoweredLine(cause.representative().message).lowered(), cause.kind);
    };
    // The score decides only between equal ranks. Parse failures and undefined symbols share
    // priority 7: alone they score 0.776 and 0.68, but an undefined symbol with two cascading
    // issues reaches 1.02 and goes first.
    std::stable_sort(causes.begin(), causes.end(), [&causeRank](const Cause &a, const Cause &b) {
        if (causeRank(a) != causeRank(b))
            return causeRank(a) < causeRank(b);
        return a.score() > b.score();
    });
    return causes;
}

// One issue for each cause. The cascades are left out, because they are expected to clear with it.
QList<FrameworkIssue> repairOrder(const QList<FrameworkIssue> &issues)
{
    QList<FrameworkIssue> order;
    for (const Cause &cause : analyze(issues))
        order.append(cause.representative());
    return order;
}

// Expects the causes in the order the analysis returns them, since the closing line tells the
// reader to begin with cause 1.
QString planText(const QList<Cause> &causes, qsizetype totalIssues)
{
    if (causes.isEmpty())
        return {};
    // The total comes from the caller: repeated issues may belong to no cause, so the issue counts
    // of the causes need not add up to it.
    QStringList lines{u"ROOT CAUSE ANALYSIS — "_s + QString::number(totalIssues) + u" reported issue(s) → "_s
                      + QString::number(causes.size()) + " root cause(s)"_L1};
    for (qsizetype i = 0; i < std::min(causes.size(), kPlanCauses); ++i) {
        const Cause &cause = causes[i];
        lines.append("  "_L1 + QString::number(i + 1) + ". "_L1 + cause.summary());
        if (cause.cascade.isEmpty())
            continue;
        QStringList resolved;
        // Shows two messages as a sample, each shortened; the summary line above already gives the
        // full number.
        for (qsizetype k = 0; k < std::min(cause.cascade.size(), kResolvesMessages); ++k)
            resolved.append(Text::leftGraphemes(cause.cascade[k].message, kResolvesMessageCharacters));
        lines.append("     resolves: "_L1 + resolved.join(u" · "_s));
    }
    lines.append(u"Plan: repair cause 1 with the smallest safe change, re-validate, then re-classify what is genuinely "
                 "left."_s);
    return lines.join(u'\n');
}

} // namespace qel::RootCauseEngine
