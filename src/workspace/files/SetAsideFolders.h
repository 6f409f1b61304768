#pragma once

#include "common/RequestGuard.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace qel {

class LocalProjectMirror;

// The working copy's set-aside folders (".qel/backup/<time>"), newest first, each with the files
// kept in it: what a revert, a pull, a change made both on disk and here, or a regenerated folder
// took out of the project. A tree of two levels, a folder over its files, read from disk by
// load() behind the working copy's other disk work; the latest load wins.
class SetAsideFolders final : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetAsideFolders)

public:
    // The files of one folder listed by name; the others are counted.
    static constexpr qsizetype maxListedFiles = 200;

    struct Folder {
        QString path;      // ".qel/backup/<time>"
        QStringList files; // relative to the folder, sorted, at most maxListedFiles
        qsizetype fileCount = 0;

        friend bool operator==(const Folder &, const Folder &) = default;
    };

    explicit SetAsideFolders(const LocalProjectMirror &mirror, QObject *parent = nullptr);

    const QList<Folder> &folders() const { return m_folders; }
    QCoro::Task<> load();
    // The set-aside folders below a working copy; none when ".qel" or its backups are no plain
    // folders. Links inside are listed, never followed.
    static QList<Folder> read(const QString &root);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void loaded();

private:
    void setFolders(QList<Folder> folders);

    const LocalProjectMirror &m_mirror;
    QList<Folder> m_folders;
    RequestGeneration m_loadGeneration;
};

} // namespace qel
