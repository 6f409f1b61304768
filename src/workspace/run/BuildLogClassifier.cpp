/*
 * Decides what a line of build output means by searching its lower-cased form for fixed phrases.
 * The free functions wrap the text in a Line, whose members call the predicates of the unnamed
 * namespace and remember the answers that several questions share. Noise is ruled out before
 * signing failures and real errors, while the tests for a broken project, a missing module and a
 * file collision skip that step. On top of these answers, scrubErrors filters and shortens the
 * lines of a run, then reduces each npm failure to one line. The analyzer list and the project
 * text check follow rules of their own.
 */
#include "workspace/run/BuildLogClassifier.h"

#include "common/Text.h"
#include "common/UnicodePattern.h"
#include "workspace/run/LoweredLine.h"
#include "workspace/run/OutsideCause.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace qel::BuildLogClassifier {

namespace {

// The header's comments state these limits to callers, so a change here has to be made there too.
constexpr qsizetype kMaxScrubbedErrors = 50;
constexpr qsizetype kScrubbedLineLength = 600;
constexpr qsizetype kMaxAnalyzerIssues = 30;
constexpr qsizetype kAnalyzerIssueLength = 500;
constexpr qsizetype kQuotedFailureLines = 3;

// Each predicate below works on a line lowered once by a Line, so a predicate that calls another
// does not lower the line again. `has` searches the untrimmed lowered line; for a
// phrase without blanks at its ends that is the same as searching the trimmed one.

bool deviceStatusNoise(const LoweredLine &l)
{
    // Phrases in these predicates must be written in lower case, as an upper-case letter could
    // never match the lowered line. Loose words need a partner: "device(s)" counts only beside
    // words such as "no bridge" or "local", so "2 device(s) failed" is not hidden.
    return l.has(u"scanning local devices") || l.has(u"rescanning local devices") || l.has(u"local devices ready")
           || (l.has(u"local ·") && l.has(u"device"))
           || (l.has(u"device(s)") && (l.has(u"no bridge") || l.has(u"mac native") || l.has(u"local")))
           || l.has(u"builds use ~/qel-projects") || l.has(u"flutter ready — start an emulator")
           || l.has(u"offline — connect / rescan") || l.has(u"local tools running")
           || l.has(u"waiting for cloud heartbeat") || l.is(u"scanning devices on this mac…")
           || l.has(u"scanning devices on this mac") || l.has(u"device(s) · no bridge")
           || l.has(u"device(s) · mac native") || (l.has(u"local mac build") && l.has(u"no bridge"));
}

bool xcodeAutomationPrompt(const LoweredLine &l)
{
    // The noise test includes this one, so code that wants to act on the prompt has to ask for it
    // before it drops noise lines.
    return l.has(u"give access to control xcode") || l.has(u"flutter uses xcode to run your app")
           || (l.has(u"privacy & security") && l.has(u"automation"))
           || l.has(u"xcode is taking longer than expected to start debugging") || l.has(u"appleevent timed out");
}

bool noise(const LoweredLine &l)
{
    // Works on the original text because the narration tags below are matched in their own case.
    // Phrases such as "note:" count only where the line begins, so an error that mentions a note
    // further on is not hidden by them.
    const QStringView t = l.trimmedOriginal();
    if (t.isEmpty())
        return true;
    // The narration tags are matched in their own case: "[QEL]" is not the program's narration.
    return deviceStatusNoise(l) || t.startsWith("[qel]"_L1) || t.startsWith("[bridge]"_L1)
           || l.begins(u"resolving dependencies") || l.begins(u"downloading packages") || l.begins(u"got dependencies")
           || l.has(u"packages have newer versions") || l.has(u"try `flutter pub outdated`")
           || l.has(u"try 'flutter pub outdated'") || l.has(u"building for device with codesigning disabled")
           || l.has(u"you will have to manually codesign") || l.has(u"applied no-codesign policy")
           || l.has(u"debug/simulator needs no apple team") || l.has(u"ios/ runner present") || l.begins(u"$ flutter ")
           || l.has(u"$ flutter build ios") || l.has(u"$ xcodebuild") || l.begins(u"command line invocation:")
           || l.begins(u"build settings from command line:") || l.begins(u"note:") || l.begins(u"info •")
           || l.begins(u"info ·") || l.has(u"no flutter compiler/analyzer lines were captured")
           || l.has(u"reconnect devices, run flutter doctor") || l.has(u"paste output logs into chat")
           || xcodeAutomationPrompt(l);
}

// The signing tests without the noise test, for callers that have made it already.
bool signingFailureSigns(const LoweredLine &l)
{
    // Notices that signing is switched off on purpose.
    if (l.has(u"building for device with codesigning disabled") || l.has(u"applied no-codesign policy")
        || l.has(u"you will have to manually codesign"))
        return false;
    // One phrase is enough, except that "signing for" also needs "requires": a line saying that
    // signing for a target requires a team qualifies, "Signing for device" does not.
    return l.has(u"requires a development team") || l.has(u"no profiles for") || l.has(u"provisioning profile")
           || l.has(u"failed to code sign") || l.has(u"codesign error") || l.has(u"code sign error")
           || l.has(u"errsecinternalcomponent") || (l.has(u"signing for") && l.has(u"requires"))
           || l.has(u"executable is not codesigned") || l.has(u"not codesigned")
           || l.has(u"launchexecutablevalidationerrordomain") || l.has(u"ideinstallcoredeviceworker")
           || l.has(u"sign the executable with a valid certificate");
}

bool malformedXcodeProject(const LoweredLine &l)
{
    // An "xcodebuild -list" line needs a sign of a crash beside it, since the command alone is no
    // fault.
    return l.has(u"file reference for \"\"") || l.has(u"indicates a malformed project")
           || l.has(u"member of multiple groups")
           || (l.has(u"xcodebuild -list") && (l.has(u"exit code -11") || l.has(u"exited abnormally")))
           || l.has(u"flutter has exited unexpectedly") || (l.has(u"processexception") && l.has(u"xcodebuild"));
}

bool missingFlutterModule(const LoweredLine &l)
{
    // A missing module counts here only when the line names Flutter. "No such module 'Firebase'"
    // fails this test and is left to toolErrorSigns, where it is an error without this dedicated
    // repair.
    return (l.has(u"unable to resolve module dependency") && l.has(u"flutter"))
           || (l.has(u"no such module") && l.has(u"'flutter'")) || l.has(u"no such module 'flutter'")
           || l.has(u"no such module \"flutter\"")
           || (l.has(u"flutter/flutter.h") && (l.has(u"file not found") || l.has(u"fatal error")))
           || l.has(u"'flutter/flutter.h' file not found")
           || (l.has(u"bridging header dependency scanning failure") && l.has(u"flutter"))
           || (l.has(u"unable to find a target named") && l.has(u"runnertests"))
           || (l.has(u"pods/flutter") && l.has(u"missing"));
}

bool directorySyncFailure(const LoweredLine &l)
{
    // The search is literal, so the curly and the straight forms of the apostrophe and quotes each
    // need their own phrase.
    return l.has(u"couldn\u2019t be saved") || l.has(u"couldn't be saved") || l.has(u"is a directory")
           || l.has(u"eisdir") || l.has(u"file \u201cios\u201d") || l.has(u"file \"ios\"") || l.has(u"the file \"ios\"")
           || l.has(u"the file \u201cios\u201d");
}

// A TypeScript position such as "page.tsx(12,": a file name ending in .ts or .tsx, a parenthesis,
// digits and a comma.
bool hasTypeScriptPosition(const LoweredLine &l)
{
    // The two plain searches below spare other lines the expression. "page.tsx(12,5)" matches at
    // ".tsx(12,", while "run.ts(x)" passes the plain search and then fails for want of digits.
    static const QRegularExpression position = unicodePattern(u"\\.tsx?\\(\\d+,"_s);
    return (l.has(u".ts(") || l.has(u".tsx(")) && position.match(l.lowered()).hasMatch();
}

// The error signs of the toolchains, tested after the four repair triggers.
bool toolErrorSigns(const LoweredLine &l)
{
    // Words that also occur in harmless output, such as "gradle" or "cocoapods", need "failed" or
    // "error" beside them. Any analyzer warning that names a position in a Dart file counts here,
    // even an unused import, although flutterAnalyzeIssues leaves that one out by default.
    return l.has(u"unable to open base configuration reference") || (l.has(u"flutter/flutter/") && l.has(u".xcconfig"))
           || l.has(u"** build failed **") || l.has(u"build failed") || l.has(u"fatal error") || l.has(u"error:")
           || l.has(u"exception:") || l.has(u"unhandled exception") || l.has(u"no such module")
           || l.has(u"undefined symbol") || l.has(u"clang: error") || l.has(u"swift compiler error")
           || (l.has(u"cocoapods") && (l.has(u"error") || l.has(u"failed"))) || l.has(u"the sandbox is not in sync")
           || l.has(u"flutter failed") || l.has(u"encountered error while building") || l.has(u"target kernel_snapshot")
           || l.has(u"failure: build failed") || (l.has(u".dart:") && l.has(u"error")) || l.has(u"error •")
           || (l.has(u"warning •") && (l.has(u".dart:") || l.has(u"uri_does_not_exist")))
           || (l.has(u" • ") && l.has(u"error") && l.has(u".dart:")) || l.has(u"failed to compile")
           || l.has(u"module not found") || l.has(u"cannot find module") || l.has(u"missing script")
           || l.has(u"npm error") || l.has(u"npm err!") || l.has(u"error ts") || hasTypeScriptPosition(l)
           || l.has(u"type error:") || l.has(u"syntax error:")
           || (l.has(u"elifecycle") && (l.has(u"build") || l.has(u"dev")))
           || (l.has(u"gradle") && (l.has(u"failed") || l.has(u"error"))) || l.has(u"execution failed for task")
           || (l.has(u"aapt2") && l.has(u"error"));
}

// What follows npm's tag on one of its error lines ("npm error", "npm ERR!"), lowered and trimmed;
// none for a line without the tag.
std::optional<QStringView> npmErrorRest(const LoweredLine &l)
{
    // The result is a view into the lowered line, so it can be used only while that LoweredLine
    // lives.
    const QStringView line = l.loweredTrimmed();
    for (const QStringView tag : {QStringView(u"npm err!"), QStringView(u"npm error")}) {
        // The tag must end the line or be followed by white space: "npm ERR! code ELIFECYCLE"
        // gives "code elifecycle", while "npm errors found" gives none.
        if (line.startsWith(tag) && (line.size() == tag.size() || line.at(tag.size()).isSpace()))
            return line.sliced(tag.size()).trimmed();
    }
    return std::nullopt;
}

// npm's lines around a script that failed, after their "npm ERR!" or "npm error" tag: the
// lifecycle and exit notices, the command, path and workspace it ran in, the log's place.
bool npmClosingLine(const LoweredLine &l)
{
    // Compared with lowered, trimmed text, so these stay in lower case. The blank that ends "code
    // " or "path " keeps longer words from matching, and a bare "code" with no value does not
    // match either.
    static constexpr std::array kStarts{
        QStringView(u"lifecycle script"),
        QStringView(u"code "),
        QStringView(u"errno"),
        QStringView(u"error: command failed"),
        QStringView(u"command "),
        QStringView(u"in workspace"),
        QStringView(u"at location"),
        QStringView(u"path "),
        QStringView(u"workspace "),
        QStringView(u"location "),
        QStringView(u"a complete log of this run"),
        QStringView(u"failed at the"),
        QStringView(u"exit status"),
        QStringView(u"signal "),
        QStringView(u"this is probably not a problem with npm"),
        QStringView(u"/"),
    };
    const std::optional<QStringView> rest = npmErrorRest(l);
    if (!rest)
        return false;
    // npm 6 names the script that failed: "shop@1.0.0 build: `next build`".
    const bool namesScript = rest->contains(u'@') && rest->contains(u": `");
    // A tag with nothing after it counts as a closing line too.
    return rest->isEmpty() || namesScript || std::any_of(kStarts.begin(), kStarts.end(), [rest](QStringView start) {
               return rest->startsWith(start);
           });
}

// How much one of npm's lines says about its failure, least first.
enum class NpmWeight { Nothing, Closing, Telling, OutsideClosing, Outside };

// npm's stack trace, the error object it prints after it and its log's place say nothing of their
// own; a fault of this computer says most, "code EACCES" less than the line that names the path.
NpmWeight npmWeight(const LoweredLine &l, QStringView rest)
{
    // The colon tells a field of the printed error object from npm's own line: "code: 'EACCES',"
    // weighs nothing, while "code EACCES" goes on to the tests below.
    static const QRegularExpression printed =
        unicodePattern(u"^(?:at |\\[|\\{|\\}|(?:errno|code|syscall|path|dest|signal|spawnargs|cmd): )"_s);
    // Comes before the test for an outside cause, so a stack trace line that happens to name such
    // a cause still weighs nothing.
    if (rest.isEmpty() || rest.startsWith(u"a complete log of this run") || printed.match(rest).hasMatch())
        return NpmWeight::Nothing;
    // "syscall " is added here and not in npmClosingLine, which also feeds isWrapperLine; there
    // such a line is not counted as a wrapper.
    const bool closing = npmClosingLine(l) || rest.startsWith(u"syscall ");
    if (OutsideCause::of(l))
        return closing ? NpmWeight::OutsideClosing : NpmWeight::Outside;
    return closing ? NpmWeight::Closing : NpmWeight::Telling;
}

// The weight of a line that belongs to one of npm's failures: its error lines, and its warnings
// that it could not write ("npm warn tar TAR_ENTRY_ERROR ENOSPC: …"); none for any other line.
std::optional<NpmWeight> npmFailureWeight(const LoweredLine &l)
{
    // An error line always gets a weight, even Nothing, which keeps it inside the run being read.
    // No weight at all means that the line ends the run, as an ordinary npm warning does.
    if (const std::optional<QStringView> rest = npmErrorRest(l))
        return npmWeight(l, *rest);
    if (l.begins(u"npm warn") && OutsideCause::of(l))
        return NpmWeight::Outside;
    return std::nullopt;
}

bool wrapperLine(const LoweredLine &l)
{
    // The bare "error:" is compared whole, so "Error: boom" is no wrapper. A line can be a wrapper
    // and a real error at once: "Failed to compile." passes both tests, and only
    // withoutWrapperLines chooses between it and something more specific.
    return npmClosingLine(l) || l.loweredTrimmed() == u"error:" || l.has(u"elifecycle") || l.has(u"failed to compile")
           || l.has(u"linting and checking validity of types") || l.has(u"build failed because of webpack errors")
           || l.has(u"next.js build worker exited") || l.has(u"target kernel_snapshot failed")
           || l.begins(u"failure: build failed with an exception") || l.begins(u"execution failed for task")
           || l.begins(u"build failed in ") || l.has(u"** build failed **")
           || (l.has(u"gradle task ") && l.has(u"failed with exit code")) || l.has(u"finished with non-zero exit value")
           || l.begins(u"the following build commands failed");
}

template <typename Predicate>
bool anyLine(const QStringList &lines, Predicate predicate)
{
    // Each Line is a temporary that views a string of the list and lives just for the predicate's
    // call, so a predicate must not keep it.
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&predicate](const QString &line) { return predicate(Line(line)); });
}

