/*
 * Resolves a tool to the absolute path of an executable file, with the cheapest source first:
 * fixed candidates, then PATH, then a login shell. find covers the first two without suspending,
 * and locate adds the shell when find has no answer. A folder held in one static string, when not
 * empty, replaces both the candidates and PATH, and so also decides which zsh is run.
 */
#include "common/ToolPaths.h"

#include "common/ProcessCapture.h"
#include "common/ToolPathsTesting.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace qel::ToolPaths {
namespace {

// Returned by reference so that setFakeFolder and reset can change the one shared string; empty
// means the real look-ups apply.
QString &fakeFolder()
{
    static QString folder;
    return folder;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    // A relative path would depend on the current directory, and a folder can carry the execute
    // permission too, so both are ruled out.
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

std::optional<QString> inFakeFolder(const QString &command)
{
    // The folder must be given as an absolute path, or the check below rejects everything in it.
    const QString path = QDir(fakeFolder()).filePath(command);
    return isExecutableFile(path) ? std::optional(path) : std::nullopt;
}

// The order decides which installation wins, as find stops at the first hit: a Flutter folder
// directly in the home comes before /usr/local/bin.
QStringList flutterSdkCandidates(const QString &command)
{
    const QString home = QDir::homePath();
    return {home + u"/development/flutter/bin/"_s + command,
            home + u"/flutter/bin/"_s + command,
            home + u"/fvm/default/bin/"_s + command,
            u"/opt/homebrew/bin/"_s + command,
            u"/usr/local/bin/"_s + command,
            home + u"/snap/flutter/common/flutter/bin/"_s + command};
}

// Homebrew's folder on the Mac, then the local and the system's.
QStringList binFolderCandidates(const QString &command)
{
    return {u"/opt/homebrew/bin/"_s + command, u"/usr/local/bin/"_s + command, u"/usr/bin/"_s + command};
}

// The login shell prints whatever its profile prints; only the last line is the answer.
std::optional<QString> executableOnLastLine(const QStringList &lines)
{
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString candidate = line->trimmed();
        if (candidate.isEmpty())
            continue;
        // The last non-empty line decides even when it fails the check; earlier lines are not
        // tried. A bare name, which `command -v` prints for a shell builtin, therefore gives no
        // result.
        return isExecutableFile(candidate) ? std::optional(candidate) : std::nullopt;
    }
    return std::nullopt;
}

// Linux has other programs by the name of the Mac's `open` (openvt, xdg-open): only the Mac's own counts.
bool searchedByName(Tool tool)
{
    return tool != Tool::Open;
}

} // namespace

QString name(Tool tool)
{
    switch (tool) {
    case Tool::Flutter:
        return u"flutter"_s;
    case Tool::Dart:
        return u"dart"_s;
    case Tool::Npm:
        return u"npm"_s;
    case Tool::Node:
        return u"node"_s;
    case Tool::Xcodebuild:
        return u"xcodebuild"_s;
    case Tool::Xcrun:
        return u"xcrun"_s;
    case Tool::Swift:
        return u"swift"_s;
    case Tool::Open:
        return u"open"_s;
    case Tool::Pod:
        return u"pod"_s;
    case Tool::Security:
        return u"security"_s;
    case Tool::Zsh:
        return u"zsh"_s;
    case Tool::Ps:
        return u"ps"_s;
    case Tool::Script:
        return u"script"_s;
    case Tool::Git:
        return u"git"_s;
    case Tool::Java:
        return u"java"_s;
    }
    // The switch has no default case, so a compiler that checks enum switches can warn when a new
    // tool has no name here.
    Q_UNREACHABLE();
}

