#pragma once

#include "workspace/run/LoweredLine.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

// What one line of build or run output means. Stateless and pure: every function may run on any
// thread at the same time. Phrase tests are literal on the line lower-cased with the Unicode
// default mapping (QString::toLower, locale-independent), so they ignore letter case. Not
// Qt::CaseInsensitive: that folds case, and would find "missing" in "miſſing".
namespace qel::BuildLogClassifier {

// Chatter hidden from error lists: blank lines, the program's own narration ("[qel]", "[bridge]"),
// dependency and signing-policy notices, command echoes, note and info lines.
bool isNoise(QStringView line);
// The device list's and the environment link's own status texts.
bool isDeviceStatusNoise(QStringView line);
// The macOS Automation permission prompt for Xcode, or an Apple-event time-out.
bool isXcodeAutomationPrompt(QStringView line);

// Failures that each trigger a dedicated repair. The list forms stop at the first line that holds.
bool isSigningFailure(QStringView line);
bool looksLikeSigningFailure(const QStringList &lines);
bool isMalformedXcodeProject(QStringView line);
bool looksLikeMalformedXcodeProject(const QStringList &lines);
bool isMissingFlutterModule(QStringView line);
bool looksLikeMissingFlutterModule(const QStringList &lines);
// A file and a folder collide at one path while files are written.
bool isDirectorySyncFailure(QStringView line);

bool isRealError(QStringView line);
// What a tool prints around a failure, naming no fault of its own: npm's lifecycle and closing
// lines, "Failed to compile.", Next.js's "Linting and checking validity of types", Gradle's and
// Xcode's "BUILD FAILED" and "Execution failed for task …", a bare "Error:". Such a line explains
// a failure only when nothing more specific does.
bool isWrapperLine(QStringView line);
// The lines without those wrapper lines, while one of them names the fault itself: a tool's
// summary is never an issue beside the errors it sums up.
QStringList withoutWrapperLines(QStringList lines);

// One line lowered and sketched once, every question above answered from it and its noise
// test made at most once: for a caller that asks several. Holds a view of the line; use it only
// while that line lives.
class Line final
{
    Q_DISABLE_COPY_MOVE(Line)

public:
    explicit Line(QStringView line) : m_line(line) {}

    bool isNoise() const;
    bool isDeviceStatusNoise() const;
    bool isXcodeAutomationPrompt() const;
    bool isSigningFailure() const;
    bool isMalformedXcodeProject() const;
    bool isMissingFlutterModule() const;
    bool isDirectorySyncFailure() const;
    bool isRealError() const;
    bool isWrapperLine() const;

    // For phrase tests of the caller's own.
    const LoweredLine &lowered() const { return m_line; }

private:
    // The answers several questions share, each worked out on first need.
    enum class Question {
        Noise,
        SigningSigns,
        MalformedXcodeProject,
        MissingFlutterModule,
        DirectorySyncFailure,
        Count
    };
    bool answer(Question question, bool (*test)(const LoweredLine &)) const;

    LoweredLine m_line;
    mutable std::array<std::optional<bool>, size_t(Question::Count)> m_answers{};
};

// The error list of a run: at most 50 qualifying error lines, or, when none qualifies, at most 40
// qualifying log lines; each cut to 600 characters and kept unless a kept line equals, contains or
// lies within it; then one line for each failure npm reports (oneLinePerNpmFailure).
QStringList scrubErrors(const QStringList &errors, const QStringList &logs = {});

// One line for each failure npm reports, in a list of lines as scrubErrors keeps them: of a run of
// npm's error lines (and its warnings that it could not write), the one that says most, a fault of
// this computer first, then the first that names the failure, then npm's closing words. Its stack
// trace, the error object it prints and its "A complete log of this run …" line are never that
// line; a run of only those leaves none. Other lines stay as they are.
QStringList oneLinePerNpmFailure(const QStringList &lines);

// What a failure that names no known error is quoted by: the last three lines of errors that are
// neither blank nor the program's narration, else of logs; none when both hold no such line.
QStringList lastFailureLines(const QStringList &errors, const QStringList &logs);

// How many log lines scrubErrors keeps when no error line qualifies.
inline constexpr qsizetype kMaxScrubbedLogLines = 40;
// A log line that qualifies for scrubErrors: a real error or a sign of a broken Xcode project.
bool isScrubbedLogLine(const Line &line);

// Lines kept the way scrubErrors keeps them, offered one at a time: each cut to 600 characters,
// and left out when a kept line equals, contains or lies within it, until `limit` are kept.
class DistinctLines final
{
public:
    explicit DistinctLines(qsizetype limit) : m_limit(limit) {}

    bool isFull() const { return m_lines.size() >= m_limit; }
    // Changes nothing once full.
    void offer(const QString &line);
    const QStringList &lines() const { return m_lines; }

private:
    qsizetype m_limit;
    QStringList m_lines;
};

// Which warnings of `flutter analyze` output count as issues.
enum class AnalyzerWarnings { MissingImportsOnly, All };

// The error lines (and missing-import warnings, or with All every warning) of `flutter analyze`
// output: trimmed, cut to 500 characters, without repeats, at most 30. Never info lines.
QStringList flutterAnalyzeIssues(const QStringList &lines,
                                 AnalyzerWarnings warnings = AnalyzerWarnings::MissingImportsOnly);

// Whether the text of a "project.pbxproj" is damaged beyond use: an object identifier defined twice,
// a lost reference to the Flutter debug settings file, or an empty path or name.
bool pbxprojLooksCorrupt(QStringView text);

} // namespace qel::BuildLogClassifier
