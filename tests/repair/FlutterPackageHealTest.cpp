/*
 * Runs the package repairs on small Flutter projects written to a temporary folder, then compares
 * both the reported outcome and the files left on disk. apply has two repairs here: it replaces a
 * widget test that can't work with a smoke test of the app's root widget, and it excludes nested
 * source trees with foreign imports from analysis. A test first lays out the pubspec, sources and
 * settings with the fixture's helpers, since apply is given nothing but the root folder. The
 * searching and parsing steps, and the check that decides if a message calls for these repairs,
 * are also tested directly.
 */
#include "workspace/repair/FlutterPackageHeal.h"

#include "support/TestCases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// Wrong in two ways for the shop_app project: it imports another package, and it pumps a MyApp
// that the app may not have. The u prefix and the _s suffix apply to all three joined literals.
const QString kBrokenTest = u"import 'package:flutter_test/flutter_test.dart';\n"
                            "import 'package:other_name/main.dart';\n"
                            "void main() { testWidgets('x', (t) async { await t.pumpWidget(const MyApp()); }); }\n"_s;

// The complete expected file, compared character for character, so a change to the generated text,
// even in its blank lines, has to be repeated here. The widget's name goes in twice, once to pump
// it and once to find it.
QString smokeTestFor(const QString &package, const QString &widget)
{
    return u"import 'package:flutter_test/flutter_test.dart';\n"_s + u"import 'package:"_s + package
           + u"/main.dart';\n\nvoid main() {\n  testWidgets('app boots', (WidgetTester tester) async {\n"_s
           + u"    await tester.pumpWidget(const "_s + widget + u"());\n    expect(find.byType("_s + widget
           + u"), findsOneWidget);\n  });\n}\n"_s;
}

// A Flutter project folder "shop_app" in a temporary folder.
class FlutterPackageHealTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with a folder
    // that could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // This folder doesn't exist until the first write() creates it as a parent.
    QString root() const { return m_dir.filePath(u"project"_s); }
    QString path(const QString &relative) const { return root() + u'/' + relative; }

    // Replaces the file if it exists, which lets a test change the project between two calls of
    // apply. A failed assertion leaves this helper but not the calling test.
    void write(const QString &relative, const QString &text) const
    {
        const QString target = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        // The file is closed, and its data flushed, when this object goes out of scope, so the
        // text is on disk once write() returns.
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // A file that can't be opened gives std::nullopt, which keeps a missing file apart from an
    // empty one when a test compares the result.
    std::optional<QString> read(const QString &relative) const
    {
        QFile file(path(relative));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }

    // The widget is named in runApp, where the repair looks for it. The extra pubspec text is
    // appended as it stands, so it has to start at a line of its own and bring its own
    // indentation.
    void shopApp(const QString &widget = u"ShopApp"_s, const QString &pubspecExtra = {}) const
    {
        write(u"pubspec.yaml"_s, u"name: shop_app\ndescription: A shop.\n"_s + pubspecExtra);
        write(u"lib/main.dart"_s,
              u"import 'package:flutter/material.dart';\nvoid main() => runApp(const "_s + widget + u"());\n"_s);
    }
    // Per-role app trees without a pubspec of their own, importing their own (missing) packages.
    void roleTrees() const
    {
        // Neither imported package is listed in the pubspec, and neither folder has a pubspec.
        // Both conditions are needed for a tree to be excluded.
        write(u"passenger/lib/main.dart"_s, u"import 'package:passenger_app/home.dart';\n"_s);
        write(u"driver/lib/main.dart"_s, u"import 'package:driver_app/home.dart';\n"_s);
    }

    // Deletes the folder and its contents when the fixture is destroyed, so tests share no files.
    QTemporaryDir m_dir;
};

