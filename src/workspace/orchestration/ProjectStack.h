#pragma once

#include "common/RequestGuard.h"
#include "workspace/repair/FrameworkKind.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace qel {

class FilesStore;

// The stack the project's files are, as the window names it (its header, Output and Environment
// panel) and the toolbar's Run counts it: the files decide, not the project's label. Looked up on
// disk whenever the list of paths changes (a first prompt's files, a tool's new manifest), off the
// main thread and behind the working copy's pending writes; the latest look wins. Main thread only.
class ProjectStack final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProjectStack)

public:
    // projectFramework: the project's label, as the service names it ("flutter", "nextjs", "auto").
    ProjectStack(FilesStore &files, QString projectFramework, QObject *parent = nullptr);

    // The framework of the tree the files hold ("nextjs"; of several, the one the label picks), or
    // the label while nothing on disk shows a stack.
    const QString &framework() const { return m_framework; }
    // The kind framework() names, when it names one.
    std::optional<FrameworkKind> kind() const;
    // Every tree on disk, in their fixed order; with none, the kind the label suggests.
    const QList<FrameworkKind> &trees() const { return m_trees; }
    // A Run builds it as a web project: Next.js without Flutter beside it.
    bool isWeb() const { return m_web; }

    // Looks at the disk again.
    QCoro::Task<> lookAgain();

Q_SIGNALS:
    void changed();

private:
    FilesStore &m_files;
    const QString m_label;
    QString m_framework;
    QList<FrameworkKind> m_trees;
    bool m_web = false;
    RequestGeneration m_look;
};

} // namespace qel
