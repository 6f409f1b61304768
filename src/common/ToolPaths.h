#pragma once

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace qel {

// The tools the program runs. Every one is found through ToolPaths, so tests can point them
// all at fakes (ToolPathsTesting.h).
enum class Tool { Flutter, Dart, Npm, Node, Xcodebuild, Xcrun, Swift, Open, Pod, Security, Zsh, Ps, Script, Git, Java };

namespace ToolPaths {

inline constexpr std::chrono::milliseconds kLoginShellLimit{10'000};

// The command name ("flutter", "xcodebuild", ...).
QString name(Tool tool);

// The absolute paths tried for the tool, in order: the Mac's first, then Linux's.
QStringList candidates(Tool tool);

// The first candidate that is an executable file, else the tool's name looked up in PATH.
std::optional<QString> find(Tool tool);

// A command name looked up in this program's PATH (what `which` answers), as an absolute path.
std::optional<QString> findInPath(const QString &command);

// find(), else the login shell's answer to `command -v <name>` (zsh -l, so the user's
// profile sets PATH). The shell gets no input and at most `limit`; the name is a positional
// parameter, never part of the command text; only an absolute path to an executable file on
// the last non-empty line of its output counts.
QCoro::Task<std::optional<QString>> locate(Tool tool, std::chrono::milliseconds limit = kLoginShellLimit);
QCoro::Task<std::optional<QString>> findWithLoginShell(QString command,
                                                       std::chrono::milliseconds limit = kLoginShellLimit);

} // namespace ToolPaths
} // namespace qel
