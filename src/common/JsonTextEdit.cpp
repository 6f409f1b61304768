/*
 * Scans a JSON text just far enough to know the byte offsets of an object's members, then splices
 * changes into the text at those offsets. Each edit walks from the outermost object down its path
 * to the object that holds the member, and that object's spans steer a replace, an insert or a
 * removal. Offsets go stale as soon as the text changes, so the walk starts afresh after every
 * splice. New members borrow their spacing from what the document already shows.
 */
#include "common/JsonTextEdit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qel::JsonTextEdit {

namespace {

// Byte offsets into the text, each end one past the last byte, with a key's quotes inside its
// range. In {"a": 1} the key spans 1 to 4 and the value 6 to 7.
struct MemberSpan {
    QString key = {};
    qsizetype keyStart = 0;
    qsizetype keyEnd = 0;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
};

struct ObjectSpan {
    qsizetype open = 0;  // at "{"
    qsizetype close = 0; // at "}"
    QList<MemberSpan> members = {};

    // The last member of that key, as a JSON reader takes it.
    const MemberSpan *find(const QString &key) const
    {
        // Searched from the back, so {"a":1,"a":2} yields the second member.
        for (auto member = members.crbegin(); member != members.crend(); ++member) {
            if (member->key == key)
                return &*member;
        }
        return nullptr;
    }
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(const QByteArray &text, qsizetype at)
{
    while (at < text.size() && isSpace(text.at(at)))
        ++at;
    return at;
}

// Where the string that opens at `at` ends (after its closing quote); -1 when it does not.
qsizetype stringEnd(const QByteArray &text, qsizetype at)
{
    // A backslash takes the next byte with it, so an escaped quote does not end the string. The
    // bytes of multi-byte UTF-8 characters are 0x80 or above and cannot pass for a quote or
    // backslash.
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        if (text.at(i) == '\\')
            ++i;
        else if (text.at(i) == '"')
            return i + 1;
    }
    return -1;
}

// Where the value that begins at `at` ends; -1 for a text that ends within it.
qsizetype valueEnd(const QByteArray &text, qsizetype at)
{
    if (at >= text.size())
        return -1;
    const char first = text.at(at);
    if (first == '"')
        return stringEnd(text, at);
    // A number or literal runs up to white space, a comma or a closing bracket; its spelling is
    // not checked. An empty run, as in {"a":,}, gives -1.
    if (first != '{' && first != '[') {
        qsizetype end = at;
        while (end < text.size() && !isSpace(text.at(end)) && text.at(end) != ',' && text.at(end) != '}'
               && text.at(end) != ']')
            ++end;
        return end > at ? end : -1;
    }
    // One counter serves both kinds of bracket: [{}] counts 1, 2, 1, 0 and ends after the last
    // one.
    int depth = 0;
    for (qsizetype i = at; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"') {
            // Strings are jumped over whole, so brackets inside them do not count. The loop's own
            // step then moves past the closing quote; an unterminated string gives -2 here.
            i = stringEnd(text, i) - 1;
            if (i < 0)
                return -1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return -1;
}

// The brackets make the lone string a document that Qt parses. Decoding lets a key written with
// escapes equal the plain key it is looked up by.
QString decodedKey(const QByteArray &quoted)
{
    return QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString();
}

// Records one level only: nested values are passed over as whole spans, and objectAt calls this
// again to go deeper.
std::optional<ObjectSpan> readObject(const QByteArray &text, qsizetype open)
{
    if (open >= text.size() || text.at(open) != '{')
        return std::nullopt;
    ObjectSpan object{.open = open};
    qsizetype at = skipSpace(text, open + 1);
    if (at < text.size() && text.at(at) == '}') {
        object.close = at;
        return object;
    }
    while (at < text.size()) {
        MemberSpan member{.keyStart = at};
        if (text.at(at) != '"' || (member.keyEnd = stringEnd(text, at)) < 0)
            return std::nullopt;
        member.key = decodedKey(text.sliced(at, member.keyEnd - at));
        at = skipSpace(text, member.keyEnd);
        if (at >= text.size() || text.at(at) != ':')
            return std::nullopt;
        member.valueStart = skipSpace(text, at + 1);
        if ((member.valueEnd = valueEnd(text, member.valueStart)) < 0)
            return std::nullopt;
        object.members.append(member);
        at = skipSpace(text, member.valueEnd);
        if (at < text.size() && text.at(at) == '}') {
            object.close = at;
            return object;
        }
        if (at >= text.size() || text.at(at) != ',')
            return std::nullopt;
        // A member must follow the comma: in {"a":1,} the next round meets a brace where a quote
        // is due and returns nothing.
        at = skipSpace(text, at + 1);
    }
    return std::nullopt;
}

// The object the keys lead to from the document's own.
std::optional<ObjectSpan> objectAt(const QByteArray &text, const QStringList &keys)
{
    // A byte-order mark may open the file.
    qsizetype start = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    std::optional<ObjectSpan> object = readObject(text, skipSpace(text, start));
    for (const QString &key : keys) {
        // Empty when the previous key's value was no object; with keys still left, the walk ends
        // here.
        const MemberSpan *member = object ? object->find(key) : nullptr;
        if (!member)
            return std::nullopt;
        object = readObject(text, member->valueStart);
    }
    return object;
}

// The array lets a bare text or number be serialized too; cutting off its brackets turns [5] into
// 5.
QByteArray serialized(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.sliced(1, array.size() - 2);
}

// The white space that begins the line holding `at`.
QByteArray lineIndent(const QByteArray &text, qsizetype at)
{
    const qsizetype lineStart = text.lastIndexOf('\n', at) + 1;
    qsizetype end = lineStart;
    while (end < at && (text.at(end) == ' ' || text.at(end) == '\t'))
        ++end;
    return text.sliced(lineStart, end - lineStart);
}

// What the document puts between a key and its value (": " unless it shows otherwise).
QByteArray colonOf(const QByteArray &text, const ObjectSpan &object)
{
    // An object without members shows no spacing of its own, so the outermost object's first
    // member stands in.
    const std::optional<ObjectSpan> top = objectAt(text, {});
    for (const ObjectSpan *span : {&object, top ? &*top : nullptr}) {
        if (span && !span->members.isEmpty()) {
            const MemberSpan &first = span->members.first();
            return text.sliced(first.keyEnd, first.valueStart - first.keyEnd);
        }
    }
    return ": "_ba;
}

// One level of the document's indentation, from its own first member ("  " unless it shows one).
QByteArray indentUnit(const QByteArray &text)
{
    const std::optional<ObjectSpan> top = objectAt(text, {});
    if (top && !top->members.isEmpty()) {
        const QByteArray outer = lineIndent(text, top->open);
        const QByteArray inner = lineIndent(text, top->members.first().keyStart);
        // On a single line both indents are the same, which leaves the default.
        if (inner.size() > outer.size() && inner.startsWith(outer))
            return inner.sliced(outer.size());
    }
    return "  "_ba;
}

// The spans must come from the text as it is now. All pieces are cut from it before the one change
// at the end of each branch.
void setMember(QByteArray &text, const ObjectSpan &object, const QString &key, const QJsonValue &value)
{
    const QByteArray bytes = serialized(value);
    if (const MemberSpan *member = object.find(key)) {
        text.replace(member->valueStart, member->valueEnd - member->valueStart, bytes);
        return;
    }
    const QByteArray entry = serialized(key) + colonOf(text, object) + bytes;
    const QList<MemberSpan> &members = object.members;
    if (!members.isEmpty()) {
        // The same separator as the members before: its comma, line end and indentation.
        const qsizetype n = members.size();
        const QByteArray opening = text.sliced(object.open + 1, members[0].keyStart - object.open - 1);
        // With two or more members, the bytes between the last two are copied. With one, a comma
        // and whatever follows the opening brace serve: a line break and two spaces there put the
        // new member on its own line, while {"a":1} gets a comma and a space.
        const QByteArray separator =
            n >= 2 ? text.sliced(members[n - 2].valueEnd, members[n - 1].keyStart - members[n - 2].valueEnd)
                   : ',' + (opening.isEmpty() ? " "_ba : opening);
        text.insert(members.last().valueEnd, separator + entry);
        return;
    }
    const bool multiline = text.indexOf('\n') >= 0;
    if (!multiline) {
        text.replace(object.open + 1, object.close - object.open - 1, entry);
        return;
    }
    const QByteArray lineEnd = text.contains("\r\n") ? "\r\n"_ba : "\n"_ba;
    const QByteArray outer = lineIndent(text, object.open);
    // The closing brace goes on a line of its own, indented like the line that holds the opening
    // one.
    const QByteArray inner = lineEnd + outer + indentUnit(text) + entry + lineEnd + outer;
    text.replace(object.open + 1, object.close - object.open - 1, inner);
}

void removeMember(QByteArray &text, const ObjectSpan &object, const QString &key)
{
    const QList<MemberSpan> &members = object.members;
    for (qsizetype k = members.size() - 1; k >= 0; --k) {
        if (members[k].key != key)
            continue;
        // The comma goes with the member: a later member takes the one before it, the first takes
        // the one after it, so {"a":1, "b":2} becomes {"a":1} or {"b":2}.
        if (members.size() == 1)
            text.remove(object.open + 1, object.close - object.open - 1);
        else if (k > 0)
            text.remove(members[k - 1].valueEnd, members[k].valueEnd - members[k - 1].valueEnd);
        else
            text.remove(members[0].keyStart, members[1].keyStart - members[0].keyStart);
        return;
    }
}

} // namespace

std::optional<QByteArray> apply(const QByteArray &json, const QList<Edit> &edits)
{
    QByteArray text = json;
    if (!objectAt(text, {}))
        return std::nullopt;
    for (const Edit &edit : edits) {
        if (edit.path.isEmpty())
            return std::nullopt;
        const QStringList parents = edit.path.first(edit.path.size() - 1);
        // Read again for each edit, since the one before may have shifted every offset.
        std::optional<ObjectSpan> object = objectAt(text, parents);
        if (!object && edit.value && !parents.isEmpty()) {
            // The member's own object is made first, empty, in its parent.
            const std::optional<ObjectSpan> grand = objectAt(text, parents.first(parents.size() - 1));
            // A member that exists but is no object is not overwritten; the whole call fails
            // instead.
            if (!grand || grand->find(parents.last()))
                return std::nullopt;
            setMember(text, *grand, parents.last(), QJsonObject());
            object = objectAt(text, parents);
        }
        if (!object) {
            // Failing drops the earlier edits too, as they were made on a copy. A removal with no
            // object to remove from is merely skipped.
            if (edit.value)
                return std::nullopt;
            continue;
        }
        if (edit.value)
            setMember(text, *object, edit.path.last(), *edit.value);
        else
            removeMember(text, *object, edit.path.last());
    }
    return text;
}

} // namespace qel::JsonTextEdit
