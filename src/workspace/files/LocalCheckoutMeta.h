#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qel {

// How a working copy came about.
enum class LocalCheckoutOrigin { MacCreated, CloudImport };

QString checkoutOriginText(LocalCheckoutOrigin origin);
std::optional<LocalCheckoutOrigin> checkoutOriginFromText(const QString &text);

// The checkout record ".qel/checkout.json". Time stamps are ISO 8601 texts in UTC.
struct LocalCheckoutMeta {
    LocalCheckoutOrigin origin = LocalCheckoutOrigin::CloudImport;
    QString downloadedAt;
    std::optional<QString> lastBackupAt;

    // Compact JSON; "lastBackupAt" is left out when absent, never written as null.
    QByteArray toJson() const;
    // Absent unless "origin" is a known text and "downloadedAt" a text; "lastBackupAt" may be
    // missing or null, but when present it must be a text. A time a year or more ahead of the
    // clock makes the record absent too.
    static std::optional<LocalCheckoutMeta> fromJson(const QByteArray &json);

    static QString timeStampNow();

    // The record file at that path; absent when it is missing, unreadable or does not decode.
    static std::optional<LocalCheckoutMeta> read(const QString &recordPath);
    // Written whole and atomically (see QelRecordFile), the working copy's folder made first.
    // Failures are dropped: the record is a hint, and an atomic write leaves the old one intact.
    void write(const QString &recordPath) const;
    // Stamps the time of a backup into the record at that path (made with the fallback origin
    // and "downloadedAt" now when there is none) and answers the record's origin.
    static LocalCheckoutOrigin stampBackup(const QString &recordPath, LocalCheckoutOrigin fallbackOrigin);

    friend bool operator==(const LocalCheckoutMeta &, const LocalCheckoutMeta &) = default;
};

} // namespace qel
