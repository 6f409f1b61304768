#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <optional>

// Tolerant readers for service JSON: a key of the wrong type counts as missing.
namespace qel::JsonRead {

// The document of a JSON text. Qt's own reader drops a byte-order mark that opens a string (a
// file's first character), where this one keeps it.
QJsonDocument document(QByteArray json, QJsonParseError *error = nullptr);

std::optional<QString> string(const QJsonObject &object, QLatin1StringView key);
QString string(const QJsonObject &object, QLatin1StringView key, const QString &fallback);
// The first key holding a text, in the order given.
std::optional<QString> firstString(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys);
// A text that holds something: for a value that names or identifies (an id, a path, a name), the
// empty text says no more than a missing key.
std::optional<QString> text(const QJsonObject &object, QLatin1StringView key);
QString text(const QJsonObject &object, QLatin1StringView key, const QString &fallback);
// The first key holding a text that holds something, in the order given.
std::optional<QString> firstText(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys);

std::optional<bool> boolean(const QJsonObject &object, QLatin1StringView key);
// A boolean, or the number 1 or 0 that some replies send in its place.
std::optional<bool> flag(const QJsonObject &object, QLatin1StringView key);
// A JSON number with an integral value that a 64-bit integer holds exactly; booleans, fractions
// and numbers past 2^53 (1e19, 1e300) do not count.
std::optional<qint64> integer(const QJsonValue &value);
std::optional<qint64> integer(const QJsonObject &object, QLatin1StringView key);
std::optional<QJsonObject> object(const QJsonObject &object, QLatin1StringView key);

// A list whose every element is an object (resp. a text); one element of another type, or a
// value that is no list, makes the whole list missing.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value);
std::optional<QStringList> stringList(const QJsonValue &value);
// The object elements of a list, in order; elements of another type are skipped. Missing when the
// value is no list.
std::optional<QList<QJsonObject>> objectElements(const QJsonValue &value);
// The text elements of a list, in order; the same rule.
std::optional<QStringList> stringElements(const QJsonValue &value);

} // namespace qel::JsonRead
