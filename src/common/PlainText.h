#pragma once

#include <QString>

// Text that came from the service, the AI, a log or a file, made safe for the places Qt would
// otherwise read as markup: tooltips (rich text when they look like HTML) and the texts of
// buttons, menu entries and actions ("&" marks a shortcut). Labels take it through
// Qt::PlainText (see ThemedLabel).
namespace qel::PlainText {

// A tooltip that shows the text exactly, line breaks and spaces included; empty for empty text.
QString toolTip(const QString &text);
// A button, menu or action text that shows every "&" instead of taking it as a shortcut mark.
QString actionText(const QString &text);

} // namespace qel::PlainText
