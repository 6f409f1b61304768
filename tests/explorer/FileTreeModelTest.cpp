/*
 * Checks the item model that shows a FilesStore's file tree, by changing the store and reading the
 * model's rows, roles and signals. File lists go into the store in two steps, setFiles and then
 * rebuildTree, and the model has rows only after the second. Selection and expanded folders are
 * kept in the store and reach the model through its changes, whereas health is handed to the model
 * directly. A QAbstractItemModelTester watches the model throughout and aborts the run at the
 * first breach of Qt's model rules.
 */
#include "files/FilesTestSupport.h"

#include "service/APIClient.h"
#include "support/TestCases.h"
#include "workspace/files/FileTreeModel.h"
#include "workspace/files/FilesStore.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

QList<WorkspaceFileItem> filesAt(const QStringList &paths)
{
    QList<WorkspaceFileItem> files;
    for (const QString &path : paths)
        files.append({path, {}});
    return files;
}

// The names of a folder's rows, in order.
QStringList rowNames(const FileTreeModel &model, const QModelIndex &folder = {})
{
    QStringList names;
    for (int row = 0; row < model.rowCount(folder); ++row)
        names.append(model.index(row, 0, folder).data().toString());
    return names;
}

class FileTreeModelTest : public ::testing::Test
{
protected:
    void SetUp() override { load({u"lib/main.dart"_s, u"lib/src/app.dart"_s, u"pubspec.yaml"_s}); }

    void load(const QStringList &paths)
    {
        store.setFiles(filesAt(paths));
        store.rebuildTree();
    }

    // The order of these three is needed: the model refers to the store and the tester to the
    // model, and members are destroyed in reverse.
    FilesStore store{u"p1"_s, APIClient::shared()};
    FileTreeModel model{store};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

struct ToolTipCase {
    const char *name;
    std::optional<PathHealth> health;
    QString toolTip;
};

class FileTreeToolTipTest : public FileTreeModelTest, public ::testing::WithParamInterface<ToolTipCase>
{
};

} // namespace

TEST_F(FileTreeModelTest, RowsFollowTheStoresTree)
{
    EXPECT_EQ(rowNames(model), (QStringList{u"lib"_s, u"pubspec.yaml"_s}));
    const QModelIndex lib = model.indexOfPath(u"lib"_s);
    // Folders come before files, whatever the alphabet says: src stands ahead of main.dart.
    EXPECT_EQ(rowNames(model, lib), (QStringList{u"src"_s, u"main.dart"_s}));
    const QModelIndex app = model.indexOfPath(u"lib/src/app.dart"_s);
    EXPECT_EQ(app.parent().parent(), lib);
    EXPECT_EQ(app.data(FileTreeModel::PathRole).toString(), u"lib/src/app.dart"_s);
    EXPECT_FALSE(app.data(FileTreeModel::IsFolderRole).toBool());
    EXPECT_TRUE(lib.data(FileTreeModel::IsFolderRole).toBool());
    EXPECT_FALSE(model.indexOfPath(u"lib/missing.dart"_s).isValid());

    QSignalSpy reset(&model, &FileTreeModel::modelReset);
    load({u"README.md"_s});
    // One reset for the whole load, although it calls the store twice.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rowNames(model), QStringList{u"README.md"_s});
    EXPECT_FALSE(model.indexOfPath(u"lib"_s).isValid());
}

TEST_F(FileTreeModelTest, FilesWithoutATreeYetGiveNoRows)
{
    load({});
    // The new files are set without rebuildTree, so the model still follows the old, empty tree.
    store.setFiles(filesAt({u"a.txt"_s}));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(FileTreeModelTest, SelectionMarksOnlyTheSelectedEntryAndTellsTheOldAndNewRows)
{
    QSignalSpy changed(&model, &FileTreeModel::dataChanged);
    store.setSelectedPath(u"pubspec.yaml"_s);
    store.setSelectedPath(u"lib/main.dart"_s);

    EXPECT_TRUE(model.indexOfPath(u"lib/main.dart"_s).data(FileTreeModel::SelectedRole).toBool());
    EXPECT_FALSE(model.indexOfPath(u"pubspec.yaml"_s).data(FileTreeModel::SelectedRole).toBool());
    EXPECT_FALSE(model.indexOfPath(u"lib"_s).data(FileTreeModel::SelectedRole).toBool());
    QStringList told;
    for (const QList<QVariant> &signal : changed)
        told.append(signal.at(0).toModelIndex().data(FileTreeModel::PathRole).toString());
    // The first selection has no old row and tells just pubspec.yaml; the second tells the row
    // losing the mark, pubspec.yaml again, and then the one gaining it.
    EXPECT_EQ(told, (QStringList{u"pubspec.yaml"_s, u"pubspec.yaml"_s, u"lib/main.dart"_s}));
}

TEST_F(FileTreeModelTest, OpenFoldersAreTheStoresExpandedFolders)
{
    const QModelIndex src = model.indexOfPath(u"lib/src"_s);
    EXPECT_TRUE(model.indexOfPath(u"lib"_s).data(FileTreeModel::ExpandedRole).toBool());
    EXPECT_FALSE(src.data(FileTreeModel::ExpandedRole).toBool());

    QSignalSpy changed(&model, &FileTreeModel::dataChanged);
    // Replaces the whole set, so lib closes as lib/src opens. The index src is read again
    // afterwards, so the change must not reset the model.
    store.setExpandedFolders({u"lib/src"_s});
    EXPECT_TRUE(src.data(FileTreeModel::ExpandedRole).toBool());
    EXPECT_FALSE(model.indexOfPath(u"lib"_s).data(FileTreeModel::ExpandedRole).toBool());
    // Every level heard of it: the top level, lib's rows and src's rows.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(FileTreeModelTest, HealthIsThePathsEntryAndAbsentWithoutOne)
{
    model.setPathHealth({{u"lib/main.dart"_s, PathHealth::Error}, {u"lib"_s, PathHealth::Warning}});
    EXPECT_EQ(model.indexOfPath(u"lib/main.dart"_s).data(FileTreeModel::HealthRole), QVariant(int(PathHealth::Error)));
    EXPECT_EQ(model.indexOfPath(u"lib"_s).data(FileTreeModel::HealthRole), QVariant(int(PathHealth::Warning)));
    // No entry gives an invalid QVariant, not some default health.
    EXPECT_FALSE(model.indexOfPath(u"pubspec.yaml"_s).data(FileTreeModel::HealthRole).isValid());
}

TEST_P(FileTreeToolTipTest, ToolTipSaysTheHealthOrThePath)
{
    if (GetParam().health)
        model.setPathHealth({{u"lib/main.dart"_s, *GetParam().health}});
    EXPECT_EQ(model.indexOfPath(u"lib/main.dart"_s).data(Qt::ToolTipRole).toString(), GetParam().toolTip);
}

// Only error and ok have a sentence of their own; a warning falls back to the path just as absent
// health does.
INSTANTIATE_TEST_SUITE_P(
    FileTreeModel, FileTreeToolTipTest,
    ::testing::Values(ToolTipCase{"Error", PathHealth::Error,
                                  u"Contains issues — open file and hover the underlined line for why"_s},
                      ToolTipCase{"Ok", PathHealth::Ok, u"No issues detected"_s},
                      ToolTipCase{"Warning", PathHealth::Warning, u"lib/main.dart"_s},
                      ToolTipCase{"None", std::nullopt, u"lib/main.dart"_s}),
    CaseName());
