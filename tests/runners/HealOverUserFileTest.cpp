// Every local repair over a file the user wrote: the user's text survives, on disk or in a backup
// folder the repair names, whether the repair replaces the file whole, takes it out, or meets a
// save made by another program between its last look and its rename.
#include "workspace/files/WorkingCopyTesting.h"
#include "workspace/repair/DartSourceHeal.h"
#include "workspace/repair/FlutterPackageHeal.h"
#include "workspace/runners/LocalNextRunner.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "IosProjectFixture.h"
#include "support/TestCases.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kUsersPodfile = "platform :ios, '13.0'\n"
                                 "target 'Runner' do\n"
                                 "  use_frameworks!\n"
                                 "  pod 'Charts'\n"
                                 "  target 'RunnerTests' do\n"
                                 "    inherit! :search_paths\n"
                                 "  end\n"
                                 "end\n";
const QByteArray kUsersTest =
    "import 'package:flutter_test/flutter_test.dart';\n"
    "import 'package:other_name/main.dart';\n"
    "// the user's own checks\n"
    "void main() { testWidgets('cart', (t) async { await t.pumpWidget(const MyApp()); }); }\n";
const QByteArray kDump = "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjects = {\n\t};\n}\n";
const QByteArray kCourseService =
    "import 'package:provider/provider.dart';\n"
    "class CourseService {\n"
    "  void load(BuildContext context) => Provider.of<ApiClient>(context, listen: false);\n"
    "}\n";

class HealTest;

// One repair over one file of the user's.
struct HealCase {
    const char *name;
    QString path;     // the user's file, relative to the project
    QByteArray users; // its text before the repair
    // The rest of the project the repair needs.
    std::function<void(HealTest &)> project;
    // Runs the repair and returns what it said: its log lines, notes and the backups it named.
    std::function<QStringList(HealTest &)> heal;
    // A save by another program between the repair's last look at the file and its rename; none
    // when nothing else writes.
    std::optional<QByteArray> savedAtTheLastLook = {};
};

void PrintTo(const HealCase &c, std::ostream *out)
{
    *out << c.name;
}

class HealTest : public IosProjectTest, public ::testing::WithParamInterface<HealCase>
{
public:
    void TearDown() override
    {
        WorkingCopyTesting::setBeforeReplace({});
        IosProjectTest::TearDown();
    }

    using IosProjectTest::collect;
    using IosProjectTest::iosDir;
    using IosProjectTest::lines;
    using IosProjectTest::root;
    using IosProjectTest::write;

    // The backup file a repair named for the path: the first ".qel/backup/…" it said, that file
    // itself or the folder that holds it at the path.
    std::optional<QString> namedBackupOf(const QStringList &said, const QString &path) const
    {
        static const QRegularExpression backup(u"\\.qel/backup/\\S+"_s);
        for (const QString &text : said) {
            const QRegularExpressionMatch match = backup.match(text);
            if (match.hasMatch())
                return match.captured().endsWith(path) ? match.captured() : match.captured() + u'/' + path;
        }
        return std::nullopt;
    }
};

QStringList notesAndKept(const HealOutcome &outcome)
{
    return outcome.notes + outcome.kept;
}

void shopApp(HealTest &t)
{
    t.write(u"pubspec.yaml"_s, "name: shop_app\n");
    t.write(u"lib/main.dart"_s, "import 'package:flutter/material.dart';\nvoid main() => runApp(const ShopApp());\n");
}

void iosFolder(HealTest &t)
{
    t.write(u"ios/Runner/Info.plist"_s, "<plist/>\n");
}

QStringList healPodfileTargets(HealTest &t)
{
    LocalXcodeRunner::healPodfileMissingTargets(t.iosDir(), t.collect());
    return t.lines();
}

QStringList healDart(HealTest &t)
{
    return notesAndKept(DartSourceHeal::apply(t.root()));
}

} // namespace

