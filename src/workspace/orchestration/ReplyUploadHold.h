#pragma once

#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>

namespace qel {

class FilesStore;
class UploadHold;

// The upload hold over the files of one chat reply, so that they go out as one backup: it begins
// when the first of them lands and ends once they are all in. It never covers what the reply asks
// for afterwards (a build, a repair), nor a request that brings no file: edits made meanwhile go
// out by their autosave.
class ReplyUploadHold final
{
    Q_DISABLE_COPY_MOVE(ReplyUploadHold)

public:
    explicit ReplyUploadHold(FilesStore &files);
    ~ReplyUploadHold();

    // A file of the reply is about to land: the hold begins, unless it has ended already.
    void fileLanding();
    // The reply's files are in: the hold ends, and the backup that waited for it goes out and is
    // awaited. Later calls do nothing.
    QCoro::Task<> end();

private:
    QPointer<FilesStore> m_files;
    std::unique_ptr<UploadHold> m_hold;
    bool m_ended = false;
};

} // namespace qel