TEST_F(FlutterPackageHealTest, WidgetTestImportingAnotherPackageBecomesTheSmokeTestOfTheRootWidget)
{
    shopApp();
    write(u"test/widget_test.dart"_s, kBrokenTest);

    const HealOutcome outcome = FlutterPackageHeal::apply(root());

    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.notes, QStringList{u"Widget test now imports package:shop_app/main.dart and pumps ShopApp"_s});
    // Paths are reported relative to the project's root, not as absolute paths.
    EXPECT_EQ(outcome.paths, QStringList{u"test/widget_test.dart"_s});
    EXPECT_EQ(read(u"test/widget_test.dart"_s), smokeTestFor(u"shop_app"_s, u"ShopApp"_s));
}

TEST_F(FlutterPackageHealTest, TestOfTheOwnPackageIsReplacedOnlyWhenItPumpsAMyAppTheAppLacks)
{
    // The import is right, so MyApp is the one thing that can make this test wrong.
    const QString ownTest = u"import 'package:shop_app/main.dart';\nvoid main() { MyApp(); }\n"_s;
    shopApp(u"MyApp"_s);
    write(u"test/widget_test.dart"_s, ownTest);

    // The app does have MyApp here, so a working test of the user's must be left alone.
    EXPECT_FALSE(FlutterPackageHeal::apply(root()).changed);
    EXPECT_EQ(read(u"test/widget_test.dart"_s), ownTest);

    // Rewriting main.dart takes MyApp away while the test file stays the same, and that alone must
    // trigger the replacement.
    shopApp(u"ShopApp"_s);
    const HealOutcome outcome = FlutterPackageHeal::apply(root());
    EXPECT_EQ(outcome.paths, QStringList{u"test/widget_test.dart"_s});
    EXPECT_EQ(read(u"test/widget_test.dart"_s), smokeTestFor(u"shop_app"_s, u"ShopApp"_s));
}

TEST_F(FlutterPackageHealTest, WidgetFoundFromItsClassWhenRunAppNamesNone)
{
    write(u"pubspec.yaml"_s, u"name: shop_app\n"_s);
    // runApp is given a function call, which names no widget. The name then has to come from the
    // class that extends StatelessWidget.
    write(u"lib/main.dart"_s, u"void main() => runApp(build());\nclass Storefront extends StatelessWidget {}\n"_s);
    write(u"test/widget_test.dart"_s, kBrokenTest);

    EXPECT_EQ(FlutterPackageHeal::apply(root()).notes,
              QStringList{u"Widget test now imports package:shop_app/main.dart and pumps Storefront"_s});
}

TEST_F(FlutterPackageHealTest, MissingWidgetTestIsNeverCreated)
{
    // The app is complete apart from the test file, so the repair has all it needs to write one
    // and must still not do so.
    shopApp();

    EXPECT_FALSE(FlutterPackageHeal::apply(root()).changed);
    EXPECT_FALSE(QFileInfo::exists(path(u"test/widget_test.dart"_s)));
}

TEST_F(FlutterPackageHealTest, NestedTreesWithoutPubspecAreExcludedInANewSettingsFile)
{
    shopApp();
    roleTrees();

    const HealOutcome outcome = FlutterPackageHeal::apply(root());

    // The names are sorted: driver comes first although roleTrees writes passenger first.
    EXPECT_EQ(outcome.notes, QStringList{u"Analyzer excludes nested tree(s) without a pubspec: driver, passenger"_s});
    EXPECT_EQ(outcome.paths, QStringList{u"analysis_options.yaml"_s});
    EXPECT_EQ(read(u"analysis_options.yaml"_s), u"include: package:flutter_lints/flutter.yaml\n"
                                                "analyzer:\n  exclude:\n    - driver/**\n    - passenger/**\n"_s);
}

