#include "workspace/repair/BuildLocation.h"

#include "common/UnicodePattern.h"

using namespace Qt::StringLiterals;

namespace qel::BuildLocation {

namespace {

const QString kPath =
    uR"(([A-Za-z0-9_./\-]+\.(?:dart|tsx?|jsx?|swift|kt|java|ya?ml|json|py|rs|go|php|vue|css|scss|pbxproj)))"_s;

std::optional<qint64> lineNumber(const QRegularExpressionMatch &match)
{
    if (!match.hasCaptured(2))
        return std::nullopt;
    bool fits = false;
    const qint64 number = match.capturedView(2).toLongLong(&fits);
    return fits ? std::optional(number) : std::nullopt;
}

} // namespace

const QRegularExpression &fileReference()
{
    static const QRegularExpression expression = unicodePattern(kPath + uR"(:(\d+)(?::(\d+))?)"_s);
    return expression;
}

std::optional<Location> in(const QString &line)
{
    const QRegularExpressionMatch match = fileReference().match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return Location{match.captured(1), lineNumber(match)};
}

std::optional<Location> bare(const QString &line)
{
    static const QRegularExpression alone = unicodePattern(u"^"_s + kPath + uR"((?::(\d+)(?::\d+)?)?$)"_s);
    const QRegularExpressionMatch match = alone.match(line.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return Location{match.captured(1), lineNumber(match)};
}

std::optional<Location> above(const QString &message, const QStringList &logs)
{
    for (qsizetype i = logs.size() - 1; i > 0; --i) {
        if (logs.at(i).trimmed().startsWith(message))
            return bare(logs.at(i - 1));
    }
    return std::nullopt;
}

} // namespace qel::BuildLocation