// The qualifying lines in order, as DistinctLines keeps them.
template <typename Qualifies>
QStringList keepDistinct(const QStringList &lines, qsizetype limit, Qualifies qualifies)
{
    DistinctLines kept(limit);
    for (const QString &line : lines) {
        // Stops before the next line is classified, as offer() would turn it down anyway.
        if (kept.isFull())
            break;
        if (qualifies(Line(line)))
            kept.offer(line);
    }
    return kept.lines();
}

bool hasDuplicateObjectIdentifier(QStringView text)
{
    // Searches the whole text without an anchor at the line start. The "= {" is what separates a
    // definition from a mere listing of the id, which may occur many times in a sound project.
    static const QRegularExpression definition = unicodePattern(u"([A-F0-9]{24})\\s*/\\*[^*]*\\*/\\s*=\\s*\\{"_s);
    QHash<QStringView, int> seen;
    for (QRegularExpressionMatchIterator it = definition.globalMatch(text); it.hasNext();) {
        // A new id starts at 0 in the hash, so its first definition makes 1 and passes, and its
        // second makes 2 and ends the search.
        if (++seen[it.next().capturedView(1)] > 1)
            return true;
    }
    return false;
}

// The project keeps its groups but has lost the file reference of the Flutter debug settings.
bool hasBrokenDebugSettingsReference(QStringView text)
{
    if (!text.contains(u"Debug.xcconfig"))
        return false;
    // Any one of these three forms proves that the reference is still there.
    const bool referenced = text.contains(u"path = Debug.xcconfig") || text.contains(u"path = Flutter/Debug.xcconfig")
                            || text.contains(u"/* Debug.xcconfig */ = {isa = PBXFileReference");
    // Past this point the settings file is named in a comment but has no reference. The counts
    // below then decide: three groups with four file references are damaged, three groups with
    // five are not.
    if (referenced || !text.contains(u"/* Debug.xcconfig */"))
        return false;
    // count() counts overlapping occurrences; neither phrase can overlap itself.
    return text.count(u"isa = PBXGroup") >= 3 && text.count(u"isa = PBXFileReference") < 5;
}

} // namespace