TEST_F(FlutterPackageHealTest, ExcludesGoDirectlyUnderAnExistingAnalyzerSection)
{
    shopApp();
    roleTrees();
    // The analyzer section exists but has no exclude list. The list must be added inside it,
    // because a second analyzer key would make the YAML invalid.
    write(u"analysis_options.yaml"_s, u"analyzer:\n  errors:\n    todo: ignore\n"_s);

    EXPECT_TRUE(FlutterPackageHeal::apply(root()).changed);

    // The existing errors block keeps its text and moves below the new list. The entries stand in
    // the reverse of the order used in a new file, and no include line is added.
    EXPECT_EQ(read(u"analysis_options.yaml"_s),
              u"analyzer:\n  exclude:\n    - passenger/**\n    - driver/**\n  errors:\n    todo: ignore\n"_s);
}

TEST_F(FlutterPackageHealTest, SecondApplyChangesNothing)
{
    shopApp();
    roleTrees();
    write(u"test/widget_test.dart"_s, kBrokenTest);
    // Both repairs run in one call, and the widget test is reported before the settings file.
    ASSERT_EQ(FlutterPackageHeal::apply(root()).paths,
              (QStringList{u"test/widget_test.dart"_s, u"analysis_options.yaml"_s}));
    // Kept to show that the second run adds no entry twice. The run must recognise its own
    // results: the smoke test as sound and both trees as already excluded.
    const std::optional<QString> settings = read(u"analysis_options.yaml"_s);

    const HealOutcome again = FlutterPackageHeal::apply(root());

    EXPECT_FALSE(again.changed);
    EXPECT_TRUE(again.notes.isEmpty());
    EXPECT_TRUE(again.paths.isEmpty());
    EXPECT_EQ(read(u"analysis_options.yaml"_s), settings);
}

// Describes a folder that looks like a nested tree but has one reason to stay analysed.
struct KeptFolderCase {
    std::string name;
    QString folder;        // its Dart file is "<folder>/lib/main.dart" unless dartPath says
    QString imports;       // the Dart file's text
    QString dartPath = {}; // relative to the project
    bool ownPubspec = false;
};

void PrintTo(const KeptFolderCase &c, std::ostream *out)
{
    *out << c.name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class KeptFolderTest : public FlutterPackageHealTest, public ::testing::WithParamInterface<KeptFolderCase>
{
};

TEST_P(KeptFolderTest, FolderStaysAnalysed)
{
    const KeptFolderCase &c = GetParam();
    // Lists one package under each dependency section, http and integration_test, for the cases
    // that import a listed package.
    shopApp(u"ShopApp"_s, u"dependencies:\n  flutter:\n    sdk: flutter\n  http: ^1.2.0\n"
                          "dev_dependencies:\n  integration_test:\n    sdk: flutter\n"_s);
    write(c.dartPath.isEmpty() ? c.folder + u"/lib/main.dart"_s : c.dartPath, c.imports);
    if (c.ownPubspec)
        write(c.folder + u"/pubspec.yaml"_s, u"name: nested\n"_s);

    // There is no widget test in this project, so the exclusion of folders is the only repair that
    // could change anything.
    const HealOutcome outcome = FlutterPackageHeal::apply(root());

    // The notes are printed on failure, as they name the folder that was wrongly excluded.
    EXPECT_FALSE(outcome.changed) << outcome.notes.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(u"analysis_options.yaml"_s)));
}

