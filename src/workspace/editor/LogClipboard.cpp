/*
 * Clears the clipboard, then hands it a new QMimeData with the text; setMimeData takes ownership,
 * so nothing here deletes it.
 */
#include "workspace/editor/LogClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace qel::LogClipboard {

void copy(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto *data = new QMimeData;
    data->setText(text);
    clipboard->setMimeData(data);
}

} // namespace qel::LogClipboard
