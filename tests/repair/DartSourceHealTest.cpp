/*
 * Pins the repair of Flutter sources whose content was overwritten by an Xcode project dump, and
 * of services that look up their client through a BuildContext. The first half checks the text
 * functions by themselves: the decision whether to try, the class name and the replacement files.
 * The DartSourceRepair tests then write files into a temporary working copy, run apply on it and
 * compare the outcome and the files on disk. Several run it again, since a repaired tree must
 * count as unchanged.
 */
#include "RepairTestSupport.h"

#include "files/FilesTestSupport.h"
#include "workspace/repair/DartSourceHeal.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// The smallest content the tests use as a dump: the marker comment and an empty object list. Tests
// write it under different names, so what differs between results comes from the path.
const QByteArray kDump = "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjects = {\n\t};\n}\n";

// The note apply gives for a replaced dump. It is compared as a whole, so the wording and the dash
// have to match exactly.
QString restored(const QString &path)
{
    return u"Restored "_s + path + u" — it contained Xcode project.pbxproj, not Dart"_s;
}

// A build message and whether it is reason enough to run the repair.
struct TryCase {
    const char *name;
    QString message;
    bool expected;
};

void PrintTo(const TryCase &c, std::ostream *out)
{
    *out << c.name;
}

class ShouldTry : public ::testing::TestWithParam<TryCase>
{
};

TEST_P(ShouldTry, AnswersByTheMarkersInAnyLetterCase)
{
    EXPECT_EQ(DartSourceHeal::shouldTry(GetParam().message), GetParam().expected);
}

// Some markers are enough alone, such as "missing_digit". "Exponential notation" and
// "$(inherited)" count only when the message also mentions Dart, in any letter case: "lib/a.DART:
// $(inherited) unexpected" is a yes, and the same text without the file is a no. An ordinary
// analyzer error that names a Dart file must stay a no.
INSTANTIATE_TEST_SUITE_P(
    Markers, ShouldTry,
    ::testing::Values(TryCase{"ExpectedExecutableInCapitals", u"error: EXPECTED_EXECUTABLE at 3"_s, true},
                      TryCase{"MissingDigit", u"missing_digit"_s, true},
                      TryCase{"ExponentialWithDart", u"Exponential notation in lib/main.dart"_s, true},
                      TryCase{"ExponentialWithoutDart", u"exponential notation somewhere"_s, false},
                      TryCase{"InheritedWithDart", u"lib/a.DART: $(inherited) unexpected"_s, true},
                      TryCase{"InheritedWithoutDart", u"$(inherited) unexpected"_s, false},
                      TryCase{"ObjectId", u"9740EEB11CF90186004384FC"_s, true},
                      TryCase{"PbxGroupSection", u"Begin PBXGroup section"_s, true},
                      TryCase{"ElidedList", u"found ...[...] here"_s, true},
                      TryCase{"PlainAnalyzerError", u"Undefined name 'foo' in lib/main.dart"_s, false}),
    CaseName());

// A file name without its extension, and the Dart class name made from it.
struct NameCase {
    const char *name;
    QString stem;
    QString expected;
};

void PrintTo(const NameCase &c, std::ostream *out)
{
    *out << c.name;
}

class ClassName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(ClassName, IsAnIdentifierThatStartsWithALetter)
{
    EXPECT_EQ(DartSourceHeal::className(GetParam().stem), GetParam().expected);
}

// Underscores split the stem, characters other than ASCII letters and digits are dropped, and the
// first character left in each part is raised. So "it's_$cash\" becomes "its" and "cash", then
// ItsCash, and "ünïcode" becomes Ncode. Capitals further in are kept. A class can't start with a
// digit, so "2fa_screen" gets Screen in front, and a stem with nothing usable becomes Screen
// alone. Text and Scaffold get Screen at the end, because the stub uses widgets of those names and
// its own class would hide them.
INSTANTIATE_TEST_SUITE_P(Stems, ClassName,
                         ::testing::Values(NameCase{"SnakeCase", u"course_detail_screen"_s, u"CourseDetailScreen"_s},
                                           NameCase{"CapitalsInsideStay", u"my_URL_view"_s, u"MyURLView"_s},
                                           NameCase{"EdgeAndDoubledUnderscores", u"__home__screen_"_s, u"HomeScreen"_s},
                                           NameCase{"EmptyName", QString(), u"Screen"_s},
                                           NameCase{"LeadingDigit", u"2fa_screen"_s, u"Screen2faScreen"_s},
                                           NameCase{"QuotesAndDollars", u"it's_$cash\\"_s, u"ItsCash"_s},
                                           NameCase{"NonAsciiLetters", u"écran_ünïcode"_s, u"CranNcode"_s},
                                           NameCase{"OnlySymbols", u"%%_!!"_s, u"Screen"_s},
                                           NameCase{"ShadowsTheStubsText", u"text"_s, u"TextScreen"_s},
                                           NameCase{"ShadowsScaffold", u"scaffold"_s, u"ScaffoldScreen"_s}),
                         CaseName());