bool Line::answer(Question question, bool (*test)(const LoweredLine &)) const
{
    // The first answer is stored under its question and reused, so a question must always be
    // passed with the same test. The store is written although the method is const, so one Line
    // must not be asked from two threads at once.
    std::optional<bool> &known = m_answers[size_t(question)];
    if (!known)
        known = test(m_line);
    return *known;
}

bool Line::isNoise() const
{
    return answer(Question::Noise, noise);
}

bool Line::isDeviceStatusNoise() const
{
    return deviceStatusNoise(m_line);
}

bool Line::isXcodeAutomationPrompt() const
{
    return xcodeAutomationPrompt(m_line);
}

bool Line::isSigningFailure() const
{
    // The stored answer covers the signing signs alone, without the noise test, so that
    // isRealError can share it after making that test itself.
    return !isNoise() && answer(Question::SigningSigns, signingFailureSigns);
}

bool Line::isMalformedXcodeProject() const
{
    // Makes no noise test: "[qel] Flutter has exited unexpectedly" holds here, although
    // isRealError turns it down.
    return answer(Question::MalformedXcodeProject, malformedXcodeProject);
}

bool Line::isMissingFlutterModule() const
{
    return answer(Question::MissingFlutterModule, missingFlutterModule);
}

bool Line::isDirectorySyncFailure() const
{
    return answer(Question::DirectorySyncFailure, directorySyncFailure);
}

