#include "workspace/runners/DevServerBanner.h"

#include "common/UnicodePattern.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qel {

std::optional<QString> DevServerBanner::addressIn(const QString &line)
{
    // "- Local:" (Next.js), "➜  Local:" (Vite), and Next.js 12's "ready - started server on …, url: …".
    static const QRegularExpression local =
        unicodePattern(uR"(^\W*Local:\s+(https?://[^\s/]+))"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression started =
        unicodePattern(uR"(^\W*ready\W+started server on (?:\S+,\s+url:\s+)?(https?://[^\s/]+))"_s,
                       QRegularExpression::CaseInsensitiveOption);
    for (const QRegularExpression *pattern : {&local, &started}) {
        if (const QRegularExpressionMatch match = pattern->match(line); match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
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
    if (!m_address)
        m_address = addressIn(line);
    m_ready = m_ready || saysReady(line);
    const QString lowered = line.toLower();
    if (lowered.contains(u"missing script") || lowered.contains(u"enoent") || lowered.contains(u"failed to start"))
        m_failed = true;
}

} // namespace qel
