/*
 * Pairs each holdUploads with at most one releaseUploads, from end() or the destructor.
 */
#include "workspace/files/UploadHold.h"

#include "workspace/files/FilesStore.h"
#include "workspace/files/FilesSync.h"

namespace qel {

UploadHold::UploadHold(FilesStore &store) : m_store(&store)
{
    store.m_sync->holdUploads();
}

UploadHold::~UploadHold()
{
    if (m_store)
        m_store->m_sync->releaseUploads();
}

QCoro::Task<> UploadHold::end()
{
    FilesStore *store = m_store.get();
    // Cleared before the await, so that neither a second call nor the destructor releases again.
    m_store.clear();
    if (store)
        co_await store->m_sync->releaseUploads();
}

} // namespace qel
