/*
 * Checks that JsonTextEdit::apply changes named members inside JSON text without writing the whole
 * document anew. Each EditCase gives a text, a list of edits and the exact bytes expected, or none
 * where the edit must be refused. One parameterized body runs them all, so indentation, line
 * endings and commas are compared along with the values.
 */
#include "common/JsonTextEdit.h"

#include "support/TestCases.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

using namespace qel;
using namespace Qt::StringLiterals;
using Edit = JsonTextEdit::Edit;

namespace {

// One row of the table. An edit is a path of keys from the outermost object and a value to set
// there; std::nullopt in place of the value removes the member.
struct EditCase {
    const char *name;
    QByteArray json;
    QList<Edit> edits;
    std::optional<QByteArray> expected; // none: the text cannot be edited so
};

class JsonTextEditTest : public ::testing::TestWithParam<EditCase>
{
};

// Every edit leaves the rest of the text byte for byte, and the result reads as the edits say.
TEST_P(JsonTextEditTest, EditsOnlyTheMembersNamed)
{
    const EditCase &c = GetParam();
    const std::optional<QByteArray> edited = JsonTextEdit::apply(c.json, c.edits);
    EXPECT_EQ(edited, c.expected);
    // The refused cases have no text to parse. For the others this catches an expected text that
    // was itself written as broken JSON, which the comparison of bytes would let through.
    if (edited) {
        EXPECT_TRUE(QJsonDocument::fromJson(*edited).isObject()) << edited->toStdString();
    }
}

// The rows replace pieces of this text to build what they expect, so its spacing matters:
// QByteArray::replace changes nothing when the piece is not found. The two members of
// devDependencies allow the first and the last to be removed in turn.
const QByteArray kPackage = "{\n"
                            "    \"name\": \"shop\",\n"
                            "    \"scripts\": {\n"
                            "        \"dev\": \"next dev\"\n"
                            "    },\n"
                            "    \"devDependencies\": {\n"
                            "        \"@types/next\": \"9\",\n"
                            "        \"typescript\": \"5\"\n"
                            "    }\n"
                            "}\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonTextEditTest,
    ::testing::Values(
        EditCase{"SetInPlace",
                 kPackage,
                 {{{u"scripts"_s, u"dev"_s}, QJsonValue(u"next dev --turbo"_s)}},
                 QByteArray(kPackage).replace("\"next dev\"", "\"next dev --turbo\"")},
        EditCase{"AddedAfterItsSiblingsWithTheirIndentation",
                 kPackage,
                 {{{u"scripts"_s, u"build"_s}, QJsonValue(u"next build"_s)}},
                 QByteArray(kPackage).replace("\"next dev\"\n", "\"next dev\",\n        \"build\": \"next build\"\n")},
        EditCase{"RemovedLastMemberTakesItsComma",
                 kPackage,
                 {{{u"devDependencies"_s, u"typescript"_s}, std::nullopt}},
                 QByteArray(kPackage).replace("\"9\",\n        \"typescript\": \"5\"", "\"9\"")},
        EditCase{"RemovedFirstMemberTakesTheSpaceAfterIt",
                 kPackage,
                 {{{u"devDependencies"_s, u"@types/next"_s}, std::nullopt}},
                 QByteArray(kPackage).replace("\"@types/next\": \"9\",\n        ", "")},
        EditCase{"MissingObjectIsMadeWithTheDocumentsIndentation",
                 "{\n  \"name\": \"shop\"\n}\n",
                 {{{u"scripts"_s, u"dev"_s}, QJsonValue(u"next dev"_s)}},
                 "{\n  \"name\": \"shop\",\n  \"scripts\": {\n    \"dev\": \"next dev\"\n  }\n}\n"},
        EditCase{"OneLineStaysOnOneLine",
                 R"({"name": "shop", "scripts": {}})",
                 {{{u"scripts"_s, u"dev"_s}, QJsonValue(u"next dev"_s)},
                  {{u"scripts"_s, u"build"_s}, QJsonValue(u"next build"_s)}},
                 R"({"name": "shop", "scripts": {"dev": "next dev", "build": "next build"}})"},
        EditCase{"CarriageReturnsAndTabsStay",
                 "{\r\n\t\"scripts\": {\r\n\t\t\"a\": \"b\"\r\n\t}\r\n}",
                 {{{u"scripts"_s, u"c\"d"_s}, QJsonValue(u"e"_s)}},
                 "{\r\n\t\"scripts\": {\r\n\t\t\"a\": \"b\",\r\n\t\t\"c\\\"d\": \"e\"\r\n\t}\r\n}"},
        EditCase{"KeysWithEscapesAreReadAsTheirText",
                 R"({"scr\u0069pts": {"dev": "x"}})",
                 {{{u"scripts"_s, u"dev"_s}, QJsonValue(u"y"_s)}},
                 R"({"scr\u0069pts": {"dev": "y"}})"},
        EditCase{"RemovingWhatIsMissingChangesNothing",
                 kPackage,
                 {{{u"dependencies"_s, u"next"_s}, std::nullopt}},
                 kPackage},
        EditCase{"APathThroughAText",
                 R"({"scripts": "vite"})",
                 {{{u"scripts"_s, u"dev"_s}, QJsonValue(u"vite"_s)}},
                 std::nullopt},
        EditCase{"NoObject", R"([{"scripts": {}}])", {{{u"scripts"_s}, QJsonValue(1)}}, std::nullopt},
        EditCase{"CutText", R"({"scripts": {"dev": "x")", {{{u"scripts"_s, u"dev"_s}, QJsonValue(1)}}, std::nullopt}),
    CaseName());

} // namespace
