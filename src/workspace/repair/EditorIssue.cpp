/*
 * Builds issue values; two findings that differ only in their observation get the same id.
 */
#include "workspace/repair/EditorIssue.h"

#include "common/Text.h"

using namespace Qt::StringLiterals;

namespace qel {

EditorIssue EditorIssue::make(const QString &path, std::optional<qint64> line, const QString &message,
                              const QString &severity, const std::optional<QString> &observation)
{
    const QString id = path + u'|' + QString::number(line.value_or(0)) + u'|'
                       + Text::leftGraphemes(message, idMessageCharacters) + u'|' + severity;
    return {id, path, line, message, severity, observation.value_or(defaultObservation())};
}

QString EditorIssue::defaultObservation()
{
    return u"Static analysis flagged this location. Hover the red underline in the editor and use Smart Fix for a "
           "root-cause repair."_s;
}

} // namespace qel
