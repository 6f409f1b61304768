#pragma once

#include <QAbstractListModel>

namespace qel {

class ProjectsStore;

// The store's projects as rows, in the store's order; follows the store.
class ProjectListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProjectListModel)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FrameworkCaptionRole, // the kind in capitals, or "project" without one
        InitialRole,          // the title's first character in capitals
    };

    explicit ProjectListModel(const ProjectsStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString initial(const QString &title);

private:
    const ProjectsStore &m_store;
};

} // namespace qel
