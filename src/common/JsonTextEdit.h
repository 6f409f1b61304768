#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <optional>

// Edits the members of a JSON object in the document's own text, so that all it does not edit
// keeps its bytes: the order of the keys, the indentation, the spacing and the line ends. A file
// a person or another tool wrote reads as before but for the members changed. Pure functions over
// UTF-8 text.
namespace qel::JsonTextEdit {

struct Edit {
    // The keys from the document's object down to the member: {"scripts", "dev"}.
    QStringList path;
    // The member's new value (set in place, or added as its object's last member with its
    // siblings' indentation); none removes the member.
    std::optional<QJsonValue> value;
};

// The text after the edits, in order; none when the text is no JSON object, or when an edit's
// path passes a member that is missing or no object (an object whose member is set is made when
// it is the path's last but one key and missing). Removing a member that is missing changes
// nothing.
std::optional<QByteArray> apply(const QByteArray &json, const QList<Edit> &edits);

} // namespace qel::JsonTextEdit
