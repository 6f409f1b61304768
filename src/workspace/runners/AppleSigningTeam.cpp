/*
 * Settles on one team identifier by trying sources in a fixed order and stopping at the first that
 * yields one: the saved setting, the project file, then the keychain listing. A team found by any
 * source but the setting is saved before it is returned, so the next call ends at the first step
 * without reading the project or starting a process. The keychain listing is plain text that two
 * searches share, and a listing that failed is simply empty, which both searches take as no match.
 */
#include "workspace/runners/AppleSigningTeam.h"

#include "common/ProcessCapture.h"
#include "common/ToolPaths.h"
#include "common/UnicodePattern.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"
#include "workspace/runners/ProjectFolder.h"

#include <QDir>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace qel::AppleSigningTeam {
namespace {

// The maker's own team, used only when the keychain holds one of its identities.
const QString kFallbackTeam = u"T5QW9LB3HN"_s;

std::optional<QString> teamFromPbxproj(const QString &projectRoot)
{
    // A file that cannot be read gives no team rather than an error, so the caller moves on to the
    // keychain.
    const std::optional<QString> text = ProjectFolder(projectRoot).readText(LocalXcodeRunner::IosPath::pbxproj);
    if (!text)
        return std::nullopt;
    // The first assignment in file order wins, whichever configuration it belongs to.
    static const QRegularExpression assignment = unicodePattern(uR"(DEVELOPMENT_TEAM\s*=\s*([A-Z0-9]{10})\s*;)"_s);
    // An empty or quoted value does not fit the pattern, so the search passes over it to a later
    // assignment of ten bare characters.
    const QRegularExpressionMatch match = assignment.match(*text);
    return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
}

// The valid code-signing identities, one per line; empty when the tool is missing, fails to
// start or does not answer within the limit.
QCoro::Task<QString> runSecurityIdentities(std::chrono::milliseconds limit)
{
    const std::optional<QString> security = ToolPaths::find(Tool::Security);
    if (!security)
        co_return QString();
    // Error output is dropped so that the tool's complaints cannot mix with the identity lines
    // searched later.
    ProcessSpec spec{.program = *security,
                     .arguments = {u"find-identity"_s, u"-v"_s, u"-p"_s, u"codesigning"_s},
                     .workingDirectory = QDir::currentPath(),
                     .environment = QProcessEnvironment::systemEnvironment(),
                     .discardErrorOutput = true};
    const CapturedRun listing = co_await ProcessCapture::run(std::move(spec), limit);
    if (!listing.started || listing.timedOut)
        co_return QString();
    co_return listing.lines.join(u'\n');
}

// Each identity's name ends with its identifier in parentheses. A release identity wins at
// once; among development identities the last one wins.
std::optional<QString> teamFromCodeSignIdentities(const QString &listing)
{
    std::optional<QString> development;
    const QStringList lines = listing.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // The last pair of parentheses counts, since a name may hold others. In "x (AB12CD34EF)"
        // open is 2 and close is 13, so the slice starts at 3 and takes 10 characters. A line with
        // only a list number such as "1)" has no opening one and is skipped.
        const qsizetype open = line.lastIndexOf(u'(');
        const qsizetype close = line.lastIndexOf(u')');
        if (open < 0 || close < 0 || open > close)
            continue;
        const QString candidate = line.sliced(open + 1, close - open - 1);
        if (!isValidTeamId(candidate))
            continue;
        const QString lower = line.toLower();
        if (lower.contains("apple distribution"_L1) || lower.contains("developer id application"_L1))
            return candidate;
        if (lower.contains("apple development"_L1))
            development = candidate;
    }
    return development;
}

// Matches case-sensitively and needs no identifier in parentheses, so it can succeed on a listing
// in which the search above found no team.
bool hasTovrinDevelopmentCert(const QString &listing)
{
    return listing.contains("Apple Development: Tovrin"_L1) || listing.contains("Apple Distribution: Tovrin"_L1)
           || listing.contains("Developer ID Application: Tovrin"_L1);
}

} // namespace

QCoro::Task<std::optional<QString>> resolve(std::optional<QString> projectRoot, LineHandler onLine,
                                            std::chrono::milliseconds identityLimit)
{
    const QString saved = QSettings().value(kRememberedTeamKey).toString();
    // An unset or malformed setting fails this test and falls through to the other sources. A
    // valid one wins even when the project names a different team.
    if (isValidTeamId(saved)) {
        sendLine(onLine, u"[qel] Using saved Development Team: "_s + saved);
        co_return saved;
    }
    if (projectRoot) {
        if (const std::optional<QString> team = teamFromPbxproj(*projectRoot)) {
            remember(*team);
            sendLine(onLine, u"[qel] Development Team from Xcode project: "_s + *team);
            co_return team;
        }
    }
    // One listing serves both the certificate search and the fallback.
    const QString listing = co_await runSecurityIdentities(identityLimit);
    if (const std::optional<QString> team = teamFromCodeSignIdentities(listing)) {
        remember(*team);
        sendLine(onLine, u"[qel] Development Team from Apple certificates: "_s + *team);
        co_return team;
    }
    if (hasTovrinDevelopmentCert(listing)) {
        remember(kFallbackTeam);
        sendLine(onLine, u"[qel] Development Team: "_s + kFallbackTeam + u" (Tovrin)"_s);
        co_return kFallbackTeam;
    }
    sendLine(onLine, u"[qel] No Apple Development Team found — open Xcode → Settings → Accounts and sign in"_s);
    co_return std::nullopt;
}

void remember(const QString &team)
{
    if (isValidTeamId(team))
        QSettings().setValue(kRememberedTeamKey, team);
}

bool isValidTeamId(const QString &candidate)
{
    // The anchors demand exactly ten characters: nine, eleven or a lower-case letter fail.
    static const QRegularExpression teamId(u"^[A-Z0-9]{10}$"_s);
    return teamId.match(candidate.trimmed()).hasMatch();
}

} // namespace qel::AppleSigningTeam