// The passenger folder would be excluded as in the tests above, but its own pubspec keeps it.
// flutter_test counts as known although this pubspec doesn't list it. example, integration_test
// and test_driver are kept by name, since their imports are not listed. A folder name with a line
// break must not reach the settings file, where its second half would start a new YAML line. The
// last three folders have Dart files only below folders that the search doesn't enter, so they
// count as having none.
INSTANTIATE_TEST_SUITE_P(
    Folders, KeptFolderTest,
    ::testing::Values(
        KeptFolderCase{"FlutterOnly", u"widgets"_s, u"import 'package:flutter/material.dart';\n"_s},
        KeptFolderCase{"OwnPackage", u"screens"_s, u"import 'package:shop_app/main.dart';\n"_s},
        KeptFolderCase{"FlutterTest", u"checks"_s, u"import 'package:flutter_test/flutter_test.dart';\n"_s},
        KeptFolderCase{"ListedDependency", u"net"_s, u"import 'package:http/http.dart';\n"_s},
        KeptFolderCase{"ListedDevDependency", u"e2e"_s, u"import 'package:integration_test/x.dart';\n"_s},
        KeptFolderCase{"OwnPubspec", u"passenger"_s, u"import 'package:passenger_app/a.dart';\n"_s, {}, true},
        KeptFolderCase{"Hidden", u".passenger"_s, u"import 'package:passenger_app/a.dart';\n"_s},
        KeptFolderCase{"SkipFolder", u"example"_s, u"import 'package:example_app/a.dart';\n"_s},
        KeptFolderCase{"IntegrationTest", u"integration_test"_s, u"import 'package:app_test_kit/a.dart';\n"_s},
        KeptFolderCase{"LineBreakInName", u"evil\n  errors"_s, u"import 'package:passenger_app/a.dart';\n"_s},
        KeptFolderCase{"TestDriver", u"test_driver"_s, u"import 'package:flutter_driver/driver.dart';\n"_s},
        KeptFolderCase{"DartOnlyInNodeModules", u"tools"_s, u"import 'package:passenger_app/a.dart';\n"_s,
                       u"tools/node_modules/pkg/a.dart"_s},
        KeptFolderCase{"DartOnlyInBuild", u"gen"_s, u"import 'package:passenger_app/a.dart';\n"_s,
                       u"gen/build/out/a.dart"_s},
        KeptFolderCase{"DartOnlyInHiddenFolder", u"cache"_s, u"import 'package:passenger_app/a.dart';\n"_s,
                       u"cache/.tmp/a.dart"_s}),
    CaseName());

TEST_F(FlutterPackageHealTest, FirstDartSkipsDependencyFoldersAndTakesTheSourceBehindThem)
{
    // Both skipped folders sort before src, so a search that entered them would return a.dart or
    // b.dart instead. The files can be empty because only their names matter.
    write(u"tree/build/a.dart"_s, {});
    write(u"tree/node_modules/b.dart"_s, {});
    write(u"tree/src/c.dart"_s, {});

    EXPECT_EQ(FlutterPackageHeal::firstDart(path(u"tree"_s)), path(u"tree/src/c.dart"_s));
}

TEST_F(FlutterPackageHealTest, FirstDartFollowsNoSymlink)
{
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(outside.filePath(u"lib"_s)));
    QFile dart(outside.filePath(u"lib/a.dart"_s));
    ASSERT_TRUE(dart.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir().mkpath(path(u"tree"_s)));
    // One link leads to a folder and the other straight to a Dart file, so the test covers both
    // descending through a link and accepting one as the result.
    ASSERT_TRUE(QFile::link(outside.filePath(u"lib"_s), path(u"tree/lib"_s)));
    ASSERT_TRUE(QFile::link(outside.filePath(u"lib/a.dart"_s), path(u"tree/b.dart"_s)));

    EXPECT_EQ(FlutterPackageHeal::firstDart(path(u"tree"_s)), std::nullopt);
}

