/*
 * Pins down two orders the file list depends on: the nested tree buildFileTree() makes of flat
 * paths, and the sorting of WorkspaceFileItem lists. The tree tests compare whole nodes, built by
 * the helpers below, or only the names at the top level. The item tests cover what makes two
 * records equal, then the path order, and last that inserting one file gives the same list as
 * appending it and sorting again.
 */
#include "FilesTestSupport.h"

#include "workspace/files/FileNode.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// A node as buildFileTree() should make it: the path serves as id too, and the name is what
// follows the last slash.
FileNode file(const QString &path)
{
    return FileNode{path, path.section(u'/', -1), path, false, {}};
}

FileNode folder(const QString &path, QList<FileNode> children)
{
    return FileNode{path, path.section(u'/', -1), path, true, std::move(children)};
}

// Top level only; children are not visited.
QStringList names(const QList<FileNode> &nodes)
{
    QStringList result;
    for (const FileNode &node : nodes)
        result.append(node.name);
    return result;
}

TEST(FileTree, NestsFoldersAndPutsThemBeforeFiles)
{
    const QList<FileNode> tree = buildFileTree({u"lib/main.dart"_s, u"lib/src/a.dart"_s, u"README.md"_s});
    const QList<FileNode> expected{
        folder(u"lib"_s, {folder(u"lib/src"_s, {file(u"lib/src/a.dart"_s)}), file(u"lib/main.dart"_s)}),
        file(u"README.md"_s),
    };
    EXPECT_EQ(tree, expected);
    // By name alone alpha.txt would come first; zeta leads because it is a folder.
    EXPECT_EQ(names(buildFileTree({u"alpha.txt"_s, u"zeta/x"_s})), (QStringList{u"zeta"_s, u"alpha.txt"_s}));
}

TEST(FileTree, OrdersNamesWithoutRegardToCase)
{
    EXPECT_EQ(names(buildFileTree({u"b.txt"_s, u"A.txt"_s, u"C.txt"_s})),
              (QStringList{u"A.txt"_s, u"b.txt"_s, u"C.txt"_s}));
}

// Splitting at slashes leaves empty parts, which are dropped: "/src//app.ts" becomes src/app.ts,
// and "//" gives no node at all. "lib/" therefore ends in the name lib and is a file, and a path
// given twice makes one node.
TEST(FileTree, RebuildsPathsFromComponentsAndIgnoresEmptyOnes)
{
    EXPECT_TRUE(buildFileTree({}).isEmpty());
    EXPECT_TRUE(buildFileTree({QString(), u"/"_s, u"//"_s}).isEmpty());
    EXPECT_EQ(buildFileTree({u"/src//app.ts"_s}), (QList<FileNode>{folder(u"src"_s, {file(u"src/app.ts"_s)})}));
    EXPECT_EQ(buildFileTree({u"a.txt"_s, u"a.txt"_s}), (QList<FileNode>{file(u"a.txt"_s)}));
    EXPECT_EQ(buildFileTree({u"lib/"_s}), (QList<FileNode>{file(u"lib"_s)}));
}

// With "a" first, a is a file and "a/b" finds no place below it, so it is left out. The other way
// round a stays a folder. Names that differ in case remain two nodes.
TEST(FileTree, TheFirstPathDecidesWhetherANameIsAFileOrAFolder)
{
    EXPECT_EQ(buildFileTree({u"a"_s, u"a/b"_s}), (QList<FileNode>{file(u"a"_s)}));
    EXPECT_EQ(buildFileTree({u"a/b"_s, u"a"_s}), (QList<FileNode>{folder(u"a"_s, {file(u"a/b"_s)})}));
    EXPECT_EQ(names(buildFileTree({u"Lib/x.dart"_s, u"lib/y.dart"_s})).size(), 2);
}

TEST(FileTree, CanonicallyEquivalentNamesShareANode)
{
    // The same visible name, once with é as one code point and once as e with a combining accent.
    // As plain strings the two differ, so without normalisation there would be two folders.
    const QString composed = u"caf\u00e9/a.txt"_s;
    const QString decomposed = u"cafe\u0301/b.txt"_s;
    const QList<FileNode> tree = buildFileTree({composed, decomposed});
    ASSERT_EQ(tree.size(), 1);
    EXPECT_EQ(tree.first().children.size(), 2);
}