QStringList candidates(Tool tool)
{
    switch (tool) {
    case Tool::Flutter:
        return flutterSdkCandidates(u"flutter"_s) << u"/snap/bin/flutter"_s;
    case Tool::Dart:
        return flutterSdkCandidates(u"dart"_s) << u"/usr/lib/dart/bin/dart"_s;
    case Tool::Npm:
    case Tool::Node:
    case Tool::Pod:
        return binFolderCandidates(name(tool));
    case Tool::Xcodebuild:
        return {u"/usr/bin/xcodebuild"_s};
    case Tool::Xcrun:
        return {u"/usr/bin/xcrun"_s};
    case Tool::Swift:
        return {u"/usr/bin/swift"_s};
    case Tool::Open:
#ifdef Q_OS_MACOS
        return {u"/usr/bin/open"_s};
#else
        // With no candidates and no search by name, find has no answer for Open here unless the
        // fake folder is set.
        return {};
#endif
    case Tool::Security:
        return {u"/usr/bin/security"_s};
    case Tool::Zsh:
        return {u"/bin/zsh"_s, u"/usr/bin/zsh"_s};
    case Tool::Ps:
        return {u"/bin/ps"_s, u"/usr/bin/ps"_s};
    case Tool::Script:
        return {u"/usr/bin/script"_s};
    case Tool::Git:
    case Tool::Java:
        // No fixed places for these two: find goes straight on to PATH.
        return {};
    }
    Q_UNREACHABLE();
}

std::optional<QString> find(Tool tool)
{
    // Comes before the candidates so that an installed tool cannot stand in for a fake: one
    // missing from the folder counts as not found.
    if (!fakeFolder().isEmpty())
        return inFakeFolder(name(tool));
    for (const QString &path : candidates(tool)) {
        if (isExecutableFile(path))
            return path;
    }
    return searchedByName(tool) ? findInPath(name(tool)) : std::nullopt;
}

std::optional<QString> findInPath(const QString &command)
{
    if (!fakeFolder().isEmpty())
        return inFakeFolder(command);
    // Only bare names are searched for; findExecutable would take an absolute path as it stands,
    // without looking in PATH.
    if (command.isEmpty() || command.contains(u'/'))
        return std::nullopt;
    const QString path = QStandardPaths::findExecutable(command);
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

QCoro::Task<std::optional<QString>> locate(Tool tool, std::chrono::milliseconds limit)
{
    // A hit here avoids starting a shell, which may take up to the limit.
    if (const std::optional<QString> path = find(tool))
        co_return path;
    // Without this check a tool that find refuses to search for by name would still be looked up
    // by name in the shell.
    if (!searchedByName(tool))
        co_return std::nullopt;
    co_return co_await findWithLoginShell(name(tool), limit);
}

// The command is taken by value, so the coroutine owns its copy whatever becomes of the caller's
// string. After `-c` and its text, zsh assigns the next argument to $0 and the one after it to $1,
// which is why "zsh" stands before the command. The quotes and `--` keep a name with spaces or a
// leading hyphen a single operand.
QCoro::Task<std::optional<QString>> findWithLoginShell(QString command, std::chrono::milliseconds limit)
{
    const std::optional<QString> zsh = find(Tool::Zsh);
    if (!zsh || command.isEmpty())
        co_return std::nullopt;
    // Named before the co_await (CONTRIBUTING.md).
    ProcessSpec spec{.program = *zsh,
                     .arguments = {u"-lc"_s, u"command -v -- \"$1\""_s, u"zsh"_s, command},
                     .workingDirectory = QDir::homePath(),
                     .environment = QProcessEnvironment::systemEnvironment(),
                     .discardErrorOutput = true};
    const CapturedRun lookup = co_await ProcessCapture::run(std::move(spec), limit);
    // Output cut short by the time limit is not used, as its last line need not be the answer.
    if (!lookup.started || lookup.timedOut)
        co_return std::nullopt;
    co_return executableOnLastLine(lookup.lines);
}

} // namespace qel::ToolPaths

namespace qel::ToolPaths::Testing {

// An empty folder has the same effect as reset.
void setFakeFolder(const QString &folder)
{
    fakeFolder() = folder;
}

void reset()
{
    fakeFolder().clear();
}

} // namespace qel::ToolPaths::Testing