// The whole text is compared, since it is written to the user's project as it stands. A change to
// the template has to be made here too.
TEST(DartSourceTexts, StubScreenIsTheGoldenText)
{
    EXPECT_EQ(DartSourceHeal::stubScreen(u"HomeScreen"_s),
              u"import 'package:flutter/material.dart';\n\nclass HomeScreen extends StatelessWidget {\n"
              "  const HomeScreen({super.key});\n  @override\n  Widget build(BuildContext context) {\n"
              "    return const Scaffold(body: Center(child: Text('HomeScreen')));\n  }\n}\n"_s);
}

// The name also goes into a single-quoted Dart string. There a quote would end the text, a dollar
// sign would start an interpolation and a backslash would escape what follows, so each gets a
// backslash.
TEST(DartSourceTexts, StubScreenEscapesItsQuotedName)
{
    EXPECT_TRUE(DartSourceHeal::stubScreen(u"A'b$c\\"_s).contains(u"Text('A\\'b\\$c\\\\')"_s));
}

TEST(DartSourceTexts, CourseDetailIsFixedAndEndsWithALineFeed)
{
    const QString text = DartSourceHeal::reconstructCourseDetail();
    EXPECT_TRUE(
        text.startsWith(u"import 'package:flutter/material.dart';\nimport 'package:provider/provider.dart';\n"_s));
    EXPECT_TRUE(text.contains(u"  const CourseDetailScreen({super.key, required this.courseId});"_s));
    EXPECT_TRUE(text.contains(u"    _lessonsFuture = api.getLessons(widget.courseId);"_s));
    EXPECT_TRUE(text.endsWith(u"}\n"_s));
    // UTF-8 size equals the QString length only when each character is ASCII, as any other takes
    // more bytes than units.
    EXPECT_EQ(text.toUtf8().size(), text.size()) << "ASCII only";
}

// The files present in the project and the complete main.dart expected for them.
struct MainCase {
    const char *name;
    QStringList present;
    QString expected;
};

void PrintTo(const MainCase &c, std::ostream *out)
{
    *out << c.name;
}

// The part shared by the expected files. It starts with the two line feeds that end the last
// import and leave a blank line, and stops inside build(), where the cases begin to differ.
const QString kMainHead = u"\n\nvoid main() {\n  runApp(const App());\n}\n\nclass App extends StatelessWidget {\n"
                          "  const App({super.key});\n\n  @override\n  Widget build(BuildContext context) {\n"_s;

class MainFile : public ::testing::TestWithParam<MainCase>
{
};

TEST_P(MainFile, FollowsTheScreensAndServicesThatExist)
{
    QTemporaryDir dir;
    // No content is passed, so the cases differ only in which files exist.
    for (const QString &path : GetParam().present)
        putFile(dir.path(), path);
    EXPECT_EQ(DartSourceHeal::reconstructMain(dir.path()), GetParam().expected);
}