bool Line::isRealError() const
{
    // Noise wins over every sign below, so a narrated line that quotes an error is not one.
    if (isNoise())
        return false;
    // The answers that Line remembers come first, where later questions on the same Line can reuse
    // them. An outside cause is enough on its own, even when no toolchain phrase matches.
    return isDirectorySyncFailure() || isMissingFlutterModule() || isMalformedXcodeProject()
           || answer(Question::SigningSigns, signingFailureSigns) || toolErrorSigns(m_line)
           || OutsideCause::of(m_line).has_value();
}

bool Line::isWrapperLine() const
{
    return wrapperLine(m_line);
}

bool isNoise(QStringView line)
{
    return Line(line).isNoise();
}

bool isDeviceStatusNoise(QStringView line)
{
    return Line(line).isDeviceStatusNoise();
}

bool isXcodeAutomationPrompt(QStringView line)
{
    return Line(line).isXcodeAutomationPrompt();
}

bool isSigningFailure(QStringView line)
{
    return Line(line).isSigningFailure();
}

bool looksLikeSigningFailure(const QStringList &lines)
{
    return anyLine(lines, [](const Line &l) { return l.isSigningFailure(); });
}

bool isMalformedXcodeProject(QStringView line)
{
    return Line(line).isMalformedXcodeProject();
}

