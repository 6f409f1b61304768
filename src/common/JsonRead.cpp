/*
 * Reads typed values out of parsed JSON without converting between types: a missing key or a value
 * of another type comes back as an empty optional or the caller's fallback. The readers by key
 * rest on QJsonObject::value, which gives an undefined value for a missing key, so one type check
 * covers both cases. Text has two strengths, one that accepts an empty string and one that counts
 * it as absent, and the lookups over several keys share one loop. Arrays are read either strictly,
 * where one wrong element refuses the whole list, or leniently, where it is skipped.
 */
#include "common/JsonRead.h"

#include <cmath>

namespace qel::JsonRead {
namespace {

using TextReader = std::optional<QString> (*)(const QJsonObject &, QLatin1StringView);

// Keys are tried in the order given, and one that is missing or holds another type does not end
// the search. The reader decides on empty strings: for {"a": "", "b": "x"} and the keys a, b,
// string yields "" while text yields "x".
std::optional<QString> firstOf(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys,
                               TextReader read)
{
    for (const QLatin1StringView key : keys) {
        if (auto value = read(object, key))
            return value;
    }
    return std::nullopt;
}

// A string's opening quote and a byte-order mark, raw in UTF-8 and as a JSON escape.
constexpr QByteArrayView kMarkedStringStart = "\"\xEF\xBB\xBF";
constexpr QByteArrayView kEscapedMarkedStringStart = "\"\\ufeff";

} // namespace

// Decoding UTF-8 can drop a mark that leads the text, so it is escaped to stay part of the string.
// Each replacement turns 4 bytes into 7, so an offset in error counts in the rewritten text.
QJsonDocument document(QByteArray json, QJsonParseError *error)
{
    // The escape means the same character wherever the pair stands: after an opening quote, an
    // escaped quote inside a string, or outside any string, where neither form is valid.
    if (json.contains(kMarkedStringStart))
        json.replace(kMarkedStringStart, kEscapedMarkedStringStart);
    return QJsonDocument::fromJson(json, error);
}

std::optional<QString> string(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QString string(const QJsonObject &object, QLatin1StringView key, const QString &fallback)
{
    // A present but empty string is kept; the fallback does not replace it.
    return string(object, key).value_or(fallback);
}

std::optional<QString> firstString(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    // The parameter type of firstOf picks the overload without a fallback.
    return firstOf(object, keys, string);
}

std::optional<QString> text(const QJsonObject &object, QLatin1StringView key)
{
    std::optional<QString> value = string(object, key);
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

QString text(const QJsonObject &object, QLatin1StringView key, const QString &fallback)
{
    return text(object, key).value_or(fallback);
}

std::optional<QString> firstText(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    return firstOf(object, keys, text);
}

std::optional<bool> boolean(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<bool> flag(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isBool())
        return value.toBool();
    // Only exactly 1 and 0 pass as numbers; 2 or the string "1" gives no value.
    if (value.isDouble() && (value.toDouble() == 1.0 || value.toDouble() == 0.0))
        return value.toDouble() == 1.0;
    return std::nullopt;
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The limit is 2^53, up to which a double holds whole numbers exactly. Checking before the
    // cast matters, as casting a double outside the range of qint64 is undefined. 3.0 gives 3, 3.5
    // nothing.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.007199254740992e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<qint64> integer(const QJsonObject &object, QLatin1StringView key)
{
    return integer(object.value(key));
}

std::optional<QJsonObject> object(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

// An empty array gives an empty list, which differs from no value. [{}, 1] is refused here, while
// objectElements returns its one object.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QList<QJsonObject> objects;
    objects.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

std::optional<QList<QJsonObject>> objectElements(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isObject())
            objects.append(element.toObject());
    }
    return objects;
}

// Skipped elements close the gap, so positions in the result need not match the array: ["a", 1,
// "b"] gives a, b.
std::optional<QStringList> stringElements(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isString())
            texts.append(element.toString());
    }
    return texts;
}

// A returned list has the array's length and order, since one element that is no string refuses it
// all.
std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QStringList texts;
    texts.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isString())
            return std::nullopt;
        texts.append(element.toString());
    }
    return texts;
}

} // namespace qel::JsonRead