TEST(FileTree, NoNodeIsTheRoot)
{
    // The lambda calls itself through the reference it captures, which needs a named type; with
    // auto it could not be used in its own initialiser.
    const std::function<void(const QList<FileNode> &)> check = [&check](const QList<FileNode> &nodes) {
        for (const FileNode &node : nodes) {
            EXPECT_NE(node.id, u"__root__"_s);
            EXPECT_EQ(node.id, node.path);
            check(node.children);
        }
    };
    check(buildFileTree({u"a/b/c.txt"_s, u"d.txt"_s, u"a/e"_s}));
}

TEST(WorkspaceFileItem, IdentityIsThePathAndEqualityTheWholeRecord)
{
    WorkspaceFileItem item(u"lib/main.dart"_s, u"a"_s);
    const WorkspaceFileItem before = item;
    item.setContent(u"b"_s);
    EXPECT_EQ(item.id(), before.id());
    EXPECT_NE(item, before);
    EXPECT_NE(qHash(item), qHash(before));
    // A file only listed is not the same as one held with empty text, though neither has content
    // to show.
    EXPECT_NE(WorkspaceFileItem::onDisk(u"x"_s), WorkspaceFileItem(u"x"_s, QString()));

    WorkspaceFileItem onDisk = WorkspaceFileItem::onDisk(u"x"_s);
    EXPECT_FALSE(onDisk.isHeld());
    onDisk.setContent(u"whole"_s);
    EXPECT_EQ(onDisk, WorkspaceFileItem(u"x"_s, u"whole"_s));
}

TEST(WorkspaceFileItem, SortsByCodePointAfterCanonicalNormalisation)
{
    // In code points "." comes before "/", so a.b/x.md precedes a/x.md, and "B" precedes "a".
    // Comparing UTF-16 units would put the emoji before U+FF21, as its first unit is 0xD83D.
    QList<WorkspaceFileItem> files{{u"a/x.md"_s, {}},     {u"a.b/x.md"_s, {}},      {u"b.md"_s, {}},
                                   {u"B.md"_s, {}},       {u"\U0001F600.md"_s, {}}, {u"\uFF21.md"_s, {}},
                                   {u"cafe\u0301"_s, {}}, {u"cafz"_s, {}}};
    sortByPath(files);
    QStringList paths;
    for (const WorkspaceFileItem &file : std::as_const(files))
        paths.append(file.path());
    // U+00E9 (the composed é) sorts after "z"; the emoji's code point lies above U+FF21.
    EXPECT_EQ(paths, (QStringList{u"B.md"_s, u"a.b/x.md"_s, u"a/x.md"_s, u"b.md"_s, u"cafz"_s, u"cafe\u0301"_s,
                                  u"\uFF21.md"_s, u"\U0001F600.md"_s}));
    EXPECT_TRUE(pathPrecedes(u"\uFF21"_s, u"\U0001F600"_s));
    // A path does not precede itself; sorting needs such a strict order.
    EXPECT_FALSE(pathPrecedes(u"a"_s, u"a"_s));
}

TEST(WorkspaceFileItem, InsertsWhereTheSortOfTheAppendedListPutsTheFile)
{
    // The text is joined to the path so that two files of the same path can be told apart:
    // a/x.md=again has to stand on the same side of a/x.md=2 both ways.
    const auto paths = [](const QList<WorkspaceFileItem> &files) {
        QStringList list;
        for (const WorkspaceFileItem &file : files)
            list.append(file.path() + u'=' + file.content());
        return list;
    };
    const QList<QList<WorkspaceFileItem>> lists{
        {{u"B.md"_s, u"1"_s}, {u"a/x.md"_s, u"2"_s}, {u"cafz"_s, u"3"_s}},
        {{u"cafz"_s, u"1"_s}, {u"B.md"_s, u"2"_s}, {u"a/x.md"_s, u"3"_s}}, // not in order: sorted whole
        {},
    };
    const QList<WorkspaceFileItem> added{
        {u"a.b/x.md"_s, u"new"_s}, {u"a/x.md"_s, u"again"_s}, {u"café"_s, u"new"_s}, {u"0.md"_s, u"new"_s}};
    // Each of the three lists takes each of the four files, twelve comparisons. The empty list
    // must end up with just the new file, and 0.md belongs before everything else.
    for (const QList<WorkspaceFileItem> &list : lists) {
        for (const WorkspaceFileItem &file : added) {
            QList<WorkspaceFileItem> inserted = list;
            insertByPath(inserted, file);
            QList<WorkspaceFileItem> sorted = list;
            sorted.append(file);
            sortByPath(sorted);
            EXPECT_EQ(paths(inserted), paths(sorted)) << file.path().toStdString();
        }
    }
}

} // namespace
