/*
 * Rewrites two files of a Flutter project so that its widget test and analyzer settings fit its
 * own package. The entry point reads pubspec.yaml for the package name and listed packages, then
 * runs the widget test repair and the analyzer repair; either may find nothing to do without
 * stopping the other. Both work out a complete new text and hand it over together with the text
 * they read. The outcome counts as changed when it holds a note, so a repair must add one after
 * writing. YAML and Dart are examined by patterns and plain text search, not parsed.
 */
#include "workspace/repair/FlutterPackageHeal.h"

#include "common/UnicodePattern.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkingCopyWalk.h"
#include "workspace/runners/ProjectFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel::FlutterPackageHeal {

namespace {

const QString kWidgetTest = u"test/widget_test.dart"_s;
const QString kAnalysisOptions = u"analysis_options.yaml"_s;
// Contains no "analyzer:", so appendExcludes adds the whole section to it.
const QString kDefaultAnalysisOptions = u"include: package:flutter_lints/flutter.yaml\n"_s;
// A generated project's sources are small; a larger file is not one of them.
constexpr qint64 kMaxReadBytes = 4 * 1024 * 1024;

std::optional<QString> readText(const QString &path)
{
    auto text = WorkingCopy::readText(path, kMaxReadBytes);
    if (!text)
        return std::nullopt;
    return *std::move(text);
}

std::optional<QString> firstGroup(const QString &text, const QString &pattern)
{
    // Multiline mode lets ^ and $ match at each line, which packageName needs when "name:" is not
    // the first line.
    const QRegularExpression expression = unicodePattern(pattern, QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = expression.match(matchableText(text));
    if (!match.hasMatch() || !match.hasCaptured(1))
        return std::nullopt;
    return match.captured(1);
}

QStringList allGroups(const QString &text, const QString &pattern)
{
    QStringList groups;
    const QRegularExpression expression = unicodePattern(pattern);
    for (const QRegularExpressionMatch &match : expression.globalMatch(matchableText(text))) {
        if (match.hasCaptured(1))
            groups.append(match.captured(1));
    }
    return groups;
}

// Both names are pasted in unescaped; the patterns that supply them admit only letters, digits and
// underscores.
QString smokeTest(const QString &package, const QString &widget)
{
    return u"import 'package:flutter_test/flutter_test.dart';\n"_s + u"import 'package:"_s + package
           + u"/main.dart';\n"_s + u"\n"_s + u"void main() {\n"_s
           + u"  testWidgets('app boots', (WidgetTester tester) async {\n"_s + u"    await tester.pumpWidget(const "_s
           + widget + u"());\n"_s + u"    expect(find.byType("_s + widget + u"), findsOneWidget);\n"_s + u"  });\n"_s
           + u"}\n"_s;
}

// The text of a file the repairs may rewrite, as ProjectFolder::replace takes it back.
std::optional<QString> readProjectText(const QString &root, const QString &relative)
{
    return ProjectFolder(root).readText(relative, kMaxReadBytes);
}

// Writes inside the project folder only, over the text read there alone; whether it was written.
bool writeProjectFile(const QString &root, const QString &relative, const std::optional<QString> &read,
                      const QString &text, ProjectFolder::EarlierText earlier, HealOutcome &outcome)
{
    const Expected<QString, QString> kept = ProjectFolder(root).replace(relative, read, text.toUtf8(), earlier);
    if (!kept)
        return false;
    // An empty result is still a successful write; it just leaves nothing to list in outcome.kept.
    if (!kept->isEmpty())
        outcome.kept.append(*kept);
    return true;
}

std::optional<QString> rootWidget(const QString &root)
{
    const std::optional<QString> main = readText(root + u"/lib/main.dart"_s);
    if (!main)
        return std::nullopt;
    // "runApp(const ShopApp())" gives "ShopApp". An argument that is not a capitalized call, as in
    // "runApp(app)", falls through to the first class extending StatelessWidget or StatefulWidget.
    if (auto widget = firstGroup(*main, uR"(runApp\(\s*(?:const\s+)?([A-Z][A-Za-z0-9_]*)\s*\()"_s))
        return widget;
    return firstGroup(*main, uR"(class\s+([A-Z][A-Za-z0-9_]*)\s+extends\s+(?:Stateless|Stateful)Widget)"_s);
}

void healWidgetTest(const QString &root, const QString &package, HealOutcome &outcome)
{
    // Without a widget name the replacement test would have nothing to pump, so the test is left
    // as it is.
    const std::optional<QString> widget = rootWidget(root);
    if (!widget)
        return;
    // This repair only rewrites an existing test; it does not create one.
    const std::optional<QString> test = readProjectText(root, kWidgetTest);
    if (!test)
        return;
    // Only the first import of a main.dart counts. A test without one is not a package mismatch,
    // but may still be replaced for its widget.
    const std::optional<QString> imported = firstGroup(*test, uR"(package:([a-z][a-z0-9_]*)/main\.dart)"_s);
    const bool wrongPackage = imported && *imported != package;
    // A mention of "MyApp" anywhere in the test is enough, unless the app's root widget really has
    // that name.
    const bool wrongWidget = test->contains(u"MyApp"_s) && *widget != u"MyApp"_s;
    // The test is replaced whole: the user's own is kept.
    if ((!wrongPackage && !wrongWidget)
        || !writeProjectFile(root, kWidgetTest, test, smokeTest(package, *widget), ProjectFolder::EarlierText::Kept,
                             outcome))
        return;
    outcome.notes.append(u"Widget test now imports package:"_s + package + u"/main.dart and pumps "_s + *widget);
    outcome.paths.append(kWidgetTest);
}

// A folder whose first Dart file imports a package that neither the project is nor lists.
bool importsForeignPackage(const QString &folder, const QString &package, const QSet<QString> &listed)
{
    // One file stands for the whole folder: a folder without Dart files, or whose first file can't
    // be read, is not foreign.
    const std::optional<QString> dart = firstDart(folder);
    if (!dart)
        return false;
    const QString text = readText(*dart).value_or(QString());
    const QStringList imported = allGroups(text, uR"(package:([a-z][a-z0-9_]*)/)"_s);
    return std::any_of(imported.cbegin(), imported.cend(), [&](const QString &name) {
        // The two Flutter SDK packages are never foreign, even when the pubspec does not list
        // them. For a project "shop" listing only "http", an import of "package:other/a.dart"
        // makes the folder foreign.
        return name != package && name != u"flutter"_s && name != u"flutter_test"_s && !listed.contains(name);
    });
}

// A name with a line break (or another control character) cannot stand as one exclude entry.
bool hasControl(const QString &name)
{
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QStringList orphanNestedTrees(const QString &root, const QString &package, const QSet<QString> &listed)
{
    QStringList names;
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.') || entry.isSymLink() || !entry.isDir() || isSkipFolder(name) || hasControl(name))
            continue;
        // A folder with its own pubspec.yaml is a package in its own right and stays analyzed.
        if (QFileInfo::exists(entry.filePath() + u"/pubspec.yaml"_s))
            continue;
        if (importsForeignPackage(entry.filePath(), package, listed))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void healAnalyzerExcludes(const QString &root, const QString &package, const QSet<QString> &listed,
                          HealOutcome &outcome)
{
    const QStringList folders = orphanNestedTrees(root, package, listed);
    if (folders.isEmpty())
        return;
    // Kept apart from the edited text, because the write needs what was actually read: nothing,
    // when the default text stands in.
    const std::optional<QString> read = readProjectText(root, kAnalysisOptions);
    QString text = read.value_or(kDefaultAnalysisOptions);
    // The text is edited in place and may change even when no folder is added; that edit is then
    // dropped without a write.
    const QStringList added = appendExcludes(text, folders);
    if (added.isEmpty()
        || !writeProjectFile(root, kAnalysisOptions, read, text, ProjectFolder::EarlierText::Replaced, outcome))
        return;
    outcome.notes.append(u"Analyzer excludes nested tree(s) without a pubspec: "_s + added.join(u", "_s));
    outcome.paths.append(kAnalysisOptions);
}

} // namespace

bool isSkipFolder(const QString &name)
{
    static const std::array<QLatin1StringView, 17> names{
        "lib"_L1,         "test"_L1,    "bin"_L1,     ".dart_tool"_L1,
        "tool"_L1,        "example"_L1, "ios"_L1,     "android"_L1,
        "linux"_L1,       "macos"_L1,   "windows"_L1, "web"_L1,
        "build"_L1,       ".idea"_L1,   "assets"_L1,  "integration_test"_L1,
        "test_driver"_L1,
    };
    return std::find(names.cbegin(), names.cend(), name) != names.cend();
}

std::optional<QString> packageName(const QString &pubspec)
{
    // The value must fill the line apart from quotes and spaces: "name: my_app" gives "my_app",
    // while "name: MyApp" or a trailing comment gives none.
    return firstGroup(pubspec, uR"(^name:\s*["']?([a-z][a-z0-9_]*)["']?\s*$)"_s);
}

// Walks the lines with two pieces of state: whether the current top-level key is a dependency
// section, and the indentation of that section's first entry. With "dependencies:", then "http:"
// at two spaces, "flutter:" at two and "sdk:" at four, the result is http and flutter.
QSet<QString> listedPackages(const QString &pubspec)
{
    static const QRegularExpression topLevelKey = unicodePattern(uR"(^([A-Za-z_][A-Za-z0-9_]*)\s*:)"_s);
    static const QRegularExpression entry = unicodePattern(uR"(^( +)([a-z][a-z0-9_]*)\s*:)"_s);
    QSet<QString> listed;
    bool inSection = false;
    qsizetype entryIndent = -1;
    for (const QString &line : pubspec.split(u'\n')) {
        const QString trimmed = line.trimmed();
        // Skipped before the indentation test, so that a comment in the first column does not end
        // the section.
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (!line.startsWith(u' ')) {
            const QRegularExpressionMatch key = topLevelKey.match(line);
            const QStringView name = key.hasMatch() ? key.capturedView(1) : QStringView();
            inSection = name == u"dependencies" || name == u"dev_dependencies" || name == u"dependency_overrides";
            // Sections may be indented differently, so each one sets its own entry depth again.
            entryIndent = -1;
            continue;
        }
        if (!inSection)
            continue;
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch())
            continue;
        // The packages are the keys at the section's first indentation; deeper keys are their settings.
        const qsizetype indent = match.capturedLength(1);
        if (entryIndent < 0)
            entryIndent = indent;
        if (indent == entryIndent)
            listed.insert(match.captured(2));
    }
    return listed;
}

std::optional<QString> firstDart(const QString &folder)
{
    std::optional<QString> found;
    int visited = 0;
    walkWorkingCopy(folder, [&](const WalkEntry &entry) {
        // Counts every entry the walk reports, including folders that are then skipped, so the
        // limit bounds the work and not just the files compared. Reaching it leaves the result
        // empty.
        if (++visited > maxDartSearchEntries)
            return WalkStep::Stop;
        const QString name = entry.info.fileName();
        // Must come before the folder and file tests, because QFileInfo answers those for a link's
        // target.
        if (entry.info.isSymLink())
            return WalkStep::SkipChildren;
        if (entry.info.isDir())
            return name == u"node_modules"_s || name == u"build"_s ? WalkStep::SkipChildren : WalkStep::Continue;
        if (entry.info.isFile() && entry.info.suffix() == u"dart"_s) {
            found = entry.info.filePath();
            return WalkStep::Stop;
        }
        return WalkStep::Continue;
    });
    return found;
}

QStringList appendExcludes(QString &text, const QStringList &folders)
{
    QStringList added;
    // The final newline keeps an appended section on its own line and lets a last entry match the
    // "- folder" test below, which includes the line end.
    if (!text.endsWith(u'\n'))
        text.append(u'\n');
    if (!text.contains(u"analyzer:"_s)) {
        text.append(u"analyzer:\n  exclude:\n"_s);
        for (const QString &folder : folders) {
            text.append(u"    - "_s + folder + u"/**\n"_s);
            added.append(folder);
        }
        return added;
    }
    // Gives an existing analyzer section an exclude list to insert into. If "analyzer:" is not
    // directly followed by a line break, nothing is replaced and the loop below adds no folder.
    if (!text.contains(u"exclude:"_s))
        text.replace(u"analyzer:\n"_s, u"analyzer:\n  exclude:\n"_s);
    for (const QString &folder : folders) {
        if (text.contains(folder + u"/**"_s) || text.contains(u"- "_s + folder + u'\n'))
            continue;
        const qsizetype at = text.indexOf(u"exclude:\n"_s);
        if (at < 0)
            continue;
        // Each entry goes directly under the key, so folders a and b end up in the file as b, a,
        // while the returned list stays a, b.
        text.insert(at + qsizetype(u"exclude:\n"_s.size()), u"    - "_s + folder + u"/**\n"_s);
        added.append(folder);
    }
    return added;
}

HealOutcome apply(const QString &projectRoot)
{
    HealOutcome outcome;
    const std::optional<QString> pubspec = readText(QDir(projectRoot).filePath(u"pubspec.yaml"_s));
    if (!pubspec)
        return outcome;
    // Both repairs compare imports with this name, so without it neither can run.
    const std::optional<QString> package = packageName(*pubspec);
    if (!package)
        return outcome;
    healWidgetTest(projectRoot, *package, outcome);
    healAnalyzerExcludes(projectRoot, *package, listedPackages(*pubspec), outcome);
    outcome.changed = !outcome.notes.isEmpty();
    return outcome;
}

bool shouldTry(QStringView issueMessage)
{
    // The message is lower-cased, so each part below must be written in lower case: "myapp" finds
    // "MyApp". "uri_does_not_exist" is not enough by itself; it needs one of the parts it is
    // paired with.
    const QString m = issueMessage.toString().toLower();
    const auto has = [&m](QLatin1StringView part) { return m.contains(part); };
    return (has("widget_test.dart"_L1) && (has("uri_does_not_exist"_L1) || has("myapp"_L1))) || has("passenger/"_L1)
           || has("driver/"_L1) || has("package:passenger_app"_L1) || has("package:driver_app"_L1)
           || has("package:riv_ove_z_uvaviv"_L1) || has("package:you_are_qel_"_L1)
           || (has("flutter_riverpod"_L1) && has("uri_does_not_exist"_L1))
           || (has("uri_does_not_exist"_L1) && has("isn't a dependency"_L1));
}

} // namespace qel::FlutterPackageHeal