// Without services the app is a plain MaterialApp and provider isn't imported. With one it is
// wrapped in MultiProvider, and without a home screen file a simple Scaffold stands in as home.
// CourseService gets the client through a ProxyProvider only if api_client.dart exists. Otherwise
// it is built without arguments, so the generated file never refers to a class that has no import.
INSTANTIATE_TEST_SUITE_P(
    Projects, MainFile,
    ::testing::Values(
        MainCase{"HomeScreenOnly",
                 {u"lib/screens/home_screen.dart"_s},
                 u"import 'package:flutter/material.dart';\nimport 'screens/home_screen.dart';"_s + kMainHead
                     + u"    return MaterialApp(\n      title: 'App',\n      debugShowCheckedModeBanner: false,\n"
                       "      home: const HomeScreen(),\n    );\n  }\n}\n"_s},
        MainCase{
            "ApiClientAndCourseService",
            {u"lib/services/api_client.dart"_s, u"lib/services/course_service.dart"_s},
            u"import 'package:flutter/material.dart';\nimport 'package:provider/provider.dart';\n"
            "import 'services/api_client.dart';\nimport 'services/course_service.dart';"_s
                + kMainHead
                + u"    return MultiProvider(\n      providers: [\n"
                  "        Provider(create: (_) => ApiClient()),\n"
                  "        ProxyProvider<ApiClient, CourseService>(update: (_, api, __) => CourseService(api: api)),\n"
                  "      ],\n      child: MaterialApp(\n        title: 'App',\n"
                  "        debugShowCheckedModeBanner: false,\n"
                  "        home: const Scaffold(body: Center(child: Text('Home'))),\n      ),\n    );\n  }\n}\n"_s},
        MainCase{
            "CourseServiceWithoutApiClient",
            {u"lib/services/course_service.dart"_s},
            u"import 'package:flutter/material.dart';\nimport 'package:provider/provider.dart';\n"
            "import 'services/course_service.dart';"_s
                + kMainHead
                + u"    return MultiProvider(\n      providers: [\n"
                  "        Provider(create: (_) => CourseService()),\n"
                  "      ],\n      child: MaterialApp(\n        title: 'App',\n"
                  "        debugShowCheckedModeBanner: false,\n"
                  "        home: const Scaffold(body: Center(child: Text('Home'))),\n      ),\n    );\n  }\n}\n"_s}),
    CaseName());

// A service in the exact form the repair knows: a plain class declaration and methods that fetch
// the client with Provider.of.
const QByteArray kCourseService = "import 'package:flutter/material.dart';\n"
                                  "import 'package:provider/provider.dart';\n"
                                  "import 'api_client.dart';\n\n"
                                  "class CourseService {\n"
                                  "  Future<void> a(BuildContext context) => "
                                  "Provider.of<ApiClient>(context, listen: false).get('a');\n"
                                  "  Future<void> b(BuildContext context) => "
                                  "Provider.of<ApiClient>(context, listen: false).get('b');\n"
                                  "}\n";
// The same service afterwards. The provider import is gone, a constructor and a field are added
// right after the class line, and each lookup has become `_api`. The methods keep their
// BuildContext parameter, so existing calls still fit, and the material import stays because that
// type needs it. The optional `api` argument is the one the generated main.dart passes.
const QByteArray kCourseServiceHealed = "import 'package:flutter/material.dart';\n"
                                        "import 'api_client.dart';\n\n"
                                        "class CourseService {\n"
                                        "  CourseService({ApiClient? api}) : _api = api ?? ApiClient();\n"
                                        "  final ApiClient _api;\n\n"
                                        "  Future<void> a(BuildContext context) => _api.get('a');\n"
                                        "  Future<void> b(BuildContext context) => _api.get('b');\n"
                                        "}\n";

// GoogleTest builds a new fixture for each test, so each starts with its own directories.
class DartSourceRepair : public ::testing::Test
{
protected:
    HealOutcome heal() { return DartSourceHeal::apply(root); }

    // Must be declared before `root`, which is initialized from it. Members are initialized in the
    // order of declaration.
    WorkingCopyDirs dirs;
    QString root = dirs.root;
};

} // namespace

// The stub is no longer a dump, so the second pass finds no work. A repair that reported a change
// each time could keep its caller rebuilding.
TEST_F(DartSourceRepair, ADumpBecomesAStubScreenAndASecondPassSaysNothing)
{
    putFile(root, u"lib/screens/home_screen.dart"_s, kDump);
    putFile(root, u"lib/screens/ok_screen.dart"_s, "class OkScreen {}\n");

    const HealOutcome first = heal();
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(first.notes, QStringList{restored(u"lib/screens/home_screen.dart"_s)});
    EXPECT_EQ(first.paths, QStringList{u"lib/screens/home_screen.dart"_s});
    EXPECT_EQ(fileContent(root, u"lib/screens/home_screen.dart"_s),
              DartSourceHeal::stubScreen(u"HomeScreen"_s).toUtf8());
    // A healthy file next to a dump keeps its content.
    EXPECT_EQ(fileContent(root, u"lib/screens/ok_screen.dart"_s), "class OkScreen {}\n");

    const HealOutcome second = heal();
    EXPECT_FALSE(second.changed);
    EXPECT_TRUE(second.notes.isEmpty());
    EXPECT_TRUE(second.paths.isEmpty());
}

