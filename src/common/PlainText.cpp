#include "common/PlainText.h"

#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace qel::PlainText {

QString toolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Escaped and wrapped as rich text, so the tooltip shows "<b>" as typed instead of bold.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QString actionText(const QString &text)
{
    QString shown = text;
    return shown.replace(u'&', u"&&"_s);
}

} // namespace qel::PlainText
