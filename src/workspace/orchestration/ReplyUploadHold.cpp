#include "workspace/orchestration/ReplyUploadHold.h"

#include "workspace/files/FilesStore.h"
#include "workspace/files/UploadHold.h"

namespace qel {

ReplyUploadHold::ReplyUploadHold(FilesStore &files) : m_files(&files) {}

ReplyUploadHold::~ReplyUploadHold() = default;

void ReplyUploadHold::fileLanding()
{
    if (!m_hold && !m_ended && m_files)
        m_hold = std::make_unique<UploadHold>(*m_files);
}

QCoro::Task<> ReplyUploadHold::end()
{
    m_ended = true;
    // Taken first: whatever runs while the backup goes out finds the hold ended.
    const std::unique_ptr<UploadHold> hold = std::move(m_hold);
    if (hold)
        co_await hold->end();
}

} // namespace qel
