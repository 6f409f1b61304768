/*
 * Presents the store's projects to item views as a flat list without keeping a copy: counts and
 * values are read from the store at each call, so a row number is a position in its list. When the
 * store announces a new list, the reset makes views ask again.
 */
#include "projects/ProjectListModel.h"

#include "common/Text.h"
#include "projects/ProjectsStore.h"

using namespace Qt::StringLiterals;

namespace qel {

ProjectListModel::ProjectListModel(const ProjectsStore &store, QObject *parent)
    : QAbstractListModel(parent), m_store(store)
{
    // The store replaces its list whole, so the rows are reset rather than patched.
    connect(&store, &ProjectsStore::projectsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int ProjectListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_store.projects().size());
}

QVariant ProjectListModel::data(const QModelIndex &index, int role) const
{
    // An index outside the present rows yields an empty value, which keeps at() below within the
    // list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ProjectItem &project = m_store.projects().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return project.title();
    case IdRole:
        return project.id();
    case FrameworkCaptionRole:
        return project.frameworkCaption();
    case InitialRole:
        return initial(project.title());
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "projectId");
    names.insert(FrameworkCaptionRole, "frameworkCaption");
    names.insert(InitialRole, "initial");
    return names;
}

QString ProjectListModel::initial(const QString &title)
{
    return Text::leftGraphemes(title, 1).toUpper();
}

} // namespace qel
