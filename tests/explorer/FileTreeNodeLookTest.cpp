/*
 * Checks how one entry of the file tree is turned into its look: FileTreeNodeLook::of takes an
 * Entry and returns icon, colours, dot, highlight, chevron and inset as plain values, so no window
 * is needed. A table of entries covers the rules for selection and health, two single tests cover
 * the shape of folders and files, and a second table maps paths to file icons through fileIcon.
 * The entries of the first table come from two constants, a file and an open folder, changed by
 * small helpers.
 */
#include "workspace/files/FileTreeNodeLook.h"
#include "support/TestCases.h"
#include "widgets/QELTheme.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

QColor withAlpha(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Both must carry the same 0.85 alpha as the code under test, since QColor's comparison takes
// alpha into account.
const QColor kGreen = withAlpha(QColor(48, 209, 88), 0.85f);
const QColor kFolder = withAlpha(QELTheme::warning(), 0.85f);

using Entry = FileTreeNodeLook::Entry;
using Design = QELTheme::Design;

struct LookCase {
    const char *name;
    Entry entry;
    QString icon;
    QColor iconColor;
    QColor nameColor;
    // Empty means that no dot is drawn; it compares unequal to any colour, so a dot that should
    // not be there fails the case.
    std::optional<QColor> dot;
    bool highlighted;
};

const Entry kMainDart{.path = u"lib/main.dart"_s, .depth = 1, .health = {}};
const Entry kLib{.path = u"lib"_s, .isFolder = true, .open = true, .health = {}};

// Takes the entry by value and returns the changed copy, so kMainDart and kLib stay as they are
// and calls can be nested with fromAgents.
Entry with(Entry entry, bool selected, std::optional<PathHealth> health)
{
    entry.selected = selected;
    entry.health = health;
    return entry;
}

Entry fromAgents(Entry entry)
{
    entry.newFromAgents = true;
    return entry;
}

class FileTreeNodeLookTest : public ::testing::TestWithParam<LookCase>
{
};

struct IconCase {
    const char *path;
    const char *icon;
};

class FileIconTest : public ::testing::TestWithParam<IconCase>
{
};

} // namespace

TEST_P(FileTreeNodeLookTest, ColoursDotAndBackgroundFollowSelectionAndHealth)
{
    const LookCase &expected = GetParam();
    const FileTreeNodeLook look = FileTreeNodeLook::of(expected.entry);
    EXPECT_EQ(look.icon, expected.icon);
    EXPECT_EQ(look.iconColor, expected.iconColor);
    EXPECT_EQ(look.nameColor, expected.nameColor);
    EXPECT_EQ(look.dot, expected.dot);
    EXPECT_EQ(look.highlighted, expected.highlighted);
}

// Read together the cases give an order of precedence. An error outranks selection: the selected
// file stays danger-coloured though it is highlighted. Without health, selection turns a file's
// icon and name accent, but a folder's name only, and a folder gets no highlight. A warning
// colours the entry without a dot. The accent dot of a new file from agents yields to the danger
// dot of an error.
INSTANTIATE_TEST_SUITE_P(
    FileTreeNodeLook, FileTreeNodeLookTest,
    ::testing::Values(
        LookCase{"FilePlain", kMainDart, u"arrow.triangle.branch"_s, QELTheme::muted(), QELTheme::text(), {}, false},
        LookCase{"FileSelected",
                 with(kMainDart, true, {}),
                 u"arrow.triangle.branch"_s,
                 QELTheme::accent(),
                 QELTheme::accent(),
                 {},
                 true},
        LookCase{"FileError", with(kMainDart, false, PathHealth::Error), u"arrow.triangle.branch"_s, QELTheme::danger(),
                 QELTheme::danger(), QELTheme::danger(), false},
        LookCase{"FileErrorSelected", with(kMainDart, true, PathHealth::Error), u"arrow.triangle.branch"_s,
                 QELTheme::danger(), QELTheme::danger(), QELTheme::danger(), true},
        LookCase{"FileWarning",
                 with(kMainDart, false, PathHealth::Warning),
                 u"arrow.triangle.branch"_s,
                 QELTheme::warning(),
                 QELTheme::warning(),
                 {},
                 false},
        LookCase{"FileOk", with(kMainDart, false, PathHealth::Ok), u"arrow.triangle.branch"_s, kGreen, kGreen, kGreen,
                 false},
        LookCase{"FileNewFromAgents", fromAgents(with(kMainDart, false, {})), u"arrow.triangle.branch"_s,
                 QELTheme::muted(), QELTheme::text(), QELTheme::accent(), false},
        LookCase{"FileNewFromAgentsKeepsItsErrorDot", fromAgents(with(kMainDart, false, PathHealth::Error)),
                 u"arrow.triangle.branch"_s, QELTheme::danger(), QELTheme::danger(), QELTheme::danger(), false},
        LookCase{"FolderPlain", kLib, u"folder.fill"_s, kFolder, QELTheme::text(), {}, false},
        LookCase{"FolderSelectedIsNeverHighlighted",
                 with(kLib, true, {}),
                 u"folder.fill"_s,
                 kFolder,
                 QELTheme::accent(),
                 {},
                 false},
        LookCase{"FolderOk", with(kLib, false, PathHealth::Ok), u"folder.fill"_s, kGreen, kGreen, kGreen, false},
        LookCase{"FolderError", with(kLib, false, PathHealth::Error), u"folder.fill"_s, QELTheme::danger(),
                 QELTheme::danger(), QELTheme::danger(), false},
        LookCase{"FolderWarning",
                 with(kLib, false, PathHealth::Warning),
                 u"folder.fill"_s,
                 QELTheme::warning(),
                 QELTheme::warning(),
                 {},
                 false}),
    CaseName());