// The three names hold the same dump and get three different replacements. Only "main.dart" in
// lower case becomes the app's entry point, while "Main.dart" gets a stub with the class Main.
// This test needs a file system that tells letter case apart, or the two would be one file. The
// course detail screen is recognized in any folder, here "lib/deep/er". The extension must be
// lower case, so LOUD.DART keeps its dump.
TEST_F(DartSourceRepair, TheFileNameAloneChoosesTheReplacement)
{
    putFile(root, u"lib/main.dart"_s, kDump);
    putFile(root, u"lib/Main.dart"_s, kDump);
    putFile(root, u"lib/deep/er/course_detail_screen.dart"_s, kDump);
    // Not a dump itself. It is here so that the rebuilt main.dart has a home screen to import.
    putFile(root, u"lib/screens/home_screen.dart"_s, "class HomeScreen {}\n");
    putFile(root, u"lib/LOUD.DART"_s, kDump);

    const HealOutcome outcome = heal();
    EXPECT_EQ(outcome.notes.size(), outcome.paths.size());
    // Compared as sets, because the order among several dumps isn't part of what this test fixes.
    EXPECT_EQ(QSet<QString>(outcome.paths.begin(), outcome.paths.end()),
              (QSet<QString>{u"lib/main.dart"_s, u"lib/Main.dart"_s, u"lib/deep/er/course_detail_screen.dart"_s}));
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), DartSourceHeal::reconstructMain(root).toUtf8());
    EXPECT_TRUE(fileContent(root, u"lib/main.dart"_s).contains("home: const HomeScreen()"));
    EXPECT_EQ(fileContent(root, u"lib/Main.dart"_s), DartSourceHeal::stubScreen(u"Main"_s).toUtf8());
    EXPECT_EQ(fileContent(root, u"lib/deep/er/course_detail_screen.dart"_s),
              DartSourceHeal::reconstructCourseDetail().toUtf8());
    EXPECT_EQ(fileContent(root, u"lib/LOUD.DART"_s), kDump);
}

TEST_F(DartSourceRepair, HostileFileNamesGetStubsThatCompile)
{
    // A blank doesn't split words as an underscore does: "it's $money" loses the quote, blank and
    // dollar sign and becomes Itsmoney. "9_lives" becomes 9Lives and then gets Screen in front.
    putFile(root, u"lib/it's $money.dart"_s, kDump);
    putFile(root, u"lib/9_lives.dart"_s, kDump);

    EXPECT_EQ(heal().paths.size(), 2);
    EXPECT_EQ(fileContent(root, u"lib/it's $money.dart"_s), DartSourceHeal::stubScreen(u"Itsmoney"_s).toUtf8());
    EXPECT_EQ(fileContent(root, u"lib/9_lives.dart"_s), DartSourceHeal::stubScreen(u"Screen9Lives"_s).toUtf8());
}

TEST_F(DartSourceRepair, TheServicesTakeTheirClientOnceAndOnlyWithTheExactDeclaration)
{
    putFile(root, u"lib/services/course_service.dart"_s, kCourseService);
    // Has the same lookup, but its class line says "extends Base". The constructor and field are
    // inserted at the exact declaration, so without that match the lookups must stay too, or they
    // would refer to an `_api` that doesn't exist.
    const QByteArray otherForm =
        "import 'package:provider/provider.dart';\n"
        "class ProgressService extends Base {\n"
        "  void a(BuildContext context) => Provider.of<ApiClient>(context, listen: false);\n}\n";
    putFile(root, u"lib/services/progress_service.dart"_s, otherForm);

    const HealOutcome first = heal();
    EXPECT_EQ(first.notes, QStringList{u"CourseService now takes ApiClient instead of a missing BuildContext"_s});
    EXPECT_EQ(first.paths, QStringList{u"lib/services/course_service.dart"_s});
    EXPECT_EQ(fileContent(root, u"lib/services/course_service.dart"_s), kCourseServiceHealed);
    EXPECT_EQ(fileContent(root, u"lib/services/progress_service.dart"_s), otherForm);

    // A second pass must not insert the constructor and field again.
    EXPECT_FALSE(heal().changed);
    EXPECT_EQ(fileContent(root, u"lib/services/course_service.dart"_s), kCourseServiceHealed);
}

TEST_F(DartSourceRepair, ADumpComesBeforeAServiceInTheNotes)
{
    // The service is written first, so the order of the notes can't come from the order in which
    // the files were created.
    putFile(root, u"lib/services/course_service.dart"_s, kCourseService);
    putFile(root, u"lib/screens/home_screen.dart"_s, kDump);

    const HealOutcome outcome = heal();
    EXPECT_EQ(outcome.paths, (QStringList{u"lib/screens/home_screen.dart"_s, u"lib/services/course_service.dart"_s}));
    EXPECT_EQ(outcome.notes.size(), 2);
}

