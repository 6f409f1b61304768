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

// The engine matches nothing at all in text with an unpaired surrogate; a replacement character
// in its place is matched alike and keeps every offset.
inline QString matchableText(const QString &text)
{
    if (QStringView(text).isValidUtf16())
        return text;
    QString repaired = text;
    for (qsizetype i = 0; i < repaired.size(); ++i) {
        const QChar unit = repaired.at(i);
        if (unit.isHighSurrogate() && i + 1 < repaired.size() && repaired.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            repaired[i] = QChar::ReplacementCharacter;
    }
    return repaired;
}

} // namespace qel
