/*
 * Creates a project's pool on first request; its single thread makes the jobs run one after
 * another.
 */
#include "workspace/files/DiskQueues.h"

#include <QThreadPool>

namespace qel {

QThreadPool *DiskQueues::forProject(const QString &projectId)
{
    std::shared_ptr<QThreadPool> &queue = m_queues[projectId];
    if (!queue) {
        queue = std::make_shared<QThreadPool>();
        queue->setMaxThreadCount(1);
    }
    return queue.get();
}

} // namespace qel
