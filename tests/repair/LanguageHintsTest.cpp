/*
 * Runs EditorDiagnostics::scanLanguageHints on small in-memory sources and compares the findings
 * with an expected list. The path is only a name that selects the rules, so no file is opened. One
 * parameterised test serves four groups of rows, for JSON, pubspec, Dart and script files, and the
 * constants and small builders in between hold the wording and the repeated findings those rows
 * expect.
 */
#include "RepairTestSupport.h"

#include "workspace/repair/EditorDiagnostics.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

struct HintCase {
    const char *name;
    QString path;
    QString content;
    // An ordered list: when several rules hit, the findings must come in the sequence given here.
    // An empty list means the scan must report nothing.
    std::vector<Finding> expected;
};

void PrintTo(const HintCase &c, std::ostream *out)
{
    *out << c.name;
}

class LanguageHintsTest : public ::testing::TestWithParam<HintCase>
{
};

TEST_P(LanguageHintsTest, FindsWhatTheRulesOfTheFileKindFind)
{
    const HintCase &c = GetParam();
    const QList<EditorIssue> issues = EditorDiagnostics::scanLanguageHints(c.path, c.content);
    EXPECT_EQ(findingsOf(issues), c.expected);
    // Path and observation are checked here because the expected findings are built from a line
    // and a text alone. The path must come back exactly as passed in, capitals included.
    for (const EditorIssue &issue : issues) {
        EXPECT_EQ(issue.path, c.path);
        EXPECT_EQ(issue.observation, EditorIssue::defaultObservation());
    }
}

// These texts are matched in full, so a change of wording in the scanner, even to the dash or the
// backticks, has to be made here as well.
const QString kPrint = u"Debug print() left in Dart source"_s;
const QString kSetState = u"setState with async callback is usually incorrect"_s;
const QString kWidget = u"Dart file references Widget but has no imports"_s;
const QString kConsole = u"console.log left in source"_s;
const QString kAny = u"Explicit `any` weakens TypeScript safety"_s;
const QString kEmptyImport = u"Suspicious empty relative import — fix module path"_s;
const QString kLink = u"Next.js <Link> without href — navigation will break"_s;
const QString kName = u"pubspec.yaml missing top-level `name:`"_s;
const QString kSdk = u"pubspec.yaml missing Flutter/Dart SDK environment"_s;
const QString kPackageName = u"package.json missing `name`"_s;

QString lines(const QString &line, int count)
{
    // The outer QString matters when string concatenation yields a builder expression, which has
    // no repeated(). Each copy ends in a newline, so `count` copies fill exactly `count` lines.
    return QString(line + u'\n').repeated(count);
}

std::vector<Finding> printsOnLines(int count)
{
    std::vector<Finding> findings;
    for (int line = 1; line <= count; ++line)
        findings.push_back(warning(line, kPrint));
    return findings;
}

// The parser's own description follows the prefix.
Finding invalidJson(const QString &text)
{
    // Parsing the same text again takes the description from Qt itself, so the rows don't depend
    // on its exact wording. This makes sense only for text that fails to parse, as parseError
    // would otherwise describe no error.
    QJsonParseError parseError;
    QJsonDocument::fromJson(text.toUtf8(), &parseError);
    return error(std::nullopt, u"Invalid JSON: "_s + parseError.errorString());
}

const QString kLongTodo = u"TODO "_s + QString(200, u'x');

// The extension is matched in any case, but .jsonc is left alone. A bare number, string or null
// passes as valid JSON. For package.json the `name` key must exist when the top level is an
// object: a null value satisfies that, and an array or number isn't asked for it. Text that
// doesn't parse gives the parse error alone, without a second finding about the name.
INSTANTIATE_TEST_SUITE_P(
    Json, LanguageHintsTest,
    ::testing::Values(HintCase{"valid_object", u"a.json"_s, u"{\"a\": [1, 2]}"_s, {}},
                      HintCase{"number_fragment_any_case", u"Config.JSON"_s, u"42"_s, {}},
                      HintCase{"text_and_literal_fragments", u"b.json"_s, u" \"x\" "_s, {}},
                      HintCase{"null_fragment", u"b.json"_s, u"null"_s, {}},
                      HintCase{"empty_file", u"empty.json"_s, u""_s, {invalidJson(u""_s)}},
                      HintCase{"two_fragments", u"b.json"_s, u"1 2"_s, {invalidJson(u"1 2"_s)}},
                      HintCase{"unterminated_object", u"b.json"_s, u"{\"a\": 1"_s, {invalidJson(u"{\"a\": 1"_s)}},
                      HintCase{"not_json_by_name", u"b.jsonc"_s, u"{"_s, {}},
                      HintCase{"package_without_name",
                               u"web/package.json"_s,
                               u"{\"version\": \"1.0.0\"}"_s,
                               {error(std::nullopt, kPackageName)}},
                      HintCase{"package_with_null_name", u"package.json"_s, u"{\"name\": null}"_s, {}},
                      HintCase{"package_as_array", u"package.json"_s, u"[1]"_s, {}},
                      HintCase{"package_as_fragment", u"package.json"_s, u"7"_s, {}},
                      HintCase{"package_not_json", u"package.json"_s, u"{name"_s, {invalidJson(u"{name"_s)}}),
    CaseName());

