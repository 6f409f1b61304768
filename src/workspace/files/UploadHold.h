#pragma once

#include <QPointer>

#include <QCoro/QCoroTask>

namespace qel {

class FilesStore;

// While a hold lives, the store's backups that may wait (saves, autosaves, reloads) wait; when
// the last hold ends, one backup sends what they would have, so that the files of one chat reply
// go out together. backupToCloud and the backups of loads and heals never wait.
class UploadHold final
{
    Q_DISABLE_COPY_MOVE(UploadHold)

public:
    explicit UploadHold(FilesStore &store);
    ~UploadHold();

    // Ends the hold before the object goes; when it was the last, the backup that waited goes out
    // and is awaited. A second call does nothing.
    QCoro::Task<> end();

private:
    QPointer<FilesStore> m_store;
};

} // namespace qel
