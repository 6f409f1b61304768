#pragma once

#include <QRegularExpression>
#include <QString>

namespace qel {

// A pattern whose "\d", "\w", "\s" and "\b" take their Unicode meaning, as ICU matches them.
// Compiled at once, so that threads sharing a static pattern never compile it lazily together.
inline QRegularExpression unicodePattern(const QString &pattern, QRegularExpression::PatternOptions extra = {})
{
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
    expression.optimize();
    return expression;
}

} // namespace qel