// Either `environment:` or `sdk:` is enough to keep the SDK warning away, and it appears only when
// both are absent. A missing name is an error and comes first. These findings concern the whole
// file, so they carry no line. Both .yaml and .yml count, in any case and in any folder, while
// other YAML files are skipped.
INSTANTIATE_TEST_SUITE_P(
    Pubspec, LanguageHintsTest,
    ::testing::Values(HintCase{"complete", u"pubspec.yaml"_s, u"name: app\nenvironment:\n  sdk: '>=3.0.0'\n"_s, {}},
                      HintCase{"environment_without_sdk", u"pubspec.yaml"_s, u"name: app\nenvironment:\n"_s, {}},
                      HintCase{"sdk_without_environment", u"mobile/Pubspec.YML"_s, u"name: app\nsdk: flutter\n"_s, {}},
                      HintCase{"neither", u"pubspec.yaml"_s, u"name: app\n"_s, {warning(std::nullopt, kSdk)}},
                      HintCase{"nothing",
                               u"pubspec.yml"_s,
                               u"version: 1\n"_s,
                               {error(std::nullopt, kName), warning(std::nullopt, kSdk)}},
                      HintCase{"other_yaml", u"analysis_options.yaml"_s, u"include: x\n"_s, {}}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Dart, LanguageHintsTest,
    ::testing::Values(
        HintCase{"print_call", u"lib/a.dart"_s, u"import 'x';\n  print(x);"_s, {warning(2, kPrint)}},
        HintCase{
            "commented_print_and_debug_print", u"lib/a.dart"_s, u"import 'x';\n // print(x)\ndebugPrint(x);"_s, {}},
        HintCase{"todo_line",
                 u"lib/a.dart"_s,
                 u"import 'x';\n\tTODO: cache results  "_s,
                 {warning(2, u"TODO: cache results"_s)}},
        HintCase{"todo_comment",
                 u"lib/a.dart"_s,
                 u"import 'x';\nf(); // TODO later"_s,
                 {warning(2, u"f(); // TODO later"_s)}},
        HintCase{"todo_cut_to_120", u"lib/a.dart"_s, u"import 'x';\n"_s + kLongTodo, {warning(2, kLongTodo.left(120))}},
        HintCase{"lower_case_todo", u"lib/a.dart"_s, u"import 'x';\ntodo: later // todo"_s, {}},
        HintCase{"async_set_state_and_print",
                 u"lib/a.dart"_s,
                 u"import 'x';\nsetState(() async { print(x); });"_s,
                 {warning(2, kPrint), warning(2, kSetState)}},
        HintCase{"plain_set_state", u"lib/a.dart"_s, u"import 'x';\nsetState(() { n++; });"_s, {}},
        HintCase{"widget_without_imports",
                 u"lib/a.dart"_s,
                 u"class A extends StatelessWidget {}"_s,
                 {warning(std::nullopt, kWidget)}},
        HintCase{
            "import_only_in_a_comment", u"lib/a.dart"_s, u"// import here\nclass A extends StatelessWidget {}"_s, {}},
        HintCase{"crlf_line_numbers", u"lib/A.DART"_s, u"import 'x';\r\n\r\nprint(x);\r\n"_s, {warning(3, kPrint)}},
        HintCase{"thirty_findings_at_most", u"lib/a.dart"_s, lines(u"print(x);"_s, 40), printsOnLines(30)},
        HintCase{"other_language", u"tool/a.py"_s, u"print(x)"_s, {}}),
    CaseName());

// The `any` rule works on substrings, so `n: anything` is flagged too, and a line with both `as
// any` and `: any` gives one warning. The link rule looks at the whole file: an href on some other
// element silences it, and its finding has no line. An import is an error when its path stops
// right after ./ or ../. Findings on one line come in the order console, any, import.
INSTANTIATE_TEST_SUITE_P(
    Script, LanguageHintsTest,
    ::testing::Values(
        HintCase{"console_log", u"src/a.ts"_s, u"  console.log(x);"_s, {warning(1, kConsole)}},
        HintCase{"commented_console_log", u"src/a.js"_s, u"// console.log(x);\nconsole.info(x);"_s, {}},
        HintCase{"any_annotation_by_substring",
                 u"src/a.ts"_s,
                 u"let n: anything;\nlet m = <any>x;"_s,
                 {warning(1, kAny), warning(2, kAny)}},
        HintCase{"typed", u"src/a.tsx"_s, u"let n: number = 1;"_s, {}},
        HintCase{"empty_parent_import", u"src/a.jsx"_s, u"export * from '../'"_s, {error(1, kEmptyImport)}},
        HintCase{"empty_current_import", u"src/a.ts"_s, u"import a from \"./\";"_s, {error(1, kEmptyImport)}},
        HintCase{"real_relative_import", u"src/a.ts"_s, u"import a from './utils';"_s, {}},
        HintCase{"link_without_href", u"app/page.tsx"_s, u"<Link to=\"/\">Home</Link>"_s, {error(std::nullopt, kLink)}},
        HintCase{"link_with_href_elsewhere", u"app/page.tsx"_s, u"<Link>Home</Link>\n<a href=\"/\">x</a>"_s, {}},
        HintCase{"crlf_line_numbers", u"src/A.TS"_s, u"a();\r\nconsole.log(x);\r\n"_s, {warning(2, kConsole)}},
        HintCase{"one_line_in_rule_order",
                 u"src/a.ts"_s,
                 u"console.log(x as any); let y: any; export * from './'"_s,
                 {warning(1, kConsole), warning(1, kAny), error(1, kEmptyImport)}}),
    CaseName());

} // namespace
