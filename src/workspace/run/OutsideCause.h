#pragma once

#include "workspace/run/LoweredLine.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// A run that failed for a cause outside the project's code: a tool or command this computer lacks
// or cannot use, a package registry it cannot reach, npm's cache, a folder npm may not write or a
// disk that is full, or a development server whose output a production build would overwrite. No
// change to the project's files mends it, so it is said as it is and never handed to a repair as
// a code fault. Stateless and pure: may run on any thread.
namespace qel::OutsideCause {

enum class Kind {
    Flutter,
    Node,
    Xcode,
    CocoaPods,
    Command,
    Network,
    NpmCache,
    Permission,
    Disk,
    LiveDevServer,
    OtherBuild,
    NoServerAddress,
    NotAFile,
    NoGuard
};

struct Finding {
    Kind kind = Kind::Flutter;
    QString line; // the run's own words, trimmed

    friend bool operator==(const Finding &, const Finding &) = default;
};

// What a Next.js build says when the app's development server is live and there are no types to
// check in place of the production build.
extern const QString kLiveServerNothingToCheck;
// What a development server's start says when the server gave no address of its own: its page
// cannot be asked for, and no change to a file would tell where it is.
extern const QString kNoServerAddress;

// What a step says when the project's package.json at path is no file npm can read (`what`: "a
// named pipe", "a folder"): nothing is run.
QString packageJsonNotAFile(const QString &path, const QString &what);
// What a development server's start says when the guard that keeps the server on this computer
// cannot be written (`why`): the server is not started.
QString guardNotWritten(const QString &why);

// The cause one output line names: the tools' and the shells' "not found" messages ("npm not
// found — install Node.js", "sh: 1: flutter: not found", "env: 'node': No such file or
// directory"), a command a script runs that neither this computer nor the installed packages have
// ("sh: 1: zork: not found", the runners' "zork is not installed — …"), an Xcode that is missing or
// unusable, npm or pub's words for a registry that does not answer or answers with a server error
// ("npm error request to https://registry.npmjs.org/next failed, reason: getaddrinfo EAI_AGAIN …",
// "npm error code E503"), npm's error codes for its cache (ENOTCACHED), npm's errors and warnings
// for permissions (EACCES, EPERM) and for the disk (ENOSPC, EROFS), any tool's words for a disk
// that is full or read-only, a build's output taken away under it by another build in the same
// folder ("ENOENT: no such file or directory, rename '.next/export/500.html' -> …"), and the
// lines above.
std::optional<Kind> of(const LoweredLine &line);
std::optional<Kind> of(QStringView line);

// A fault of this computer's disk, permissions or network: it is what a run's other causes came
// from (a "not found" for a tool an install could not write). npm's cache is not among them: npm
// names it for a tool the project lacks too (`npm exec --no` in offline mode).
bool isMachineFault(Kind kind);
// The first line of the list that names a fault of this computer, else the first that names any
// cause.
std::optional<Finding> find(const QStringList &lines);
// The finding's line, for a disk or permission fault with the folder the tool wrote in when the
// line names no path of its own.
QString withPath(const Finding &finding, const QString &folder);

// The plain words for what the line names, ahead of the line itself, when it names a fault of this
// computer ("The disk is full or read-only. — npm error code ENOSPC"), as the chat says it; any
// other line as it is. For the issue rows.
QString inPlainWords(const QString &line);

// What the chat says: the run's own line, that this is no fault of the code (no file changed, no
// fix asked for), and how to get the tool or what to do instead.
QString explanation(const Finding &finding);

} // namespace qel::OutsideCause