bool looksLikeMalformedXcodeProject(const QStringList &lines)
{
    return anyLine(lines, [](const Line &l) { return l.isMalformedXcodeProject(); });
}

bool isMissingFlutterModule(QStringView line)
{
    return Line(line).isMissingFlutterModule();
}

bool looksLikeMissingFlutterModule(const QStringList &lines)
{
    return anyLine(lines, [](const Line &l) { return l.isMissingFlutterModule(); });
}

bool isDirectorySyncFailure(QStringView line)
{
    return Line(line).isDirectorySyncFailure();
}

bool isRealError(QStringView line)
{
    return Line(line).isRealError();
}

bool isWrapperLine(QStringView line)
{
    return Line(line).isWrapperLine();
}

QStringList withoutWrapperLines(QStringList lines)
{
    const auto specific = [](const QString &line) { return !isWrapperLine(line); };
    // Removes only when something specific remains: "Failed to compile." beside "Module not found"
    // is dropped, but alone it stays, so a failure is not left without a line.
    if (std::any_of(lines.cbegin(), lines.cend(), specific))
        lines.removeIf([](const QString &line) { return isWrapperLine(line); });
    return lines;
}

QStringList lastFailureLines(const QStringList &errors, const QStringList &logs)
{
    QStringList quoted;
    // The two lists are never mixed: if errors yields a single line, that line is quoted alone,
    // however many logs holds.
    for (const QStringList *lines : {&errors, &logs}) {
        // Reads from the end and prepends, so the quoted lines keep their original order.
        for (qsizetype i = lines->size() - 1; i >= 0 && quoted.size() < kQuotedFailureLines; --i) {
            const QString line = lines->at(i).trimmed();
            if (!isNoise(line))
                quoted.prepend(line);
        }
        if (!quoted.isEmpty())
            break;
    }
    return quoted;
}

