/*
 * Follows a development server's start-up output line by line and picks the address to open. Each
 * line goes through read, which tracks whether a Next.js banner is still open, keeps the addresses
 * and inspector ports it finds, and sets the ready and failed flags, which no later line clears.
 * addressOn then goes through the kept addresses in the order byPreference gives and checks them
 * against the ports found listening.
 */
#include "workspace/runners/DevServerBanner.h"

#include "common/UnicodePattern.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

std::optional<quint16> portOf(const QString &address)
{
    const QUrl url(address);
    const int port = url.port(url.scheme() == "https"_L1 ? 443 : 80);
    return port > 0 && port <= 0xffff ? std::optional<quint16>(quint16(port)) : std::nullopt;
}

} // namespace

std::optional<DevServerBanner::Given> DevServerBanner::givenIn(const QString &line)
{
    // "- Local:" (Next.js), "➜  Local:" (Vite), and Next.js 12's "ready - started server on …, url: …".
    static const QRegularExpression local =
        unicodePattern(uR"(^\W*Local:\s+(https?://[^\s/]+))"_s, QRegularExpression::CaseInsensitiveOption);
    // Tells only the form of a line that the first pattern has already matched: the hyphen marks
    // Next.js, while Vite's arrow leaves nextJs false.
    static const QRegularExpression nextLocal = unicodePattern(uR"(^\s*-\s+Local:)"_s);
    static const QRegularExpression started =
        unicodePattern(uR"(^\W*ready\W+started server on (?:\S+,\s+url:\s+)?(https?://[^\s/]+))"_s,
                       QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = local.match(line); match.hasMatch())
        return Given{match.captured(1), nextLocal.match(line).hasMatch(), false};
    // Next.js 12's banner is this one line.
    if (const QRegularExpressionMatch match = started.match(line); match.hasMatch())
        return Given{match.captured(1), true, true};
    return std::nullopt;
}

bool DevServerBanner::headsNextBanner(const QString &line)
{
    static const QRegularExpression heading = unicodePattern(uR"(^\s*▲\s+Next\.js\s+\d)"_s);
    return heading.match(line).hasMatch();
}

bool DevServerBanner::continuesNextBanner(const QString &line)
{
    // "- Local:", "- Network:", "- Environments: .env", "- Experiments (use with caution):", and
    // the empty line that ends it.
    static const QRegularExpression item = unicodePattern(uR"(^\s*-\s+\w[^:]*:)"_s);
    return item.match(line).hasMatch();
}

bool DevServerBanner::saysReady(const QString &line)
{
    // "✓ Ready in 1.2s" (Next.js 13.4 on), "ready - started server on …" (before), "VITE v5.0.0
    // ready in 300 ms".
    static const QRegularExpression ready =
        unicodePattern(uR"(^\W*(?:ready in \d|ready\W+started server on |VITE v\S+\s+ready in \d))"_s,
                       QRegularExpression::CaseInsensitiveOption);
    return ready.match(line).hasMatch();
}

void DevServerBanner::read(const QString &line)
{
    // Worked out before the member changes, because the address line below needs to know whether
    // the banner was open when this line came. A line that is neither a heading nor a banner item
    // closes it.
    const bool inNextBanner = m_inNextBanner && continuesNextBanner(line);
    m_inNextBanner = headsNextBanner(line) || inNextBanner;
    if (std::optional<Given> given = givenIn(line)) {
        // The banner gives one address: a second "- Local:" line is another program's.
        given->inNextBanner = given->inNextBanner || (inNextBanner && given->nextJs);
        m_inNextBanner = m_inNextBanner && !given->nextJs;
        // At the limit the oldest address makes room, so the seventeenth pushes out the first and
        // the newest ones stay.
        if (m_addresses.size() == kKeptAddresses)
            m_addresses.removeFirst();
        m_addresses.append(std::move(*given));
    }
    static const QRegularExpression inspector = unicodePattern(uR"(^\s*Debugger listening on wss?://\S+:(\d+)/)"_s);
    if (const QRegularExpressionMatch match = inspector.match(line); match.hasMatch()) {
        // toUInt gives 0 for a number too large for it, so the range test below drops that case
        // along with port 0.
        const uint port = match.capturedView(1).toUInt();
        if (port > 0 && port <= 0xffff)
            m_inspectorPorts.insert(quint16(port));
    }
    m_ready = m_ready || saysReady(line);
    const QString lowered = line.toLower();
    if (lowered.contains(u"missing script") || lowered.contains(u"enoent") || lowered.contains(u"failed to start"))
        m_failed = true;
}

QList<DevServerBanner::Given> DevServerBanner::byPreference() const
{
    QList<Given> ordered;
    // Two passes over the list from its end: with 3000 (Next.js), 5173 (Vite) and 3001 (Next.js)
    // read in that order, the result is 3001, 3000, 5173.
    for (const bool nextJs : {true, false}) {
        for (auto given = m_addresses.crbegin(); given != m_addresses.crend(); ++given) {
            if (given->nextJs == nextJs)
                ordered.append(*given);
        }
    }
    return ordered;
}

std::optional<QString> DevServerBanner::addressOn(const QSet<quint16> &listening) const
{
    for (const Given &given : byPreference()) {
        // Without the ports, a line in Next.js's form may still be another program's.
        if (listening.isEmpty()) {
            if (given.inNextBanner)
                return given.address;
            continue;
        }
        // With 3001, 3000 and 5173 in preference order and only 3000 and 5173 listening, 3001 is
        // passed over and 3000 is the answer.
        if (const std::optional<quint16> port = portOf(given.address); port && listening.contains(*port))
            return given.address;
    }
    return std::nullopt;
}

} // namespace qel
