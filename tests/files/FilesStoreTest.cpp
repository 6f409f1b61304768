/*
 * Drives a FilesStore through its setters and getters alone: no test here asks it to load, save or
 * pull. The state tests share a fixture that clears the projects folder around each of them,
 * because a store looks for its checkout there. They cover the starting state, the selection, the
 * change signals and the folders left open after a rebuild. The language tests are a table over a
 * static function, so they need neither a store nor the disk.
 */
#include "FilesTestSupport.h"

#include "service/APIClient.h"
#include "workspace/files/FilesStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class FilesStoreState : public ::testing::Test
{
protected:
    // Clearing before as well as after matters: a checkout left by a run that crashed would make
    // usingLocalCheckout() true in a test that expects false.
    void SetUp() override { QDir(projects).removeRecursively(); }
    void TearDown() override { QDir(projects).removeRecursively(); }

    // The process's home decides which folder is cleared, with everything in it.
    const QString projects = QDir::homePath() + u"/QEL-Projects"_s;
};

} // namespace

TEST_F(FilesStoreState, ANewStoreIsEmptyAndShowsItsFolderWithoutTouchingTheDisk)
{
    const FilesStore store(u"p1"_s, APIClient::shared());
    EXPECT_TRUE(store.files().isEmpty());
    EXPECT_TRUE(store.tree().isEmpty());
    EXPECT_EQ(store.selectedPath(), QString());
    EXPECT_EQ(store.selectedContent(), QString());
    EXPECT_EQ(store.selectedLanguage(), u"text"_s);
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(store.status(), QString());
    EXPECT_EQ(store.expandedFolders(),
              (QSet<QString>{QString(), u"lib"_s, u"app"_s, u"src"_s, u"ios"_s, u"android"_s}));
    EXPECT_EQ(store.localPathLabel(), u"~/QEL-Projects/p1"_s);
    EXPECT_EQ(store.localRoot(), projects + u"/p1"_s);
    EXPECT_FALSE(store.usingLocalCheckout());
    // Checked last, so that it covers the constructor and every getter called above.
    EXPECT_FALSE(QFileInfo::exists(projects));
}

TEST_F(FilesStoreState, AnExistingCheckoutIsInUseFromTheStart)
{
    // The file must exist before the store is built, since the temporary below is asked at once.
    putFile(projects + u"/p1"_s, u"lib/main.dart"_s);
    EXPECT_TRUE(FilesStore(u"p1"_s, APIClient::shared()).usingLocalCheckout());
}

TEST_F(FilesStoreState, TheSelectionShowsTheFirstFileOfItsPath)
{
    FilesStore store(u"p1"_s, APIClient::shared());
    // a.dart is listed twice with different texts; the entry at index 0 must win over the one at
    // index 2.
    store.setFiles({{u"a.dart"_s, u"first"_s}, {u"b.ts"_s, u"b"_s}, {u"a.dart"_s, u"second"_s}});
    store.setSelectedPath(u"a.dart"_s);
    EXPECT_EQ(store.selectedContent(), u"first"_s);
    EXPECT_EQ(store.selectedLanguage(), u"dart"_s);
    // A path outside the list gives an empty text, not the text of the file selected before.
    store.setSelectedPath(u"missing.ts"_s);
    EXPECT_EQ(store.selectedContent(), QString());
}

TEST_F(FilesStoreState, SettersSignalOnlyChanges)
{
    FilesStore store(u"p1"_s, APIClient::shared());
    // Spies count only what is emitted after they connect, so both come before the first setter.
    QSignalSpy files(&store, &FilesStore::filesChanged);
    QSignalSpy status(&store, &FilesStore::statusChanged);
    store.setFiles({{u"a.ts"_s, u"a"_s}});
    store.setFiles({{u"a.ts"_s, u"a"_s}});
    store.setStatus(u"x"_s);
    store.setStatus(u"x"_s);
    EXPECT_EQ(files.count(), 1);
    EXPECT_EQ(status.count(), 1);
}

TEST_F(FilesStoreState, RebuildingTheTreeReopensTopLevelFoldersAndKeepsDeeperOnes)
{
    FilesStore store(u"p1"_s, APIClient::shared());
    store.setFiles({{u"docs/guide/a.md"_s, u"a"_s}, {u"README.md"_s, u"r"_s}});
    // This replaces the starting set and leaves out docs, the parent: the rebuild must add docs
    // and keep docs/guide.
    store.setExpandedFolders({u"docs/guide"_s});
    store.rebuildTree();
    EXPECT_EQ(store.expandedFolders(), (QSet<QString>{u"docs"_s, u"docs/guide"_s}));
    // An ASSERT, because at(0) below needs an entry. The two are docs and README.md; guide sits
    // inside docs.
    ASSERT_EQ(store.tree().size(), 2);
    EXPECT_EQ(store.tree().at(0).path, u"docs"_s);

    // With nothing open, the rebuild brings back docs alone; docs/guide stays closed.
    store.setExpandedFolders({});
    store.rebuildTree();
    EXPECT_EQ(store.expandedFolders(), QSet<QString>{u"docs"_s});
}

struct LanguageCase {
    const char *path;
    const char *language;
};

class FilesStoreLanguage : public ::testing::TestWithParam<LanguageCase>
{
};

TEST_P(FilesStoreLanguage, NamesTheGrammarOfAPath)
{
    EXPECT_EQ(FilesStore::language(QString::fromUtf8(GetParam().path)), QString::fromUtf8(GetParam().language));
}

// Special names go before suffixes: Dockerfile.prod is dockerfile, yet makefile.am is am.
// Otherwise the last dot of the last path part decides, whatever the case: archive.tar.gz gives
// gz, and the dot in a/b.c/README does not count. An unmapped suffix comes back in lower case, as
// TXT does.
INSTANTIATE_TEST_SUITE_P(Table, FilesStoreLanguage,
                         ::testing::Values(LanguageCase{"Dockerfile", "dockerfile"},
                                           LanguageCase{"docker/Dockerfile.prod", "dockerfile"},
                                           LanguageCase{"Makefile", "shell"}, LanguageCase{"GNUmakefile", "shell"},
                                           LanguageCase{".env", "ini"}, LanguageCase{".env.local", "ini"},
                                           LanguageCase{"config/app.env", "ini"}, LanguageCase{"Cargo.toml", "toml"},
                                           LanguageCase{"pubspec.yml", "yaml"}, LanguageCase{"lib/main.DART", "dart"},
                                           LanguageCase{"src/App.tsx", "tsx"}, LanguageCase{"index.mjs", "javascript"},
                                           LanguageCase{"notes.TXT", "txt"}, LanguageCase{"archive.tar.gz", "gz"},
                                           LanguageCase{"LICENSE", "text"}, LanguageCase{"a/b.c/README", "text"},
                                           LanguageCase{"", "text"}, LanguageCase{".gitignore", "text"},
                                           LanguageCase{"name.", "text"}, LanguageCase{"lib/", "text"},
                                           LanguageCase{"src/x.ts/", "typescript"}, LanguageCase{"makefile.am", "am"},
                                           LanguageCase{"env.txt", "txt"}, LanguageCase{"my-pubspec.yaml", "yaml"},
                                           LanguageCase{"ios/Info.plist", "xml"}, LanguageCase{"a.hh", "cpp"},
                                           LanguageCase{"x.gql", "graphql"}, LanguageCase{"s.less", "scss"},
                                           LanguageCase{"run.ps1", "powershell"}, LanguageCase{"app.conf", "ini"}));