QStringList scrubErrors(const QStringList &errors, const QStringList &logs)
{
    // Malformed-project and directory-sync lines have no noise test, so such a line qualifies
    // even when it is noise.
    QStringList kept = oneLinePerNpmFailure(keepDistinct(errors, kMaxScrubbedErrors, [](const Line &l) {
        return l.isRealError() || l.isMalformedXcodeProject() || l.isSigningFailure() || l.isDirectorySyncFailure();
    }));
    // The list can be empty even though error lines qualified, when they were only npm's stack
    // trace or log notice; the logs then get their turn.
    if (!kept.isEmpty())
        return kept;
    return oneLinePerNpmFailure(keepDistinct(logs, kMaxScrubbedLogLines, isScrubbedLogLine));
}

QStringList oneLinePerNpmFailure(const QStringList &lines)
{
    QStringList kept;
    // The failure being read: its line that says most so far.
    std::optional<std::pair<NpmWeight, qsizetype>> best;
    // Closes the run being read and adds its best line. A run that never rose above Nothing adds
    // none, and the reset lets the next run start afresh.
    const auto endFailure = [&] {
        if (best && best->first != NpmWeight::Nothing)
            kept.append(lines.at(best->second));
        best.reset();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<NpmWeight> weight = npmFailureWeight(LoweredLine(lines.at(i)));
        // Runs are told apart only by the lines between them: npm's lines in direct sequence count
        // as one failure, and any other line parts them.
        if (!weight) {
            endFailure();
            kept.append(lines.at(i));
            continue;
        }
        // Relies on the order of the NpmWeight values. The strict comparison keeps the first of
        // equal lines: weights of Closing, Telling, Telling, Nothing leave the second line.
        if (!best || *weight > best->first)
            best = std::pair{*weight, i};
    }
    // A run that reaches the end of the list has no later line to close it.
    endFailure();
    return kept;
}

bool isScrubbedLogLine(const Line &line)
{
    // The second test adds the lines that isRealError turns down as noise but that still show a
    // broken project.
    return line.isRealError() || line.isMalformedXcodeProject();
}

void DistinctLines::offer(const QString &line)
{
    if (isFull())
        return;
    // Cuts before comparing, so two lines that differ only beyond the cut count as one.
    QString candidate = Text::leftGraphemes(line, kScrubbedLineLength);
    // The line that came first stays: after "Module not found", a later "Module not found: 'x'" is
    // left out. Letter case counts, so "Build failed" and "BUILD FAILED" are both kept.
    const bool overlaps = std::any_of(m_lines.cbegin(), m_lines.cend(), [&candidate](const QString &kept) {
        return kept.contains(candidate) || candidate.contains(kept);
    });
    if (!overlaps)
        m_lines.append(std::move(candidate));
}

QStringList flutterAnalyzeIssues(const QStringList &lines, AnalyzerWarnings warnings)
{
    QStringList issues;
    for (const QString &line : lines) {
        const LoweredLine l(line);
        const QStringView lowered = l.loweredTrimmed();
        // " • " separates severity, message, position and code in the analyzer's issue lines.
        if (!lowered.contains(u" • ") || lowered.startsWith(u"info •") || lowered.startsWith(u"info ·"))
            continue;
        // By default a warning must carry the code uri_does_not_exist, the sign of a missing
        // import; with All the severity is enough.
        const bool warning = lowered.contains(u"warning •")
                             && (warnings == AnalyzerWarnings::All || lowered.contains(u"uri_does_not_exist"));
        const bool issue = lowered.contains(u"error •") || warning;
        if (issue) {
            // The tests read the lowered text, but the issue is taken from the original to keep
            // its letter case. Repeats are compared after the cut.
            QString text = Text::leftGraphemes(l.trimmedOriginal().toString(), kAnalyzerIssueLength);
            if (!issues.contains(text))
                issues.append(std::move(text));
        }
        if (issues.size() >= kMaxAnalyzerIssues)
            break;
    }
    return issues;
}

bool pbxprojLooksCorrupt(QStringView text)
{
    // One sign is enough. The searches for an empty path or name are literal, so the blanks around
    // the equals sign and the closing semicolon must be there.
    return hasDuplicateObjectIdentifier(text) || hasBrokenDebugSettingsReference(text) || text.contains(u"path = \"\";")
           || text.contains(u"name = \"\";");
}

} // namespace qel::BuildLogClassifier