TEST_P(HealTest, TheUsersTextSurvivesOnDiskOrNamedInABackup)
{
    const HealCase &c = GetParam();
    write(c.path, c.users);
    c.project(*this);
    bool saved = false;
    WorkingCopyTesting::setBeforeReplace([&](const QString &path) {
        if (path == c.path && c.savedAtTheLastLook && !std::exchange(saved, true))
            write(c.path, *c.savedAtTheLastLook);
    });

    const QStringList said = c.heal(*this);

    if (c.savedAtTheLastLook) {
        ASSERT_TRUE(saved) << "the repair never came to write " << c.path.toStdString();
        EXPECT_EQ(read(c.path), *c.savedAtTheLastLook) << said.join(u'\n').toStdString();
        return;
    }
    EXPECT_NE(read(c.path), c.users) << "the repair changed nothing";
    const std::optional<QString> kept = namedBackupOf(said, c.path);
    ASSERT_TRUE(kept) << "no backup named in: " << said.join(u'\n').toStdString();
    EXPECT_EQ(read(*kept), c.users) << kept->toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Repairs, HealTest,
    ::testing::Values(
        HealCase{"PackageHealOverAUserWrittenWidgetTest", u"test/widget_test.dart"_s, kUsersTest, shopApp,
                 [](HealTest &t) { return notesAndKept(FlutterPackageHeal::apply(t.root())); }},
        HealCase{"CocoaPodsScaffoldRemoval", u"ios/Podfile"_s, kUsersPodfile, iosFolder,
                 [](HealTest &t) {
                     LocalXcodeRunner::removeCocoaPodsScaffold(t.iosDir(), t.collect());
                     return t.lines();
                 }},
        HealCase{"CleanPodfileOverAUserEditedPodfile", u"ios/Podfile"_s, kUsersPodfile, iosFolder,
                 [](HealTest &t) {
                     LocalXcodeRunner::writeCleanFlutterPodfile(t.iosDir(), fakeTool(u"flutter"_s), t.collect());
                     return t.lines();
                 }},
        HealCase{"PodfileTestTargetHeal", u"ios/Podfile"_s, kUsersPodfile, iosFolder, healPodfileTargets},
        HealCase{"PodfileTestTargetHealWhileTheUserSaves", u"ios/Podfile"_s, kUsersPodfile, iosFolder,
                 healPodfileTargets, kUsersPodfile + "# saved by an editor\n"},
        HealCase{"XcconfigPolicyWhileTheUserSaves", u"ios/Flutter/Debug.xcconfig"_s,
                 "#include \"Generated.xcconfig\"\nOTHER_LDFLAGS=-ObjC\n", iosFolder,
                 [](HealTest &t) {
                     LocalXcodeRunner::applyNoCodesignPolicy(t.root(), t.collect());
                     return t.lines();
                 },
                 "#include \"Generated.xcconfig\"\nOTHER_LDFLAGS=-ObjC -lz\n"},
        HealCase{"DartSourceHealOverADump", u"lib/screens/home_screen.dart"_s, kDump, [](HealTest &) {}, healDart},
        HealCase{"DartServiceHealWhileTheUserSaves", u"lib/services/course_service.dart"_s, kCourseService,
                 [](HealTest &) {}, healDart, kCourseService + "// the user's own line\n"},
        HealCase{"NpmHealOverTheUsersOwnDevScript", u"package.json"_s,
                 R"({"dependencies": {"next": "14"}, "scripts": {"dev": "concurrently api next"}})", [](HealTest &) {},
                 [](HealTest &t) {
                     LocalNextRunner::healPackageScriptsIfNeeded(t.root(), t.collect(), true);
                     return t.lines();
                 }},
        HealCase{"NpmHealOverAPackageJsonChangedJustBeforeTheWrite", u"package.json"_s,
                 R"({"dependencies": {"next": "14"}})", [](HealTest &) {},
                 [](HealTest &t) {
                     LocalNextRunner::healPackageScriptsIfNeeded(t.root(), t.collect());
                     return t.lines();
                 },
                 R"({"dependencies": {"next": "14", "zod": "3"}})"}),
    CaseName());