// The repair works below "lib" only, so a service outside it is left as it is. A root that doesn't
// exist gives an unchanged outcome too, not an error.
TEST_F(DartSourceRepair, WithoutALibFolderNothingIsTouched)
{
    putFile(root, u"services/course_service.dart"_s, kCourseService);
    const HealOutcome outcome = heal();
    EXPECT_FALSE(outcome.changed);
    EXPECT_TRUE(outcome.notes.isEmpty());
    EXPECT_FALSE(DartSourceHeal::apply(root + u"/missing"_s).changed);
}

TEST_F(DartSourceRepair, AFailedWriteIsNoRepair)
{
    // The atomic write's temporary name beside a 250-character name is too long for the folder.
    const QString name = u"lib/"_s + QString(245, u'a') + u".dart"_s;
    putFile(root, name, kDump);

    // The name is 245 + 5 = 250 characters long, which is itself allowed. A dump was found, but
    // `changed` may be set only after a write succeeded, and the failed attempt must leave the old
    // content whole.
    EXPECT_FALSE(heal().changed);
    EXPECT_EQ(fileContent(root, name), kDump);
}

// The three links take different ways out: a linked file, a linked folder met while walking, and a
// linked "services" folder holding a file the service repair looks for. Each target would be
// repaired if it lay inside, so an unchanged outcome shows that the links are what stops it.
TEST_F(DartSourceRepair, LinksLeadingOutsideAreNeitherFollowedNorWritten)
{
    putFile(dirs.outside, u"victim.dart"_s, kDump);
    putFile(dirs.outside, u"folder/inner.dart"_s, kDump);
    putFile(dirs.outside, u"services/course_service.dart"_s, kCourseService);
    putFolder(root, u"lib"_s);
    putLink(dirs.outside + u"/victim.dart"_s, root, u"lib/victim.dart"_s);
    putLink(dirs.outside + u"/folder"_s, root, u"lib/folder"_s);
    putLink(dirs.outside + u"/services"_s, root, u"lib/services"_s);

    EXPECT_FALSE(heal().changed);
    EXPECT_EQ(fileContent(dirs.outside, u"victim.dart"_s), kDump);
    EXPECT_EQ(fileContent(dirs.outside, u"folder/inner.dart"_s), kDump);
    EXPECT_EQ(fileContent(dirs.outside, u"services/course_service.dart"_s), kCourseService);
}

// The starting folder needs its own check: skipping links found during the walk says nothing about
// the folder where the walk begins.
TEST_F(DartSourceRepair, ALibThatIsALinkIsNotWalked)
{
    putFile(dirs.outside, u"lib/main.dart"_s, kDump);
    putLink(dirs.outside + u"/lib"_s, root, u"lib"_s);

    EXPECT_FALSE(heal().changed);
    EXPECT_EQ(fileContent(dirs.outside, u"lib/main.dart"_s), kDump);
}

TEST_F(DartSourceRepair, AFileTooLargeForADumpIsPassedOver)
{
    QByteArray huge = kDump;
    // The blanks alone reach the limit, so together with the dump the file is over it by the
    // length of kDump. It still begins like a dump, which leaves the size as the reason to pass it
    // over.
    huge.append(QByteArray(DartSourceHeal::maxFileBytes, ' '));
    putFile(root, u"lib/huge.dart"_s, huge);

    EXPECT_FALSE(heal().changed);
    // The size is enough to show that no stub was written, as a stub would be far shorter.
    EXPECT_EQ(QFileInfo(root + u"/lib/huge.dart"_s).size(), huge.size());
}

TEST_F(DartSourceRepair, PathsAreRelativeToANestedRoot)
{
    const QString mobile = root + u"/mobile"_s;
    putFile(mobile, u"lib/screens/home_screen.dart"_s, kDump);

    // The root is given with a detour and a trailing slash, and the reported path must still start
    // at "lib" with no trace of "mobile". The plain form then finds nothing left to do, so both
    // spellings reached the same folder.
    EXPECT_EQ(DartSourceHeal::apply(mobile + u"/../mobile/"_s).paths, QStringList{u"lib/screens/home_screen.dart"_s});
    EXPECT_FALSE(DartSourceHeal::apply(mobile).changed);
}
