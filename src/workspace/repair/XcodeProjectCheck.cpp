// The project scan's checks of an Xcode "project.pbxproj": the breakages that stop Flutter's iOS
// builds.
#include "workspace/repair/EditorDiagnostics.h"

#include "common/TextLines.h"
#include "common/UnicodePattern.h"
#include "workspace/repair/FileFindings.h"
#include "workspace/run/BuildLogClassifier.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qel::EditorDiagnostics {

namespace {

constexpr qsizetype kMaxProjectFindings = 20;

// A line that defines an object: its id, a comment, then "= {". A line that only lists an id (a
// group's child, a build phase's file) defines nothing.
const QRegularExpression &objectDefinition()
{
    // Built once and shared by later calls. Capture 1 is the id alone, which the duplicate search
    // uses as its key.
    static const QRegularExpression expression =
        unicodePattern(u"^[ \\t]*([A-F0-9]{24})\\s*/\\*[^*]*\\*/\\s*=\\s*\\{"_s);
    return expression;
}

void findDuplicateDefinitions(const QString &content, FileFindings &findings)
{
    // The keys are views, not copies, so the text must outlive this map.
    QHash<QStringView, qint64> firstLineOf;
    qint64 number = 0;
    for (const QStringView line : TextLines::split(content)) {
        if (findings.isFull())
            return;
        // Counts before the match is tried, so lines that define nothing still count and the first
        // line is 1.
        ++number;
        const QRegularExpressionMatch match = objectDefinition().match(line);
        if (!match.hasMatch())
            continue;
        const QStringView id = match.capturedView(1);
        const auto first = firstLineOf.constFind(id);
        if (first == firstLineOf.cend()) {
            firstLineOf.insert(id, number);
            continue;
        }
        findings.add(number,
                     "Duplicate PBX object ID "_L1 + id + " (also at line "_L1 + QString::number(*first)
                         + u") — causes xcodebuild -list crash"_s,
                     EditorIssue::error);
    }
}

} // namespace

QList<EditorIssue> scanXcodeProject(const QString &path, const QString &content)
{
    FileFindings findings(path, kMaxProjectFindings);
    if (!path.toLower().endsWith("project.pbxproj"_L1))
        return findings.take();
    if (BuildLogClassifier::pbxprojLooksCorrupt(content)) {
        findings.add(1,
                     u"Malformed Xcode project (duplicate object IDs or empty file refs). Qel will regenerate ios/ via "
                     "flutter create — do not hand-edit UUIDs."_s,
                     EditorIssue::error);
    }
    // The test for a lost debug settings reference accepts "path = Flutter/Debug.xcconfig" as a
    // reference, so the doubled folder needs a finding of its own.
    if (content.contains("path = Flutter/Debug.xcconfig"_L1)
        || content.contains("path = Flutter/Release.xcconfig"_L1)) {
        findings.add(1,
                     u"Doubled Flutter path: file refs use Flutter/*.xcconfig inside a Flutter group → Xcode looks for "
                     "ios/Flutter/Flutter/*.xcconfig. Change to path = Debug.xcconfig."_s,
                     EditorIssue::error);
    }
    // Runs last because it can use up the limit; the findings on the whole file are in by then.
    findDuplicateDefinitions(content, findings);
    return findings.take();
}

} // namespace qel::EditorDiagnostics
