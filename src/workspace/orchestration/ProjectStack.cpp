#include "workspace/orchestration/ProjectStack.h"

#include "workspace/files/FilesStore.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/orchestration/ToolbarRules.h"
#include "workspace/repair/FrameworkDetection.h"

#include <QCoro/QCoroFuture>

namespace qel {

ProjectStack::ProjectStack(FilesStore &files, QString projectFramework, QObject *parent)
    : QObject(parent), m_files(files), m_label(std::move(projectFramework)), m_framework(m_label)
{
    // The tree changes with the list of paths, once per burst of files; an edit leaves it. Queued:
    // the store hands its writes to the disk right after, and the look waits behind them.
    connect(&files, &FilesStore::treeChanged, this, &ProjectStack::lookAgain, Qt::QueuedConnection);
    lookAgain();
}

std::optional<FrameworkKind> ProjectStack::kind() const
{
    return FrameworkDetection::kindNamedBy(m_framework);
}

QCoro::Task<> ProjectStack::lookAgain()
{
    const RequestGuard guard(this, m_look);
    struct Found {
        QString framework;
        QList<FrameworkKind> trees;
        bool web = false;
    };
    QFuture<Found> lookup = m_files.mirror().onDisk([label = m_label](const WorkingCopy &copy) {
        const QList<FrameworkKind> onDisk = FrameworkDetection::detectAll(copy);
        const QList<FrameworkKind> trees = onDisk.isEmpty() ? FrameworkDetection::detectAll(copy, label) : onDisk;
        const auto detectOne = [&copy, &label] { return FrameworkDetection::detect(copy, label); };
        // The label itself, not a kind it may suggest, while the disk shows no stack.
        return Found{.framework = onDisk.isEmpty() ? label : rawValue(detectOne()),
                     .trees = trees,
                     .web = ToolbarRules::isWebFramework(trees, detectOne)};
    });
    const Found found = co_await lookup;
    if (!guard.isCurrent())
        co_return;
    if (found.framework == m_framework && found.trees == m_trees && found.web == m_web)
        co_return;
    m_framework = found.framework;
    m_trees = found.trees;
    m_web = found.web;
    Q_EMIT changed();
}

} // namespace qel
