#include "common/FileIO.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace qel::FileIO {

Expected<Done, QString> writeAtomically(const QString &path, const QByteArray &data,
                                        std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, file.errorString()));
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        return Unexpected(u"Cannot set permissions of %1: %2"_s.arg(path, file.errorString()));
    }
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, reason));
    }
    if (!file.commit())
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, file.errorString()));
    return Done{};
}

Expected<QByteArray, QString> readWhole(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    if (file.size() > maxBytes)
        return Unexpected(u"%1 is larger than %2 bytes"_s.arg(path).arg(maxBytes));
    // Read one byte past the limit: the size of a growing or special file can lie.
    QByteArray data = file.read(maxBytes + 1);
    if (data.size() > maxBytes)
        return Unexpected(u"%1 is larger than %2 bytes"_s.arg(path).arg(maxBytes));
    if (file.error() != QFileDevice::NoError)
        return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    return data;
}

Expected<FileTail, QString> readTail(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    FileTail tail;
    const qint64 size = file.size();
    if (size > maxBytes) {
        if (!file.seek(size - maxBytes))
            return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
        tail.cut = true;
    }
    // The size of a growing file can lie: never more than the bound.
    tail.bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    return tail;
}

} // namespace qel::FileIO
