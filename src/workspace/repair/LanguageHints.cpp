// The per-language hints of the project scan: JSON validity, the Flutter and Node manifests, and
// Dart and TypeScript / JavaScript sources. Path kinds ignore letter case; text tests do not.
#include "workspace/repair/EditorDiagnostics.h"

#include "common/Text.h"
#include "common/TextLines.h"
#include "workspace/repair/FileFindings.h"
#include "workspace/repair/SourceLines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel::EditorDiagnostics {

namespace {

// The limit handed to FileFindings for one scanned file; checkLines stops reading lines once it is
// reached.
constexpr qsizetype kMaxHints = 30;
constexpr qsizetype kTodoCharacters = 120;

// A bare number, text or literal is JSON as well: wrapped in brackets it is an array of one value.
bool isJsonFragment(const QByteArray &utf8)
{
    QJsonParseError error;
    // The size test refuses what the brackets alone would let through: "42" becomes [42] and
    // passes, "1, 2" becomes an array of two, and an empty file becomes an array of none, so both
    // of those are reported as invalid.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + utf8 + ']', &error);
    return error.error == QJsonParseError::NoError && wrapped.array().size() == 1;
}

void jsonHints(const QString &content, bool isPackageManifest, FileFindings &findings)
{
    const QByteArray utf8 = content.toUtf8();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    // The text reported is that of the first, unwrapped parse. A manifest that does not parse
    // gives no object, so the test for a name below stays silent and the file gets one finding,
    // not two.
    if (parseError.error != QJsonParseError::NoError && !isJsonFragment(utf8))
        findings.add(std::nullopt, "Invalid JSON: "_L1 + parseError.errorString(), EditorIssue::error);
    // A null "name" counts as present.
    if (isPackageManifest && document.isObject() && !document.object().contains("name"_L1))
        findings.add(std::nullopt, u"package.json missing `name`"_s, EditorIssue::error);
}

void pubspecHints(const QString &content, FileFindings &findings)
{
    if (!content.contains("name:"_L1))
        findings.add(std::nullopt, u"pubspec.yaml missing top-level `name:`"_s, EditorIssue::error);
    // Either key is enough; the warning needs both to be absent.
    if (!content.contains("environment:"_L1) && !content.contains("sdk:"_L1))
        findings.add(std::nullopt, u"pubspec.yaml missing Flutter/Dart SDK environment"_s, EditorIssue::warning);
}

// Runs a per-line rule over the lines trimmed of blanks and tabs, until the findings are full.
template <typename LineRule>
void checkLines(const QString &content, FileFindings &findings, LineRule rule)
{
    qint64 number = 0;
    for (const QStringView line : TextLines::split(content)) {
        // Asked before each line, not after each finding, so a rule may still add more than one
        // finding on the line that reaches the limit.
        if (findings.isFull())
            return;
        // Counted up before the call, so the first line is number 1. Blank lines count too, which
        // keeps the numbers in step with the file.
        rule(++number, SourceLines::trimBlanksAndTabs(line));
    }
}

void dartHints(const QString &content, FileFindings &findings)
{
    checkLines(content, findings, [&findings](qint64 number, QStringView trimmed) {
        // Only a line that is a comment from its start is passed over. Since letter case counts,
        // "debugPrint(" does not match.
        if (trimmed.contains(u"print(") && !trimmed.startsWith(u"//"))
            findings.add(number, u"Debug print() left in Dart source"_s, EditorIssue::warning);
        if (trimmed.startsWith(u"TODO") || trimmed.contains(u"// TODO"))
            findings.add(number, Text::leftGraphemes(trimmed.toString(), kTodoCharacters), EditorIssue::warning);
        if (trimmed.contains(u"setState(") && trimmed.contains(u"async"))
            findings.add(number, u"setState with async callback is usually incorrect"_s, EditorIssue::warning);
    });
    if (!content.contains("import "_L1) && content.contains("Widget"_L1))
        findings.add(std::nullopt, u"Dart file references Widget but has no imports"_s, EditorIssue::warning);
}

void scriptHints(const QString &content, FileFindings &findings)
{
    checkLines(content, findings, [&findings](qint64 number, QStringView trimmed) {
        if (trimmed.contains(u"console.log(") && !trimmed.startsWith(u"//"))
            findings.add(number, u"console.log left in source"_s, EditorIssue::warning);
        if (trimmed.contains(u": any") || trimmed.contains(u"<any>"))
            findings.add(number, u"Explicit `any` weakens TypeScript safety"_s, EditorIssue::warning);
        // The closing quote belongs to each pattern, so "from './'" is reported while "from
        // './utils'" is not.
        if (trimmed.contains(u"from './'") || trimmed.contains(u"from \"./\"") || trimmed.contains(u"from '../'"))
            findings.add(number, u"Suspicious empty relative import — fix module path"_s, EditorIssue::error);
    });
    // Judged over the whole text, because the attributes of a tag may stand on lines below its
    // opening; the finding therefore has no line number.
    if (content.contains("<Link"_L1) && !content.contains("href"_L1))
        findings.add(std::nullopt, u"Next.js <Link> without href — navigation will break"_s, EditorIssue::error);
}

bool endsWithAny(const QString &text, std::initializer_list<QLatin1StringView> endings)
{
    return std::any_of(endings.begin(), endings.end(),
                       [&text](QLatin1StringView ending) { return text.endsWith(ending); });
}

} // namespace

// Picks the rules by the ending of the path, and a path that fits none of them yields no findings
// from here. The endings do not overlap: ".json" does not end with ".js", so a JSON file is not
// read as a script.
QList<EditorIssue> scanLanguageHints(const QString &path, const QString &content)
{
    // Used for the tests of the ending only; the findings get the path as it was given. The
    // endings compared with it must be written in lower case.
    const QString lower = path.toLower();
    FileFindings findings(path, kMaxHints);
    if (lower.endsWith(".json"_L1))
        jsonHints(content, lower.endsWith("package.json"_L1), findings);
    if (endsWithAny(lower, {"pubspec.yaml"_L1, "pubspec.yml"_L1}))
        pubspecHints(content, findings);
    if (lower.endsWith(".dart"_L1))
        dartHints(content, findings);
    if (endsWithAny(lower, {".ts"_L1, ".tsx"_L1, ".js"_L1, ".jsx"_L1}))
        scriptHints(content, findings);
    return findings.take();
}

} // namespace qel::EditorDiagnostics
