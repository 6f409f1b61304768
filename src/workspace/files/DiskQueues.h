#pragma once

#include <QHash>
#include <QString>

#include <memory>

class QThreadPool;

namespace qel {

// The one disk queue of each project for the whole application: the reads and writes of its
// working copy run there one at a time, in the order given, whichever window gave them. A closing
// window leaves what it queued to run here and goes at once; a window of the project opened
// meanwhile queues behind it. Only the application's end waits for what is still queued. Main
// thread only.
class DiskQueues final
{
    Q_DISABLE_COPY_MOVE(DiskQueues)

public:
    DiskQueues() = default;

    QThreadPool *forProject(const QString &projectId);

private:
    // An idle queue keeps no thread.
    QHash<QString, std::shared_ptr<QThreadPool>> m_queues;
};

} // namespace qel
