/*
 * Compares the JSON strings that JsonWrite appends to a byte array with what Qt's compact writer
 * gives for the same text, then parses them back. Both checks run on one-element arrays, because
 * appendString adds a bare string. A text opening with a byte order mark is tested apart, against
 * a literal that holds the escape.
 */
#include "common/JsonWrite.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct StringCase {
    const char *name;
    QString text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StringCase; a failing case then shows its name.
void PrintTo(const StringCase &c, std::ostream *out)
{
    *out << c.name;
}

QString everyControlCharacter()
{
    QString controls;
    // Starts at U+0000, which a QString holds like any other unit: 32 controls here and U+007F
    // after them make 33 characters.
    for (char16_t unit = 0; unit < 0x20; ++unit)
        controls.append(QChar(unit));
    return controls + QChar(0x7F);
}

class JsonWriteString : public ::testing::TestWithParam<StringCase>
{
};

TEST_P(JsonWriteString, WritesWhatQJsonDocumentWritesAndReadsBackTheSameText)
{
    const QString &text = GetParam().text;
    QByteArray written = "[";
    JsonWrite::appendString(written, text.toUtf8());
    written.append(']');

    EXPECT_EQ(written, QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    QJsonParseError error;
    const QJsonDocument read = QJsonDocument::fromJson(written, &error);
    // Fatal, so that a parse error is reported itself and not as an empty text from the next
    // check.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(read.array().at(0).toString(), text);
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonWriteString,
                         ::testing::Values(StringCase{"Empty", QString()}, StringCase{"Plain", u"void main() {}"_s},
                                           StringCase{"QuotesAndBackslashes", uR"(a "b" \c\\ '/d')"_s},
                                           StringCase{"LineEndsAndTabs", u"a\r\nb\n\tc\r"_s},
                                           StringCase{"EveryControlCharacter", everyControlCharacter()},
                                           StringCase{"NonLatin", u"Привет, 世界 — ünïcödé"_s},
                                           StringCase{"BeyondTheBasicPlane", u"😀 𝄞 at the end 😀"_s},
                                           StringCase{"ZeroWidthNoBreakSpaceAndSeparators",
                                                      u"a\uFEFFb\u2028c\u2029d"_s}),
                         [](const ::testing::TestParamInfo<StringCase> &info) { return std::string(info.param.name); });

TEST(JsonWriteString, AByteOrderMarkOpeningATextIsWrittenAsAnEscapeThatEveryReaderKeeps)
{
    QByteArray written = "[";
    // The three bytes are U+FEFF in UTF-8. The brace after them is no hex digit, so it ends the
    // last escape.
    JsonWrite::appendString(written, "\xEF\xBB\xBF{\"a\":1}");
    written.append(']');
    EXPECT_EQ(written, R"(["\ufeff{\"a\":1}"])");
    EXPECT_EQ(QJsonDocument::fromJson(written).array().at(0).toString(), u"\uFEFF{\"a\":1}"_s);
}

} // namespace