TEST(FileTreeNodeLookShape, FoldersHaveAChevronByOpenStateAndFilesAMonospacedName)
{
    Entry closed = kLib;
    closed.open = false;
    EXPECT_EQ(FileTreeNodeLook::of(kLib).chevron, u"chevron.down"_s);
    EXPECT_EQ(FileTreeNodeLook::of(closed).chevron, u"chevron.right"_s);
    EXPECT_EQ(FileTreeNodeLook::of(kLib).nameDesign, Design::Default);
    // A file gets an empty chevron, not a closed one.
    EXPECT_EQ(FileTreeNodeLook::of(kMainDart).chevron, QString());
    EXPECT_EQ(FileTreeNodeLook::of(kMainDart).nameDesign, Design::Monospaced);
}

TEST(FileTreeNodeLookShape, IndentGrowsByTwelvePerLevel)
{
    // The inset is 8 + 12 × depth: depth 0 gives 8, depth 1 gives 20 and depth 3 gives 44.
    for (const auto &[depth, inset] : {std::pair{0, 8}, std::pair{1, 20}, std::pair{3, 44}}) {
        Entry entry = kMainDart;
        entry.depth = depth;
        EXPECT_EQ(FileTreeNodeLook::of(entry).leadingInset, inset) << depth;
    }
}

TEST_P(FileIconTest, FileIconFollowsTheLanguageOfThePath)
{
    EXPECT_EQ(FileTreeNodeLook::fileIcon(QString::fromUtf8(GetParam().path)), QString::fromUtf8(GetParam().icon));
}

// Near neighbours are told apart: .tsx and .jsx get doc.text, .ts and .js curlybraces. main.py and
// LICENSE share the plain doc.text, and Makefile is known by its name alone. No name generator is
// given, so GoogleTest numbers these cases.
INSTANTIATE_TEST_SUITE_P(
    FileTreeNodeLook, FileIconTest,
    ::testing::Values(IconCase{"lib/main.dart", "arrow.triangle.branch"},
                      IconCase{"ios/Runner/AppDelegate.swift", "chevron.left.forwardslash.chevron.right"},
                      IconCase{"src/App.tsx", "doc.text"}, IconCase{"app/page.jsx", "doc.text"},
                      IconCase{"index.js", "curlybraces"}, IconCase{"src/api.ts", "curlybraces"},
                      IconCase{"package.json", "curlybraces.square"}, IconCase{"pubspec.yaml", "curlybraces.square"},
                      IconCase{"Makefile", "terminal"}, IconCase{"scripts/run.sh", "terminal"},
                      IconCase{"README.md", "doc.richtext"}, IconCase{"web/index.html", "globe"},
                      IconCase{"styles.css", "globe"}, IconCase{"main.py", "doc.text"},
                      IconCase{"LICENSE", "doc.text"}));
