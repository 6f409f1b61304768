#include "workspace/run/OutsideCause.h"

#include "common/UnicodePattern.h"

#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

namespace qel::OutsideCause {

const QString kLiveServerNothingToCheck =
    u"The dev server is live on this app: no production build (it would overwrite the preview's output), "
    "and no tsconfig.json to check types with instead"_s;
const QString kNoServerAddress = u"The dev server's own address cannot be told: it printed none inside Next.js's "
                                 "banner, nor was it found listening on one port — its page cannot be checked"_s;

namespace {

const QString kNotAFile = u"not a file — npm cannot read the project's package.json there, so nothing was run"_s;
const QString kNoGuard =
    u"The dev server was not started: the guard that keeps it on this computer cannot be written — "_s;

// The tools whose absence the runs report, as a regular-expression alternative.
const QString kToolNames =
    uR"(flutter|dart|npm|npx|node\.js|nodejs|node|xcodebuild|xcrun|xcode-select|swift|pod|cocoapods)"_s;
const QString kTools = u"("_s + kToolNames + u")"_s;

// A tool the runs know by its kind; any other command is one the project's scripts run.
Kind commandKind(QStringView name)
{
    static const QRegularExpression tool = unicodePattern(u"^(?:"_s + kToolNames + u")$"_s);
    if (!tool.match(name).hasMatch())
        return Kind::Command;
    if (name == u"flutter" || name == u"dart")
        return Kind::Flutter;
    if (name == u"npm" || name == u"npx" || name.startsWith(u"node"))
        return Kind::Node;
    if (name == u"pod" || name == u"cocoapods")
        return Kind::CocoaPods;
    return Kind::Xcode;
}

// The runners' own messages ("npm not found — install Node.js", "Flutter SDK not found on this
// computer…", "zork is not installed — …") and the shells' ("sh: 1: zork: not found", "bash: line
// 1: npm: command not found", "zsh: command not found: npm", "/usr/bin/env: 'node': No such file
// or directory").
std::optional<Kind> missingTool(QStringView lowered, QStringView loweredTrimmed)
{
    static const QRegularExpression own = unicodePattern(u"^"_s + kTools + u"(?: sdk)? not found"_s);
    static const QRegularExpression notInstalled = unicodePattern(u"^(\\S+) is not installed\\b"_s);
    static const QRegularExpression shell =
        unicodePattern(u"(?:^|[\\s/])(?:ba|da|z)?sh: (?:line )?(?:\\d+: )?([^\\s:]+): (?:command )?not found"_s);
    static const QRegularExpression bare = unicodePattern(u"(?:^|\\s)"_s + kTools + u": (?:command )?not found"_s);
    static const QRegularExpression zsh = unicodePattern(u"command not found: ([^\\s:]+)"_s);
    static const QRegularExpression interpreter =
        unicodePattern(u"env: ['‘\"]?"_s + kTools + u"['’\"]?: no such file or directory"_s);
    for (const auto &[pattern, text] :
         {std::pair{&own, loweredTrimmed}, std::pair{&notInstalled, loweredTrimmed}, std::pair{&shell, lowered},
          std::pair{&bare, lowered}, std::pair{&zsh, lowered}, std::pair{&interpreter, lowered}}) {
        const QRegularExpressionMatch match = pattern->match(text);
        if (match.hasMatch())
            return commandKind(match.capturedView(1));
    }
    return std::nullopt;
}

// npm's own lines for what lies outside the project ("npm error code ENOTCACHED", "npm ERR!
// request to … failed, reason: getaddrinfo ENOTFOUND …", "npm error code E503", "npm error Error:
// EACCES: permission denied, mkdir …", "npm error nospc ENOSPC: no space left on device"), and
// pub's words for a registry it cannot reach ("Got socket error trying to find package x at
// https://pub.dev"). npm's warnings count when they say that it could not write ("npm warn tar
// TAR_ENTRY_ERROR ENOSPC: no space left on device, write"): npm may still exit 0 then. A warning
// about the network does not, since npm retries and falls back on its cache. A request the app
// itself makes is the app's; a package the registry does not have (E404) is the project's.
std::optional<Kind> npmFault(const LoweredLine &line)
{
    if (line.has(u"got socket error trying to find package"))
        return Kind::Network;
    if (!line.has(u"npm e") && !line.has(u"npm warn"))
        return std::nullopt;
    static const QRegularExpression npm = unicodePattern(
        u"^npm (?:(?:err!|error) (?:(5\\d\\d) |.*\\b(?:(eai_again|enotfound|etimedout|esockettimedout|econnrefused|"
        "econnreset|econnaborted|enetunreach|ehostunreach|e5\\d\\d)|(enotcached|only-if-cached))\\b)|"
        "(?:err!|error|warn) .*\\b(?:(eacces|eperm)|(enospc|erofs))\\b)"_s);
    const QRegularExpressionMatch match = npm.match(line.loweredTrimmed());
    if (!match.hasMatch())
        return std::nullopt;
    if (match.hasCaptured(3))
        return Kind::NpmCache;
    if (match.hasCaptured(4))
        return Kind::Permission;
    if (match.hasCaptured(5))
        return Kind::Disk;
    return Kind::Network;
}

// A disk that is full or read-only, in any tool's words ("Error: ENOSPC: no space left on device,
// write", Dart's "OS Error: No space left on device, errno = 28", "cp: cannot create regular file
// 'x': Read-only file system").
bool diskFault(const LoweredLine &line)
{
    return line.hasAny({u"no space left on device", u"read-only file system", u"enospc:", u"erofs:"});
}

// Next.js's output vanishing under its own build ("Error: ENOENT: no such file or directory, rename
// '/app/.next/export/500.html' -> '/app/.next/server/pages/500.html'"): another build or program
// wrote the same folder meanwhile. The code made no such file, so no change to it mends this.
bool outputTakenAway(const LoweredLine &line)
{
    return line.has(u"enoent") && line.has(u"no such file or directory") && line.hasAny({u"/.next/", u"'.next/"});
}

// The runners' own sentences for a cause outside the code: a phrase of each looked for first, then
// its fixed words.
std::optional<Kind> ownSentence(const LoweredLine &line)
{
    struct Own {
        QStringView phrase;
        QString words;
        Kind kind;
    };
    static const std::array<Own, 4> sentences{
        {{u"dev server is live", kLiveServerNothingToCheck.toLower(), Kind::LiveDevServer},
         {u"own address cannot be told", kNoServerAddress.toLower(), Kind::NoServerAddress},
         {u"package.json there", kNotAFile.toLower(), Kind::NotAFile},
         {u"guard that keeps it", kNoGuard.toLower(), Kind::NoGuard}}};
    for (const Own &own : sentences) {
        if (line.has(own.phrase) && line.lowered().contains(own.words))
            return own.kind;
    }
    return std::nullopt;
}

// Why the run failed, before the words that it is no fault of the code.
QString cause(Kind kind)
{
    switch (kind) {
    case Kind::Flutter:
        return u"Flutter is missing or unusable on this computer."_s;
    case Kind::Node:
        return u"Node.js (with npm) is missing or unusable on this computer."_s;
    case Kind::Xcode:
        return u"Xcode is missing or unusable on this computer."_s;
    case Kind::CocoaPods:
        return u"CocoaPods is missing or unusable on this computer."_s;
    case Kind::Command:
        return u"A command the project runs is neither on this computer nor among the packages the project "
               "installed."_s;
    case Kind::Network:
        return u"The package registry could not be reached from this computer, or answered with an error of its "
               "own."_s;
    case Kind::NpmCache:
        return u"npm may only use its cache on this computer (it is set to work offline), and a package the project "
               "needs is not in it."_s;
    case Kind::Permission:
        return u"npm may not write a folder it needs on this computer (the project folder, node_modules or its "
               "cache)."_s;
    case Kind::Disk:
        return u"The disk is full or read-only."_s;
    case Kind::OtherBuild:
        return u"Another build, or another program, changed this project's build output (.next) while this build "
               "ran."_s;
    case Kind::NoServerAddress:
        return u"The dev server started, but where its page is could not be told, so nothing was checked."_s;
    case Kind::NotAFile:
        return u"The project's package.json is no file that npm can read."_s;
    case Kind::NoGuard:
        return u"A dev server without that guard would serve the unfinished app to other computers of the "
               "network."_s;
    case Kind::LiveDevServer:
        break;
    }
    return {};
}

QString advice(Kind kind)
{
    switch (kind) {
    case Kind::Flutter:
        return u"To get it: install the Flutter SDK (https://docs.flutter.dev/get-started/install), put its bin "
               "folder on PATH, then run again."_s;
    case Kind::Node:
        return u"To get it: install Node.js, which brings npm (https://nodejs.org, or your system's nodejs and npm "
               "packages), then run again."_s;
    case Kind::Xcode:
        return u"iOS and Xcode builds need a Mac with Xcode installed (from the Mac App Store); build them there."_s;
    case Kind::CocoaPods:
        return u"iOS builds need a Mac with Xcode and CocoaPods (https://cocoapods.org); build them there."_s;
    case Kind::Command:
        return u"Install that command on this computer, or name the package that provides it in package.json, or "
               "change the script that runs it; then run again."_s;
    case Kind::Network:
        return u"Check this computer's network connection (and a registry set in .npmrc or PUB_HOSTED_URL), then "
               "run again."_s;
    case Kind::NpmCache:
        return u"Connect this computer to the network and let npm use it (npm config get offline shows the setting; "
               "npm config delete offline clears it), then run again."_s;
    case Kind::Permission:
        return u"Make the project folder and npm's cache (~/.npm) yours and writable, then run again."_s;
    case Kind::Disk:
        return u"Free some space on the disk (or make it writable), then run again."_s;
    case Kind::LiveDevServer:
        return u"Stop the dev server (Stop all), then build again for a production build."_s;
    case Kind::OtherBuild:
        return u"Let the other build end (one started in a Terminal, for instance), then run again."_s;
    case Kind::NoServerAddress:
        return u"Check that the \"dev\" script in package.json starts the app's own server (next dev, for instance) "
               "and lets it print its address, then run again."_s;
    case Kind::NotAFile:
        return u"Put the project's package.json file in its place, then run again."_s;
    case Kind::NoGuard:
        return u"Make the folder named above a private folder of yours, or remove it, then run again."_s;
    }
    return {};
}

} // namespace

std::optional<Kind> of(const LoweredLine &line)
{
    // Most lines name none of the phrases: a few bit tests each.
    if (line.hasAny({u"not found", u"no such file or directory", u"is not installed"})) {
        if (const std::optional<Kind> tool = missingTool(line.lowered(), line.loweredTrimmed()))
            return tool;
    }
    if (line.hasAny({u"need a mac with xcode", u"needs a mac with xcode", u"requires xcode, but active developer",
                     u"unable to locate xcode", u"xcrun: error: unable to find utility"}))
        return Kind::Xcode;
    if (line.has(u"cocoapods not installed"))
        return Kind::CocoaPods;
    if (const std::optional<Kind> npm = npmFault(line))
        return npm;
    if (diskFault(line))
        return Kind::Disk;
    if (outputTakenAway(line))
        return Kind::OtherBuild;
    return ownSentence(line);
}

QString packageJsonNotAFile(const QString &path, const QString &what)
{
    return path + u" is "_s + what + u", "_s + kNotAFile;
}

QString guardNotWritten(const QString &why)
{
    return kNoGuard + why;
}

std::optional<Kind> of(QStringView line)
{
    return of(LoweredLine(line));
}

bool isMachineFault(Kind kind)
{
    return kind == Kind::Network || kind == Kind::Permission || kind == Kind::Disk;
}

std::optional<Finding> find(const QStringList &lines)
{
    std::optional<Finding> first;
    for (const QString &line : lines) {
        const std::optional<Kind> kind = of(line);
        if (!kind)
            continue;
        if (isMachineFault(*kind))
            return Finding{*kind, line.trimmed()};
        if (!first)
            first = Finding{*kind, line.trimmed()};
    }
    return first;
}

QString withPath(const Finding &finding, const QString &folder)
{
    // A path follows a blank, a quote, a parenthesis or "=": a URL's slashes are no path.
    static const QRegularExpression absolutePath = unicodePattern(u"(?:^|[\\s'\"‘(=])/[^\\s/]"_s);
    const bool written = finding.kind == Kind::Disk || finding.kind == Kind::Permission;
    if (!written || folder.isEmpty() || absolutePath.match(finding.line).hasMatch())
        return finding.line;
    return finding.line + u" (in "_s + folder + u')';
}

QString inPlainWords(const QString &line)
{
    const std::optional<Kind> kind = of(QStringView(line));
    if (!kind || !isMachineFault(*kind))
        return line;
    return cause(*kind) + u" — "_s + line;
}

QString explanation(const Finding &finding)
{
    const QString noFault = u"That is no fault in the code: Qel changed no file and asked for no fix."_s;
    const QString why = cause(finding.kind);
    return finding.line + u"\n\n"_s + (why.isEmpty() ? noFault : why + u' ' + noFault) + u"\n\n"_s
           + advice(finding.kind);
}

} // namespace qel::OutsideCause
