/*
 * Pins down how the JsonRead helpers tell a usable value from a missing one. Small JSON literals
 * are parsed into objects, and the typed readers are asked for keys whose values have the right
 * type, a wrong type, or do not exist; a value that does not fit comes back as an empty optional
 * or as the caller's fallback. The last test instead gives raw bytes to JsonRead::document, to
 * check byte order marks during parsing.
 */
#include "common/JsonRead.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// A literal that is not valid JSON, or not an object, gives an empty object here without any
// error, so a typo in a test shows up only as keys that are absent.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(JsonRead, AWrongTypeCountsAsMissing)
{
    const QJsonObject object = parse(R"({"text":"a","number":3,"flag":true,"empty":""})");
    EXPECT_EQ(JsonRead::string(object, "text"_L1), u"a"_s);
    EXPECT_EQ(JsonRead::string(object, "number"_L1), std::nullopt);
    EXPECT_EQ(JsonRead::string(object, "absent"_L1, u"fallback"_s), u"fallback"_s);
    // The fallback stands in for a missing value only; an empty string is a value and wins over
    // it.
    EXPECT_EQ(JsonRead::string(object, "empty"_L1, u"fallback"_s), QString());
    // The number is passed over for its type, then the empty string ends the search, so "a" is
    // never reached.
    EXPECT_EQ(JsonRead::firstString(object, {"number"_L1, "empty"_L1, "text"_L1}), QString());
    EXPECT_EQ(JsonRead::boolean(object, "flag"_L1), true);
    EXPECT_EQ(JsonRead::boolean(object, "number"_L1), std::nullopt);
}

// Unlike string(), text() treats an empty string as missing, so the fallback applies to it and
// firstText() goes on past "empty" to reach "a".
TEST(JsonRead, ATextThatNamesSomethingCountsAsMissingWhenEmpty)
{
    const QJsonObject object = parse(R"({"text":"a","number":3,"empty":""})");
    EXPECT_EQ(JsonRead::text(object, "text"_L1), u"a"_s);
    EXPECT_EQ(JsonRead::text(object, "empty"_L1), std::nullopt);
    EXPECT_EQ(JsonRead::text(object, "number"_L1), std::nullopt);
    EXPECT_EQ(JsonRead::text(object, "empty"_L1, u"fallback"_s), u"fallback"_s);
    EXPECT_EQ(JsonRead::firstText(object, {"number"_L1, "empty"_L1, "text"_L1}), u"a"_s);
    EXPECT_EQ(JsonRead::firstText(object, {"empty"_L1, "absent"_L1}), std::nullopt);
}

TEST(JsonRead, AFlagIsABooleanOrTheNumberOneOrZero)
{
    const QJsonObject object =
        parse(R"({"yes":true,"no":false,"one":1,"zero":0,"two":2,"half":0.5,"text":"1","nil":null})");
    EXPECT_EQ(JsonRead::flag(object, "yes"_L1), true);
    EXPECT_EQ(JsonRead::flag(object, "no"_L1), false);
    EXPECT_EQ(JsonRead::flag(object, "one"_L1), true);
    EXPECT_EQ(JsonRead::flag(object, "zero"_L1), false);
    // No rounding and no truth by being non-zero: 2 and 0.5 are missing rather than true, and so
    // is the text "1".
    for (const auto key : {"two"_L1, "half"_L1, "text"_L1, "nil"_L1, "absent"_L1})
        EXPECT_EQ(JsonRead::flag(object, key), std::nullopt) << key.data();
}

TEST(JsonRead, IntegersMustBeIntegralNumbers)
{
    const QJsonObject object = parse(R"({"a":3,"b":3.0,"c":3.5,"d":true,"e":"3","f":-2})");
    EXPECT_EQ(JsonRead::integer(object, "a"_L1), 3);
    // What counts is the value, not its spelling: 3.0 has no fraction and reads as 3, while 3.5 is
    // missing rather than cut to 3.
    EXPECT_EQ(JsonRead::integer(object, "b"_L1), 3);
    EXPECT_EQ(JsonRead::integer(object, "c"_L1), std::nullopt);
    EXPECT_EQ(JsonRead::integer(object, "d"_L1), std::nullopt);
    EXPECT_EQ(JsonRead::integer(object, "e"_L1), std::nullopt);
    EXPECT_EQ(JsonRead::integer(object, "f"_L1), -2);
}

TEST(JsonRead, OneElementOfAnotherTypeMakesTheWholeListMissing)
{
    const QJsonObject object = parse(R"({"objects":[{"a":1},{"b":2}],"mixed":[{"a":1},2],"texts":["x","y"],
                                          "mixedTexts":["x",1],"notList":{"a":1}})");
    ASSERT_TRUE(JsonRead::objectList(object.value("objects"_L1)));
    EXPECT_EQ(JsonRead::objectList(object.value("objects"_L1))->size(), 2);
    EXPECT_FALSE(JsonRead::objectList(object.value("mixed"_L1)));
    EXPECT_FALSE(JsonRead::objectList(object.value("notList"_L1)));
    EXPECT_EQ(JsonRead::stringList(object.value("texts"_L1)), QStringList({u"x"_s, u"y"_s}));
    EXPECT_FALSE(JsonRead::stringList(object.value("mixedTexts"_L1)));
}

// The lenient counterpart of objectList(): of the six elements the two objects remain, in their
// order, so {"b":2} moves from index 5 to index 1. A value that is no array is still missing, not
// an empty list.
TEST(JsonRead, ObjectElementsSkipOnlyTheElementsOfAnotherType)
{
    const QJsonObject object = parse(R"({"mixed":[{"a":1},2,"x",null,[],{"b":2}],"notList":{"a":1}})");
    const auto elements = JsonRead::objectElements(object.value("mixed"_L1));
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 2);
    EXPECT_EQ(elements->at(1).value("b"_L1).toInt(), 2);
    EXPECT_FALSE(JsonRead::objectElements(object.value("notList"_L1)));
    EXPECT_FALSE(JsonRead::objectElements(object.value("absent"_L1)));
}

TEST(JsonRead, AByteOrderMarkOpeningAStringIsKept)
{
    QJsonParseError error;
    // The literal is split before "b" because b is a hex digit and would otherwise be taken into
    // \xBF. In "quoted" the mark follows an escaped quote, which must not be mistaken for the end
    // of the string.
    const QJsonObject object =
        JsonRead::document("{\"\xEF\xBB\xBFkey\":\"\xEF\xBB\xBF{}\",\"quoted\":\"a\\\"\xEF\xBB\xBF"
                           "b\",\"inside\":\"a\xEF\xBB\xBF\",\"escaped\":\"\\ufeffc\"}",
                           &error)
            .object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(object.value(u"\uFEFFkey"_s).toString(), u"\uFEFF{}"_s);
    EXPECT_EQ(object.value("quoted"_L1).toString(), u"a\"\uFEFFb"_s);
    EXPECT_EQ(object.value("inside"_L1).toString(), u"a\uFEFF"_s);
    EXPECT_EQ(object.value("escaped"_L1).toString(), u"\uFEFFc"_s);

    JsonRead::document("{\"a\":\"x\"\xEF\xBB\xBF}", &error);
    EXPECT_NE(error.error, QJsonParseError::NoError) << "a mark outside any string stays an error";
}
