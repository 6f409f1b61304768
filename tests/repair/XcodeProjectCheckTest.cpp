/*
 * Builds small Xcode project files as text and checks what EditorDiagnostics reports for duplicate
 * object ids, empty file paths and doubled Flutter settings paths. objectId(), fileDefinition()
 * and listing() make the single pieces, and Pbxproj sets them into a whole file with known line
 * numbers. scanFromDisk() then sends the text through a working copy, so that it is scanned as
 * read back from disk. Most comparisons go through findingsOf(), which leaves the path out; the
 * last test checks it.
 */
#include "RepairTestSupport.h"

#include "files/FilesTestSupport.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/repair/EditorDiagnostics.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kProjectFile = u"ios/Runner.xcodeproj/project.pbxproj"_s;
const QString kMalformed =
    u"Malformed Xcode project (duplicate object IDs or empty file refs). Qel will regenerate ios/ via "
    "flutter create — do not hand-edit UUIDs."_s;
const QString kDoubled = u"Doubled Flutter path: file refs use Flutter/*.xcconfig inside a Flutter group → Xcode looks "
                         "for ios/Flutter/Flutter/*.xcconfig. Change to path = Debug.xcconfig."_s;

QString objectId(int n)
{
    // Pads the number with zeros to 24 upper-case hexadecimal digits: 10 becomes 22 zeros followed
    // by 0A.
    return u"%1"_s.arg(n, 24, 16, QChar(u'0')).toUpper();
}

QString fileDefinition(int n)
{
    return u"\t\t%1 /* f%2.swift */ = {isa = PBXFileReference; path = f%2.swift; sourceTree = \"<group>\"; };"_s.arg(
        objectId(n), QString::number(n));
}

QString listing(int n)
{
    // The id as a group's child list holds it: followed by a comma, with no "= {", so it refers to
    // the file and defines nothing.
    return u"\t\t\t\t%1 /* f%2.swift */,"_s.arg(objectId(n), QString::number(n));
}

// A project file whose objects section holds `objects`, one line each; the first object line is
// line 5 of the file.
class Pbxproj
{
public:
    static constexpr int firstObjectLine = 5;

    explicit Pbxproj(QStringList objects) : m_objects(std::move(objects)) {}

    QString text(const QString &lineEnd = u"\n"_s) const
    {
        QStringList lines{u"// !$*UTF8*$!"_s, u"{"_s, u"\tarchiveVersion = 1;"_s, u"\tobjects = {"_s};
        lines += m_objects;
        lines += QStringList{u"\t};"_s, u"\trootObject = %1 /* Project object */;"_s.arg(objectId(1)), u"}"_s};
        return lines.join(lineEnd) + lineEnd;
    }

private:
    QStringList m_objects;
};

// Two files, each defined once and listed by a group.
QStringList healthyObjects()
{
    return {
        fileDefinition(2),
        fileDefinition(3),
        u"\t\t%1 /* Runner */ = {"_s.arg(objectId(4)),
        u"\t\t\tisa = PBXGroup;"_s,
        u"\t\t\tchildren = ("_s,
        listing(2),
        listing(3),
        u"\t\t\t);"_s,
        u"\t\t\tpath = Runner;"_s,
        u"\t\t\tsourceTree = \"<group>\";"_s,
        u"\t\t};"_s,
        u"\t\t%1 /* Debug.xcconfig */ = {isa = PBXFileReference; path = Debug.xcconfig; sourceTree = \"<group>\"; };"_s
            .arg(objectId(5))};
}

// The project file as the project scan gets it: written into a working copy and read back.
QList<EditorIssue> scanFromDisk(const QString &relativePath, const QString &text)
{
    WorkingCopyDirs dirs;
    putFile(dirs.root, relativePath, text.toUtf8());
    const ProjectRead read = WorkingCopy(dirs.root).readProject();
    EXPECT_TRUE(read.isComplete());
    QList<EditorIssue> found;
    // Findings of all files read are put together, so an unexpected one from another file would
    // show up as well.
    for (const WorkspaceFileItem &file : read.files)
        found += EditorDiagnostics::scanXcodeProject(file.path(), file.content());
    return found;
}

TEST(XcodeProjectCheckTest, AHealthyProjectHasNoFindingsHereOrInTheProjectScan)
{
    const QString text = Pbxproj(healthyObjects()).text();
    EXPECT_EQ(findingsOf(scanFromDisk(kProjectFile, text)), std::vector<Finding>{});
    EXPECT_TRUE(EditorDiagnostics::scanProject({WorkspaceFileItem(kProjectFile, text)}).isEmpty());
}