TEST_F(FlutterPackageHealTest, FirstDartGivesUpAfterItsEntryBudget)
{
    ASSERT_TRUE(QDir().mkpath(path(u"tree/a"_s)));
    // The number of files equals the whole budget, and z.dart comes after them. The names are
    // padded to five digits, which the removals below rely on.
    for (int i = 0; i < FlutterPackageHeal::maxDartSearchEntries; ++i) {
        QFile file(path(u"tree/a/f%1.txt"_s.arg(i, 5, 10, QChar(u'0'))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    write(u"tree/z.dart"_s, {});

    EXPECT_EQ(FlutterPackageHeal::firstDart(path(u"tree"_s)), std::nullopt);

    QFile::remove(path(u"tree/a/f00000.txt"_s));
    // With one file gone, the folder "a" and the remaining files still use up the budget: 1 + (max
    // - 1) = max. Nothing is left for z.dart.
    EXPECT_EQ(FlutterPackageHeal::firstDart(path(u"tree"_s)), std::nullopt) << "the folder itself is an entry too";
    QFile::remove(path(u"tree/a/f00001.txt"_s));
    // Now 1 + (max - 2) entries come before z.dart, which makes it the last one the budget allows.
    EXPECT_EQ(FlutterPackageHeal::firstDart(path(u"tree"_s)), path(u"tree/z.dart"_s));
}

TEST_F(FlutterPackageHealTest, RepairWhoseWriteFailsIsNotReported)
{
    // Both repairs have work to do in this project, so an empty outcome can only come from the
    // failed writes.
    shopApp();
    roleTrees();
    // The settings file's place is a folder, and the test folder leads out of the project: neither
    // file can be written there.
    ASSERT_TRUE(QDir().mkpath(path(u"analysis_options.yaml"_s)));
    QTemporaryDir outside;
    QFile outsideTest(outside.filePath(u"widget_test.dart"_s));
    ASSERT_TRUE(outsideTest.open(QIODevice::WriteOnly));
    outsideTest.write(kBrokenTest.toUtf8());
    // Closing flushes the text, so that apply would find the broken test if it followed the link.
    outsideTest.close();
    ASSERT_TRUE(QFile::link(outside.path(), path(u"test"_s)));

    const HealOutcome outcome = FlutterPackageHeal::apply(root());

    EXPECT_FALSE(outcome.changed);
    EXPECT_TRUE(outcome.notes.isEmpty());
    EXPECT_TRUE(outcome.paths.isEmpty());
    // The file behind the link has to be intact as well: an empty report would not be enough if
    // the text outside the project had been replaced.
    QFile check(outside.filePath(u"widget_test.dart"_s));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(check.readAll()), kBrokenTest);
}

struct PubspecCase {
    std::string name;
    QString pubspec;
    // std::nullopt stands for a pubspec whose name can't be used.
    std::optional<QString> package;
};

void PrintTo(const PubspecCase &c, std::ostream *out)
{
    *out << c.name;
}

class PackageNameTest : public ::testing::TestWithParam<PubspecCase>
{
};

TEST_P(PackageNameTest, ReadsOnlyAValidNameLine)
{
    EXPECT_EQ(FlutterPackageHeal::packageName(GetParam().pubspec), GetParam().package);
}

// The name line may come anywhere but must start in the first column, since an indented one
// belongs to another key. Quotes and a trailing CR are not part of the name. My_App and my-app are
// refused outright instead of being turned into a valid name.
INSTANTIATE_TEST_SUITE_P(Names, PackageNameTest,
                         ::testing::Values(PubspecCase{"Plain", u"name: my_app\n"_s, u"my_app"_s},
                                           PubspecCase{"DoubleQuoted", u"name: \"my_app\"\n"_s, u"my_app"_s},
                                           PubspecCase{"SingleQuoted", u"version: 1\nname: 'my_app'\n"_s, u"my_app"_s},
                                           PubspecCase{"CrLf", u"name: my_app\r\nversion: 1\r\n"_s, u"my_app"_s},
                                           PubspecCase{"UpperCase", u"name: My_App\n"_s, std::nullopt},
                                           PubspecCase{"Hyphen", u"name: my-app\n"_s, std::nullopt},
                                           PubspecCase{"Indented", u"  name: my_app\n"_s, std::nullopt}),
                         CaseName());

TEST_F(FlutterPackageHealTest, InvalidPackageNameChangesNothing)
{
    // A broken widget test and two nested trees are both present, yet neither is repaired, because
    // without a valid package name no import can be told to be the app's own.
    write(u"pubspec.yaml"_s, u"name: My-App\n"_s);
    write(u"lib/main.dart"_s, u"void main() => runApp(const ShopApp());\n"_s);
    write(u"test/widget_test.dart"_s, kBrokenTest);
    roleTrees();

    EXPECT_FALSE(FlutterPackageHeal::apply(root()).changed);
    EXPECT_EQ(read(u"test/widget_test.dart"_s), kBrokenTest);
    EXPECT_FALSE(QFileInfo::exists(path(u"analysis_options.yaml"_s)));
}

TEST(FlutterPackageHealListedTest, ListsTheKeysOfTheDependencySectionsOnly)
{
    // The text holds several traps: sdk lies one level below a package, the comment and the blank
    // line don't end their section, and dev_dependencies is indented by four spaces. The last
    // flutter section has the name of a package but sits at the top level, so uses_material_design
    // is not a dependency.
    const QString pubspec = u"name: app\n"
                            "environment:\n  sdk: '>=3.0.0 <4.0.0'\n"
                            "dependencies:\n  flutter:\n    sdk: flutter\n  # a note\n  provider: ^6.0.0\n\n"
                            "  go_router: any\n"
                            "dev_dependencies:\n    flutter_lints: ^3.0.0\n"
                            "dependency_overrides:\n  meta: 1.9.0\n"
                            "flutter:\n  uses_material_design: true\n"_s;

    EXPECT_EQ(FlutterPackageHeal::listedPackages(pubspec),
              (QSet<QString>{u"flutter"_s, u"provider"_s, u"go_router"_s, u"flutter_lints"_s, u"meta"_s}));
}

struct ShouldTryCase {
    std::string name;
    QString message;
    bool expected;
};

void PrintTo(const ShouldTryCase &c, std::ostream *out)
{
    *out << c.name;
}

class ShouldTryTest : public ::testing::TestWithParam<ShouldTryCase>
{
};

TEST_P(ShouldTryTest, AcceptsPackageLayoutMessages)
{
    // The message alone decides; no project folder is involved in this check.
    EXPECT_EQ(FlutterPackageHeal::shouldTry(GetParam().message), GetParam().expected);
}

// Most cases pair a weak sign with a second one. The widget test's path needs a missing URI or
// MyApp beside it, and uri_does_not_exist by itself is refused but accepted together with
// flutter_riverpod. Letter case is ignored, as "Test/Widget_Test.dart" and "DRIVER/" show. The
// refused cases matter as much, because they keep ordinary syntax errors from starting a repair of
// the package layout.
INSTANTIATE_TEST_SUITE_P(
    Messages, ShouldTryTest,
    ::testing::Values(
        ShouldTryCase{"WidgetTestMissingUri",
                      u"error • Target of URI doesn't exist • test/widget_test.dart:3:8 • uri_does_not_exist"_s, true},
        ShouldTryCase{"WidgetTestMyApp", u"Test/Widget_Test.dart: The name 'MyApp' isn't a class"_s, true},
        ShouldTryCase{"WidgetTestAlone", u"test/widget_test.dart:3: error"_s, false},
        ShouldTryCase{"PassengerFolder", u"lib/x.dart imports passenger/lib/home.dart"_s, true},
        ShouldTryCase{"DriverFolder", u"DRIVER/lib/main.dart: error"_s, true},
        ShouldTryCase{"PassengerPackage", u"package:passenger_app/home.dart not found"_s, true},
        ShouldTryCase{"DriverPackage", u"package:driver_app/x.dart"_s, true},
        ShouldTryCase{"GeneratedPackage", u"package:you_are_qel_demo/main.dart"_s, true},
        ShouldTryCase{"OtherGeneratedPackage", u"package:riv_ove_z_uvaviv/main.dart"_s, true},
        ShouldTryCase{"RiverpodMissing", u"flutter_riverpod • uri_does_not_exist"_s, true},
        ShouldTryCase{"NotADependency", u"uri_does_not_exist: package x isn't a dependency"_s, true},
        ShouldTryCase{"MissingUriAlone", u"error • uri_does_not_exist"_s, false},
        ShouldTryCase{"Unrelated", u"Expected ';' after this."_s, false}),
    CaseName());

} // namespace
