/*
 * Builds classified build problems and formats them for display.
 */
#include "workspace/repair/FrameworkIssue.h"

#include "common/Text.h"

using namespace Qt::StringLiterals;

namespace qel {

FrameworkIssue FrameworkIssue::make(IssueCategory category, FrameworkKind framework, const QString &message,
                                    const std::optional<QString> &path, std::optional<qint64> line)
{
    // Cut from the full message, independently of the longer cut stored below, so changing the
    // stored limit leaves ids alone as long as it is the id limit that stays fixed.
    const QString id = rawValue(framework) + u'|' + rawValue(category) + u'|' + path.value_or(QString()) + u'|'
                       + QString::number(line.value_or(0)) + u'|' + Text::leftGraphemes(message, idMessageCharacters);
    return {id, category, framework, Text::leftGraphemes(message, maxMessageCharacters), path, line};
}

QString FrameworkIssue::display() const
{
    QString location;
    if (path) {
        location = *path;
        if (line)
            location += u':' + QString::number(*line);
        location += u" — "_s;
    }
    return u'[' + label(category) + "] "_L1 + location + message;
}

} // namespace qel
