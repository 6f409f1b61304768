#include "workspace/run/OutsideCause.h"

#include "common/UnicodePattern.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qel::OutsideCause {

const QString kLiveServerNothingToCheck =
    u"The dev server is live on this app: no production build (it would overwrite the preview's output), "
    "and no tsconfig.json to check types with instead"_s;

namespace {

// The tools whose absence the runs report, as a regular-expression alternative.
const QString kTools =
    uR"((flutter|dart|npm|npx|node\.js|nodejs|node|xcodebuild|xcrun|xcode-select|swift|pod|cocoapods))"_s;

std::optional<Kind> toolKind(QStringView name)
{
    if (name == u"flutter" || name == u"dart")
        return Kind::Flutter;
    if (name == u"npm" || name == u"npx" || name.startsWith(u"node"))
        return Kind::Node;
    if (name == u"pod" || name == u"cocoapods")
        return Kind::CocoaPods;
    return Kind::Xcode;
}

// The runners' own messages ("npm not found — install Node.js", "Flutter SDK not found on this
// computer…") and the shells' ("sh: 1: flutter: not found", "zsh: command not found: npm",
// "/usr/bin/env: 'node': No such file or directory").
std::optional<Kind> missingTool(QStringView lowered, QStringView loweredTrimmed)
{
    static const QRegularExpression own = unicodePattern(u"^"_s + kTools + u"(?: sdk)? not found"_s);
    static const QRegularExpression shell = unicodePattern(u"(?:^|[\\s:])"_s + kTools + u": (?:command )?not found"_s);
    static const QRegularExpression zsh = unicodePattern(u"command not found: "_s + kTools + u"\\b"_s);
    static const QRegularExpression interpreter =
        unicodePattern(u"env: ['‘\"]?"_s + kTools + u"['’\"]?: no such file or directory"_s);
    for (const auto &[pattern, text] : {std::pair{&own, loweredTrimmed}, std::pair{&shell, lowered},
                                        std::pair{&zsh, lowered}, std::pair{&interpreter, lowered}}) {
        const QRegularExpressionMatch match = pattern->match(text);
        if (match.hasMatch())
            return toolKind(match.capturedView(1));
    }
    return std::nullopt;
}

// npm's and pub's own words for a registry this computer cannot reach ("npm error code EAI_AGAIN",
// "npm ERR! request to … failed, reason: getaddrinfo ENOTFOUND …", "Got socket error trying to find
// package x at https://pub.dev"). A request the app itself makes is the app's.
bool unreachableRegistry(const LoweredLine &line)
{
    if (line.has(u"got socket error trying to find package"))
        return true;
    static const QRegularExpression npm = unicodePattern(
        u"^npm (?:err!|error) .*\\be(?:ai_again|notfound|timedout|connrefused|connreset|netunreach)\\b"_s);
    return line.has(u"npm e") && npm.match(line.loweredTrimmed()).hasMatch();
}

QString label(Kind kind)
{
    switch (kind) {
    case Kind::Flutter:
        return u"Flutter"_s;
    case Kind::Node:
        return u"Node.js (with npm)"_s;
    case Kind::Xcode:
        return u"Xcode"_s;
    case Kind::CocoaPods:
        return u"CocoaPods"_s;
    case Kind::Network:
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
    case Kind::Network:
        return u"Check this computer's network connection (and a registry set in .npmrc or PUB_HOSTED_URL), then "
               "run again."_s;
    case Kind::LiveDevServer:
        return u"Stop the dev server (Stop all), then build again for a production build."_s;
    }
    return {};
}

} // namespace

std::optional<Kind> of(const LoweredLine &line)
{
    // Most lines name none of the phrases: two bit tests each.
    if (line.has(u"not found") || line.has(u"no such file or directory")) {
        if (const std::optional<Kind> tool = missingTool(line.lowered(), line.loweredTrimmed()))
            return tool;
    }
    if (line.hasAny({u"need a mac with xcode", u"needs a mac with xcode", u"requires xcode, but active developer",
                     u"unable to locate xcode", u"xcrun: error: unable to find utility"}))
        return Kind::Xcode;
    if (line.has(u"cocoapods not installed"))
        return Kind::CocoaPods;
    if (unreachableRegistry(line))
        return Kind::Network;
    static const QString live = kLiveServerNothingToCheck.toLower();
    if (line.has(u"dev server is live") && line.lowered().contains(live))
        return Kind::LiveDevServer;
    return std::nullopt;
}

std::optional<Kind> of(QStringView line)
{
    return of(LoweredLine(line));
}

std::optional<Finding> find(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (const std::optional<Kind> kind = of(line))
            return Finding{*kind, line.trimmed()};
    }
    return std::nullopt;
}

QString explanation(const Finding &finding)
{
    const QString noFault = u"That is no fault in the code: Qel changed no file and asked for no fix."_s;
    QString cause = noFault;
    if (finding.kind == Kind::Network)
        cause = u"The package registry could not be reached from this computer. "_s + noFault;
    else if (finding.kind != Kind::LiveDevServer)
        cause = label(finding.kind) + u" is missing or unusable on this computer. "_s + noFault;
    return finding.line + u"\n\n"_s + cause + u"\n\n"_s + advice(finding.kind);
}

} // namespace qel::OutsideCause
