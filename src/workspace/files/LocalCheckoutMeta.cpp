/*
 * Turns the checkout record into JSON and back, and keeps it in a file. Reading is strict: the
 * first thing that does not fit makes the whole record absent, so a caller cannot tell a missing
 * record from a malformed one. Stamping a backup relies on this: it reads, falls back to a new
 * record if nothing was accepted, sets the time and writes the whole record again.
 */
#include "workspace/files/LocalCheckoutMeta.h"

#include "workspace/files/QelRecordFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr qint64 kMaxRecordBytes = 64 * 1024;

// Later than this computer's clock allows, even one set back: no stamp of this program.
bool isFarAhead(const QString &stamp)
{
    const QDateTime time = QDateTime::fromString(stamp, Qt::ISODate);
    // Text that does not parse as a date passes as not ahead. With 366 days of room, a stamp made
    // today still counts after the clock is set back 300 days, but not after 400.
    return time.isValid() && time > QDateTime::currentDateTimeUtc().addDays(366);
}

} // namespace

QString checkoutOriginText(LocalCheckoutOrigin origin)
{
    switch (origin) {
    case LocalCheckoutOrigin::MacCreated:
        return u"mac_created"_s;
    case LocalCheckoutOrigin::CloudImport:
        return u"cloud_import"_s;
    }
    // A new origin needs a case above and a match in checkoutOriginFromText, or records carrying
    // it will not decode.
    Q_UNREACHABLE();
    return {};
}

std::optional<LocalCheckoutOrigin> checkoutOriginFromText(const QString &text)
{
    if (text == "mac_created"_L1)
        return LocalCheckoutOrigin::MacCreated;
    if (text == "cloud_import"_L1)
        return LocalCheckoutOrigin::CloudImport;
    return std::nullopt;
}

QByteArray LocalCheckoutMeta::toJson() const
{
    QJsonObject object{{"origin"_L1, checkoutOriginText(origin)}, {"downloadedAt"_L1, downloadedAt}};
    if (lastBackupAt)
        object.insert("lastBackupAt"_L1, *lastBackupAt);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<LocalCheckoutMeta> LocalCheckoutMeta::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue originValue = object.value("origin"_L1);
    const QJsonValue downloadedValue = object.value("downloadedAt"_L1);
    const QJsonValue backupValue = object.value("lastBackupAt"_L1);
    if (!originValue.isString() || !downloadedValue.isString())
        return std::nullopt;
    const std::optional<LocalCheckoutOrigin> origin = checkoutOriginFromText(originValue.toString());
    if (!origin)
        return std::nullopt;

    LocalCheckoutMeta meta{*origin, downloadedValue.toString(), std::nullopt};
    // A missing key reads as undefined and, like null, means no backup yet; a number or an object
    // rejects the record.
    if (backupValue.isString())
        meta.lastBackupAt = backupValue.toString();
    else if (!backupValue.isUndefined() && !backupValue.isNull())
        return std::nullopt;
    if (isFarAhead(meta.downloadedAt) || isFarAhead(meta.lastBackupAt.value_or(QString())))
        return std::nullopt;
    return meta;
}

QString LocalCheckoutMeta::timeStampNow()
{
    // Qt::ISODate drops the milliseconds: 12:00:05.900 is stored as 12:00:05.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

std::optional<LocalCheckoutMeta> LocalCheckoutMeta::read(const QString &recordPath)
{
    const auto bytes = QelRecordFile::read(recordPath, kMaxRecordBytes);
    if (!bytes)
        return std::nullopt;
    return fromJson(*bytes);
}

// For "root/.qel/checkout.json" the two path() steps give "root".
void LocalCheckoutMeta::write(const QString &recordPath) const
{
    // The record may come before any file of the working copy: its folder is made first.
    QDir().mkpath(QFileInfo(QFileInfo(recordPath).path()).path());
    QelRecordFile::write(recordPath, toJson());
}

LocalCheckoutOrigin LocalCheckoutMeta::stampBackup(const QString &recordPath, LocalCheckoutOrigin fallbackOrigin)
{
    // A record that exists but was rejected is replaced too, losing its origin and download time.
    LocalCheckoutMeta meta = read(recordPath).value_or(LocalCheckoutMeta{fallbackOrigin, timeStampNow(), std::nullopt});
    meta.lastBackupAt = timeStampNow();
    meta.write(recordPath);
    return meta.origin;
}

} // namespace qel
