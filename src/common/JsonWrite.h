#pragma once

#include <QByteArray>
#include <QByteArrayView>

// JSON written straight from UTF-8, for bodies too large to go through QJsonDocument, which
// holds every text as UTF-16 on the way.
namespace qel::JsonWrite {

// Appends the JSON string of valid UTF-8 text, escaped as QJsonDocument escapes it, except for a
// byte-order mark that opens the text: written as an escape, so that readers that drop it raw
// (Qt's own) keep it.
void appendString(QByteArray &json, QByteArrayView utf8);

} // namespace qel::JsonWrite