TEST(XcodeProjectCheckTest, EveryFurtherDefinitionNamesTheFirstLine)
{
    // The object of file 2 defined again 40 and 60 lines below its first definition.
    QStringList objects = healthyObjects();
    while (objects.size() < 40)
        objects.append(u"\t\t/* filler */"_s);
    objects.append(fileDefinition(2));
    while (objects.size() < 60)
        objects.append(u"\t\t/* filler */"_s);
    objects.append(u"   "_s + fileDefinition(2).trimmed());

    const std::vector<Finding> expected{
        error(1, kMalformed),
        error(Pbxproj::firstObjectLine + 40,
              u"Duplicate PBX object ID %1 (also at line 5) — causes xcodebuild -list crash"_s.arg(objectId(2))),
        error(Pbxproj::firstObjectLine + 60,
              u"Duplicate PBX object ID %1 (also at line 5) — causes xcodebuild -list crash"_s.arg(objectId(2))),
    };
    EXPECT_EQ(findingsOf(scanFromDisk(kProjectFile, Pbxproj(objects).text())), expected);
    EXPECT_EQ(findingsOf(scanFromDisk(kProjectFile, Pbxproj(objects).text(u"\r\n"_s))), expected)
        << "Windows line ends number the lines the same way";
}

TEST(XcodeProjectCheckTest, ListingAnIdAgainDefinesNothing)
{
    QStringList objects = healthyObjects();
    // Three lines that must not count as a second definition: a mere listing, an assignment with
    // parentheses in place of braces, and an object whose id begins with "ab" where file 2's has
    // two zeros.
    objects.append(listing(2));
    objects.append(u"\t\t%1 /* f2.swift */ = (x);"_s.arg(objectId(2)));
    objects.append(u"\t\tab%1 /* f2.swift */ = {};"_s.arg(objectId(2).mid(2)));
    EXPECT_EQ(findingsOf(scanFromDisk(kProjectFile, Pbxproj(objects).text())), std::vector<Finding>{});
}

TEST(XcodeProjectCheckTest, AtMostTwentyFindings)
{
    QStringList objects;
    for (int i = 0; i < 25; ++i)
        objects.append(fileDefinition(2));
    const QList<EditorIssue> found = EditorDiagnostics::scanXcodeProject(kProjectFile, Pbxproj(objects).text());
    ASSERT_EQ(found.size(), 20);
    EXPECT_EQ(found.first().message, kMalformed);
    EXPECT_EQ(found.last().line, Pbxproj::firstObjectLine + 19);
}

TEST(XcodeProjectCheckTest, EmptyFileReferencesMakeTheProjectMalformed)
{
    QStringList objects = healthyObjects();
    // Id 9 occurs once, so the empty path alone makes the file malformed, and no finding points at
    // the line itself.
    objects.append(u"\t\t%1 /* x */ = {isa = PBXFileReference; path = \"\"; };"_s.arg(objectId(9)));
    EXPECT_EQ(findingsOf(scanFromDisk(kProjectFile, Pbxproj(objects).text())),
              std::vector<Finding>{error(1, kMalformed)});
}

TEST(XcodeProjectCheckTest, DoubledFlutterSettingsPathsOnlyInAProjectFile)
{
    QStringList objects = healthyObjects();
    objects.append(
        u"\t\t%1 /* Release.xcconfig */ = {isa = PBXFileReference; path = Flutter/Release.xcconfig; sourceTree = \"<group>\"; };"_s
            .arg(objectId(8)));
    const QString text = Pbxproj(objects).text();
    EXPECT_EQ(findingsOf(scanFromDisk(kProjectFile, text)), std::vector<Finding>{error(1, kDoubled)});
    // The file name is matched without regard to case, while a further ending or another name
    // keeps the same text from being scanned.
    EXPECT_EQ(findingsOf(EditorDiagnostics::scanXcodeProject(u"ios/Runner.xcodeproj/Project.PBXPROJ"_s, text)),
              std::vector<Finding>{error(1, kDoubled)});
    EXPECT_TRUE(EditorDiagnostics::scanXcodeProject(u"notes/project.pbxproj.txt"_s, text).isEmpty());
    EXPECT_TRUE(EditorDiagnostics::scanXcodeProject(u"ios/project.json"_s, text).isEmpty());
}

TEST(XcodeProjectCheckTest, FindingsCarryThePathAsGiven)
{
    // A single line without any project structure is enough for the doubled path to be found, and
    // the capital M has to survive in the reported path.
    const QList<EditorIssue> found = EditorDiagnostics::scanXcodeProject(u"Mobile/Runner.xcodeproj/project.pbxproj"_s,
                                                                         u"path = Flutter/Debug.xcconfig;"_s);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].path, u"Mobile/Runner.xcodeproj/project.pbxproj"_s);
    EXPECT_EQ(found[0].observation, EditorIssue::defaultObservation());
}

} // namespace
