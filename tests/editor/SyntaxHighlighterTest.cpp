/*
 * Checks syntax colouring by turning the highlighter's runs into one letter per UTF-16 unit and
 * comparing the result with a handwritten string. The value tables feed parameterised tests, so a
 * new case is usually a new row of text, language and expected letters. Further tests cover what
 * the letters cannot show: that runs join without gaps, how they are cut to a block, which spans
 * error lines give, and which keys and keyword lists belong to a language. No test changes
 * anything another one reads, so their order does not matter.
 */
#include "workspace/editor/SyntaxHighlighter.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// One letter per UTF-16 unit: b base, k keyword, s string, n number, c comment, t type,
// f function, g tag, p punctuation, a attribute.
char letter(SyntaxColor color)
{
    // There is no default case, so a compiler can warn when a colour is added and missing here.
    // Such a colour would come out as '?'. No expected string below holds '?' or '!', so an
    // unknown or invalid colour fails the comparison instead of passing for plain text.
    switch (color) {
    case SyntaxColor::baseFG:
        return 'b';
    case SyntaxColor::keyword:
        return 'k';
    case SyntaxColor::stringC:
        return 's';
    case SyntaxColor::numberC:
        return 'n';
    case SyntaxColor::commentC:
        return 'c';
    case SyntaxColor::typeC:
        return 't';
    case SyntaxColor::funcC:
        return 'f';
    case SyntaxColor::tagC:
        return 'g';
    case SyntaxColor::punctC:
        return 'p';
    case SyntaxColor::attrC:
        return 'a';
    case SyntaxColor::invalidC:
        return '!';
    }
    return '?';
}

// Repeats the letter of a run for its whole length: {0, 3, keyword} and {3, 1, baseFG} become
// "kkkb". The start of a run is not read, so a misplaced run with the right length goes unnoticed
// here; RunsCoverTheTextWithoutRepeatingAColour checks the starts.
std::string lettersOf(const QList<SyntaxRun> &runs)
{
    std::string letters;
    for (const SyntaxRun &run : runs)
        letters.append(size_t(run.length), letter(run.color));
    return letters;
}

// The language goes in as written, so rows that say "ts", "js", "htm" or "SQL" also test that
// highlight accepts aliases and capitals. No error lines are passed, which makes this the
// reference for the error line test too.
std::string colours(const QString &text, const QString &language)
{
    return lettersOf(SyntaxHighlighter::highlight(text, language).runs);
}

struct ColourCase {
    const char *name;
    QString language;
    QString text;
    std::string colours;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ColourCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ColourCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class SyntaxColourTest : public ::testing::TestWithParam<ColourCase>
{
};

TEST_P(SyntaxColourTest, PaintsEachUnit)
{
    const ColourCase &c = GetParam();
    // Both strings hold one character per UTF-16 unit, so the position of the first difference is
    // also the index of the wrongly coloured unit in the text.
    EXPECT_EQ(colours(c.text, c.language), c.colours) << c.text.toStdString();
}

// Lies outside the basic plane and is stored as a surrogate pair, so it counts as two units and
// needs two letters in an expected string.
const QString kEmoji = u"\U0001F600"_s;

// Where several rules match the same units, these rows fix which one wins. In "if (x)" a call
// would colour the name and the space after it, but the keyword wins the name, so "kkfpbp" keeps
// one f for the space. Capitalised words end as types even if they are keywords. A string keeps
// its colour when "//" stands inside it, yet the rest of the line after the string turns into a
// comment. The word "deferred" is the last of the 58 in the Dart list, so it shows that the end of
// a long list is matched too.
INSTANTIATE_TEST_SUITE_P(
    Precedence, SyntaxColourTest,
    ::testing::Values(
        ColourCase{"keyword in a string, keyword after it", u"ts"_s, u"x = \"if\" if"_s, "bbpbssssbkk"},
        ColourCase{"keyword right after the closing quote", u"ts"_s, u"\"a\"if"_s, "ssskk"},
        ColourCase{"keyword in a line comment", u"typescript"_s, u"// return x"_s, "ccccccccccc"},
        ColourCase{"keyword in a block comment", u"dart"_s, u"/* if\nclass */ if"_s, std::string(14, 'c') + "bkk"},
        ColourCase{"a line comment stops at a carriage return", u"js"_s, u"// a\r\nif // b\rif"_s, "ccccbbkkbccccbkk"},
        ColourCase{"a paragraph separator ends a line comment", u"js"_s, u"// a\u2029if"_s, "ccccbkk"},
        ColourCase{"separators that end no line stay in the comment", u"js"_s, u"// a\u2028if\vif\fif"_s,
                   std::string(13, 'c')},
        ColourCase{"quoted word in a comment is a string", u"js"_s, u"// \"if\""_s, "cccssss"},
        ColourCase{"slashes in a string comment out the rest of the line", u"js"_s, u"\"a//b\" + c\nd"_s,
                   "sssssscccc"
                   "bb"},
        ColourCase{"unterminated block comment is punctuation", u"js"_s, u"a /* b"_s, "bbppbb"},
        ColourCase{"a string runs over line ends to the next quote", u"js"_s, u"\"a\nif\" if"_s, "ssssssbkk"},
        ColourCase{"escaped quote stays inside the string", u"js"_s, u"'a\\'if' if"_s, "sssssssbkk"},
        ColourCase{"triple quotes span lines and hold other quotes", u"python"_s, u"'''a\n\"b\"'''x"_s,
                   std::string(11, 's') + "b"},
        ColourCase{"backticks are strings in TypeScript", u"ts"_s, u"`if`"_s, "ssss"},
        ColourCase{"backticks are no strings in Python", u"python"_s, u"`if`"_s, "bkkb"},
        ColourCase{"keyword before a parenthesis beats the function", u"ts"_s, u"if (x)"_s, "kkfpbp"},
        ColourCase{"a call takes the space before its parenthesis", u"python"_s, u"print (x)"_s, "ffffffpbp"},
        ColourCase{"annotation with a type name", u"dart"_s, u"@Component x"_s, "atttttttttbb"},
        ColourCase{"annotation with a dotted name", u"java"_s, u"@a.b x"_s, "aaaabb"},
        ColourCase{"capitalised words are types, keywords included", u"python"_s, u"True None x"_s, "ttttbttttbb"},
        ColourCase{"a keyword of the second chunk", u"dart"_s, u"deferred"_s, "kkkkkkkk"},
        ColourCase{"plain text has hash comments and the script keywords", u"text"_s, u"use function # if"_s,
                   "bbbbkkkkkkkkbcccc"},
        ColourCase{"an unknown language takes the default rules", u"fortran"_s, u"def x // c\nlet"_s,
                   "kkkbbbcccc"
                   "bkkk"},
        ColourCase{"a hash starts a comment in C", u"c"_s, u"#include <a>"_s, "cccccccccccc"},
        ColourCase{"dockerfile keywords end as types", u"dockerfile"_s, u"FROM node:20"_s, "ttttbbbbbpnn"}),
    CaseName());

// A number is unsigned and has no point: "3.14" is a digit, punctuation and two digits, "npnn". An
// exponent letter belongs to it but an exponent sign does not, so "1e+5" gives "nnpn" and "2E3"
// gives "nnn". A type name needs at least two characters, which leaves the lone "A" as base text.
INSTANTIATE_TEST_SUITE_P(
    NumbersAndPunctuation, SyntaxColourTest,
    ::testing::Values(ColourCase{"hexadecimal literal", u"js"_s, u"0x1F"_s, "nnnn"},
                      ColourCase{"decimal point is punctuation", u"js"_s, u"3.14"_s, "npnn"},
                      ColourCase{"a minus sign is no part of the number", u"js"_s, u"-2"_s, "pn"},
                      ColourCase{"exponent sign is punctuation", u"js"_s, u"1e+5 2E3"_s, "nnpnbnnn"},
                      ColourCase{"digits inside a name are no number", u"js"_s, u"x1 _2"_s, "bbbbb"},
                      ColourCase{"every punctuation character", u"go"_s, u"{}[]()<>.,;:?!=+-*/%&|^~"_s,
                                 std::string(24, 'p')},
                      ColourCase{"type names with digits", u"go"_s, u"X1 Ab A"_s, "ttbttbb"}),
    CaseName());

// The opening bracket is coloured with the tag name, the closing one is punctuation. A name that
// is a keyword or a capitalised type is then coloured as such, leaving the tag colour on the
// bracket: "<App" gives "gttt", while "<my-widget" is g throughout.
INSTANTIATE_TEST_SUITE_P(
    Markup, SyntaxColourTest,
    ::testing::Values(ColourCase{"tag name of the keyword list", u"html"_s, u"<div class=\"x\">"_s, "gkkkbaaaaapsssp"},
                      ColourCase{"custom element stays a tag", u"vue"_s, u"<my-widget/>"_s, "ggggggggggpp"},
                      ColourCase{"closing tag", u"htm"_s, u"</p>"_s, "ggkp"},
                      ColourCase{"markup comment", u"xml"_s, u"<!-- div -->x"_s, "ccccccccccccb"},
                      ColourCase{"JSX gets the markup painter", u"tsx"_s, u"<App id={1} />"_s, "gtttbaappnpbpp"}),
    CaseName());

// The hash rule runs to the end of the line, so "#fff;" is five c with the semicolon included. In
// ".btn-primary:hover" the name stands before a colon and takes the attribute colour like a
// property would, which leaves the function colour on the dot alone. "1px" is base text, since a
// digit followed by letters is not a number here.
INSTANTIATE_TEST_SUITE_P(
    Css, SyntaxColourTest,
    ::testing::Values(
        ColourCase{"hexadecimal colour is a hash comment", u"css"_s, u"  color: #fff;"_s, "bbaaaaapbccccc"},
        ColourCase{"at-rule keeps its at sign as an annotation", u"scss"_s, u"@media screen"_s, "akkkkkbkkkkkk"},
        ColourCase{"class selector before a pseudo-class", u"css"_s, u".btn-primary:hover {"_s,
                   "f" + std::string(11, 'a') + "pbbbbbbp"},
        ColourCase{"function call in a value", u"css"_s, u"w: calc(1px)"_s, "apbkkkkpbbbp"}),
    CaseName());

// Block markers take their surroundings with them. In "  * two" the two spaces of indent, the star
// and the space after it are all punctuation, "pppp"; the line feed before them stays base text.
INSTANTIATE_TEST_SUITE_P(
    Markdown, SyntaxColourTest,
    ::testing::Values(ColourCase{"heading line is wholly a keyword", u"md"_s, u"# Title"_s, "kkkkkkk"},
                      ColourCase{"bold with its markers", u"markdown"_s, u"**bold** x"_s, "ttttttttbb"},
                      ColourCase{"inline code", u"markdown"_s, u"a `code` b"_s, "bbssssssbb"},
                      ColourCase{"list bullet with its space", u"markdown"_s, u"- item\n  * two"_s, "ppbbbbbppppbbb"}),
    CaseName());

// Keywords match in any case, but the type colour wins for capitalised words, so "select" is k
// while "SELECT" and "Select" are t. Comments start with two dashes and run to the line end.
// Unlike in the default rules, a hash starts nothing here.
INSTANTIATE_TEST_SUITE_P(Sql, SyntaxColourTest,
                         ::testing::Values(ColourCase{"keywords in any case, capitalised ones end as types", u"sql"_s,
                                                      u"select SELECT Select"_s, "kkkkkkbttttttbtttttt"},
                                           ColourCase{"a dash comment and a statement", u"SQL"_s,
                                                      u"FROM t -- all\nWHERE id = 1;"_s,
                                                      "ttttbbbcccccc"
                                                      "bttttt"
                                                      "bbbbpbnp"},
                                           ColourCase{"an aggregate call is a keyword", u"sql"_s,
                                                      u"select count(*) from t"_s, "kkkkkkbkkkkkpppbkkkkbb"},
                                           ColourCase{"a hash is no comment", u"sql"_s, u"#x"_s, "bb"}),
                         CaseName());

// Offsets must be counted in UTF-16 units from matching through to the runs. Counting code points
// would move each colour after an emoji one unit to the left. The last row holds half a surrogate
// pair, which is not valid UTF-16: it is one base unit, and the keyword and number after it must
// still be found.
INSTANTIATE_TEST_SUITE_P(
    OutsideBasicPlane, SyntaxColourTest,
    ::testing::Values(ColourCase{"emoji in a string and before a name", u"ts"_s,
                                 u"\""_s + kEmoji + u"\" if "_s + kEmoji + u"x"_s,
                                 "ssss"
                                 "bkkb"
                                 "bb"
                                 "b"},
                      ColourCase{"keyword right after an emoji", u"ts"_s, kEmoji + u"if"_s, "bbkk"},
                      ColourCase{"emoji inside a comment", u"dart"_s, u"// "_s + kEmoji + u"\nif"_s,
                                 "ccccc"
                                 "bkk"},
                      ColourCase{"unpaired surrogate leaves the rest matched", u"ts"_s,
                                 QString(QChar(0xD800)) + u" if 1"_s, "bbkkbn"}),
    CaseName());

TEST(SyntaxHighlighterTest, EmptyTextGivesNothingWhateverTheLanguage)
{
    for (const QString &language : {u"dart"_s, QString(), u"whatever"_s}) {
        const SyntaxHighlight result = SyntaxHighlighter::highlight(QString(), language, {1});
        EXPECT_TRUE(result.runs.isEmpty());
        EXPECT_TRUE(result.errorLines.isEmpty());
    }
}

TEST(SyntaxHighlighterTest, RunsCoverTheTextWithoutRepeatingAColour)
{
    // Mixes strings, both comment kinds, types, a number and a final line feed, so that colours
    // change often and the last unit belongs to no token.
    const QString text = u"import 'a.dart';\n// note\nclass A extends B {\n  final x = 0x1F; /* c */\n}\n"_s;
    const QList<SyntaxRun> runs = SyntaxHighlighter::highlight(text, u"dart"_s).runs;
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs.first().start, 0);
    // Each run starts where the one before it ends, and neighbours differ in colour, so the runs
    // are as long as they can be. With a first start of 0 and a last end equal to the text size,
    // this proves that each unit is covered exactly once.
    for (qsizetype i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs.at(i).start, runs.at(i - 1).start + runs.at(i - 1).length);
        EXPECT_NE(runs.at(i).color, runs.at(i - 1).color);
    }
    EXPECT_EQ(runs.last().start + runs.last().length, text.size());
}

TEST(SyntaxHighlighterTest, RunsWithinABlockAreClippedAndRelative)
{
    using enum SyntaxColor;
    const QList<SyntaxRun> runs{{0, 3, keyword}, {3, 1, baseFG}, {4, 6, stringC}};
    // The window covers units 2 to 5. It keeps one unit of the keyword, the base unit at 3 and two
    // units of the string, and the starts are counted from the window: 2 becomes 0, 3 becomes 1
    // and 4 becomes 2.
    EXPECT_EQ(SyntaxHighlighter::runsWithin(runs, 2, 4),
              (QList<SyntaxRun>{{0, 1, keyword}, {1, 1, baseFG}, {2, 2, stringC}}));
    EXPECT_EQ(SyntaxHighlighter::runsWithin(runs, 4, 6), (QList<SyntaxRun>{{0, 6, stringC}}));
    // An empty window gives no runs, neither at the end of the text nor on the border between two
    // runs. A result with runs of length zero would fail here.
    EXPECT_TRUE(SyntaxHighlighter::runsWithin(runs, 10, 0).isEmpty());
    EXPECT_TRUE(SyntaxHighlighter::runsWithin(runs, 3, 0).isEmpty());
}

TEST(SyntaxHighlighterTest, LongStringsAndUnclosedCommentsStillMatch)
{
    // The two quotes and 200000 letters make 200002 string units. The keyword behind them shows
    // that matching goes on after a very long token.
    const QString longString = u"\""_s + QString(200000, u'a') + u"\" if"_s;
    EXPECT_EQ(colours(longString, u"ts"_s), std::string(200002, 's') + "bkk");

    // Many openers and no closer: each is punctuation.
    const QString openers = QString(u"/* "_s).repeated(20000);
    // Looking for a closer afresh from each of the 20000 openers would read about 20000 * 60000 /
    // 2 = 600 million units. The test sets no time limit; it compares the colours.
    EXPECT_EQ(colours(openers, u"js"_s), QString(u"ppb"_s).repeated(20000).toStdString());
}

// The opener must be a single unit, because the test adds exactly 1 to the body size for the
// closing quote. The repeated part must hold its quotes escaped, or the string would end early.
struct UnclosedCase {
    const char *name;
    QString opener;
    QString repeated;
};

void PrintTo(const UnclosedCase &c, std::ostream *out)
{
    *out << c.name;
}

class UnclosedStringTest : public ::testing::TestWithParam<UnclosedCase>
{
};

// Opened and never closed, full of escaped quotes: no string, and one pass over the text. Closed
// at the end, the same text is one string.
TEST_P(UnclosedStringTest, IsNoStringAndTheSameTextClosedIsOne)
{
    const UnclosedCase &c = GetParam();
    // The division rounds down to whole repeats, so the body never ends in the middle of an
    // escape. The JSON part has 26 units: 200000 / 26 = 7692 repeats, or 199992 units plus the
    // opener.
    const QString body = c.opener + c.repeated.repeated(200000 / c.repeated.size());
    const std::string before = colours(body + u" if"_s, u"ts"_s);
    EXPECT_EQ(before.substr(before.size() - 3), "bkk");
    EXPECT_EQ(before.find('s'), std::string::npos);
    EXPECT_EQ(colours(body + c.opener, u"ts"_s), std::string(size_t(body.size()) + 1, 's'));
}

INSTANTIATE_TEST_SUITE_P(
    EachQuoteKind, UnclosedStringTest,
    ::testing::Values(UnclosedCase{"double quotes", u"\""_s, u"\\\""_s},
                      UnclosedCase{"single quotes", u"'"_s, u"\\'"_s}, UnclosedCase{"backticks", u"`"_s, u"\\`"_s},
                      UnclosedCase{"escaped JSON", u"\""_s, u"{\\\"id\\\":1,\\\"name\\\":\\\"a\\\"},"_s}),
    CaseName());

struct NormalizeCase {
    QString language;
    QString key;
};

void PrintTo(const NormalizeCase &c, std::ostream *out)
{
    *out << c.key.toStdString();
}

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase>
{
};

TEST_P(NormalizeTest, MapsIdsAndAliasesToKeys)
{
    EXPECT_EQ(SyntaxHighlighter::normalize(GetParam().language), GetParam().key);
}

// Several rows share a key, "shell" three times and "auto" five times, and GoogleTest needs unique
// names, hence the index in front. "TSX" keeps a key of its own instead of becoming "typescript",
// and a language without an alias comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    SyntaxHighlighter, NormalizeTest,
    ::testing::Values(NormalizeCase{u"Python\n"_s, u"python"_s}, NormalizeCase{u" C# "_s, u"csharp"_s},
                      NormalizeCase{u"c++"_s, u"cpp"_s}, NormalizeCase{u"JS"_s, u"javascript"_s},
                      NormalizeCase{u"Bash"_s, u"shell"_s}, NormalizeCase{u"ZSH"_s, u"shell"_s},
                      NormalizeCase{u"sh"_s, u"shell"_s}, NormalizeCase{u"text"_s, u"auto"_s},
                      NormalizeCase{u"PlainText"_s, u"auto"_s}, NormalizeCase{u"plain"_s, u"auto"_s},
                      NormalizeCase{QString(), u"auto"_s}, NormalizeCase{u" \t\n"_s, u"auto"_s},
                      NormalizeCase{u"yml"_s, u"yaml"_s}, NormalizeCase{u"MD"_s, u"markdown"_s},
                      NormalizeCase{u"htm"_s, u"html"_s}, NormalizeCase{u"py"_s, u"python"_s},
                      NormalizeCase{u"rs"_s, u"rust"_s}, NormalizeCase{u"kt"_s, u"kotlin"_s},
                      NormalizeCase{u"kts"_s, u"kotlin"_s}, NormalizeCase{u"ts"_s, u"typescript"_s},
                      NormalizeCase{u"TSX"_s, u"tsx"_s}, NormalizeCase{u"fortran"_s, u"fortran"_s}),
    [](const auto &info) { return std::to_string(info.index) + "_" + test::testName(qPrintable(info.param.key)); });

struct KeywordCase {
    QString lang;
    qsizetype count;
    QString first;
    QString last;
};

void PrintTo(const KeywordCase &c, std::ostream *out)
{
    *out << c.lang.toStdString();
}

class KeywordListTest : public ::testing::TestWithParam<KeywordCase>
{
};

TEST_P(KeywordListTest, HoldsTheWordsInOrder)
{
    const KeywordCase &c = GetParam();
    // A copy that is not const, since removeDuplicates changes the list and returns how many words
    // it took out. That check comes last so that the count, first and last word are read from the
    // untouched list.
    QStringList words = SyntaxHighlighter::keywordList(c.lang);
    EXPECT_EQ(words.size(), c.count);
    // Stops the test here, because first and last must not be called on an empty list.
    ASSERT_FALSE(words.isEmpty());
    EXPECT_EQ(words.first(), c.first);
    EXPECT_EQ(words.last(), c.last);
    EXPECT_EQ(words.removeDuplicates(), 0);
}

// Adding or removing a keyword means changing the count here, and the first or last word if the
// change is at an end. Rows named by language alone need distinct languages. "fortran" has the
// same values as "markdown", while "auto" has those of "typescript".
INSTANTIATE_TEST_SUITE_P(
    SyntaxHighlighter, KeywordListTest,
    ::testing::Values(
        KeywordCase{u"dart"_s, 58, u"import"_s, u"deferred"_s},
        KeywordCase{u"swift"_s, 58, u"import"_s, u"available"_s},
        KeywordCase{u"typescript"_s, 55, u"import"_s, u"arguments"_s},
        KeywordCase{u"auto"_s, 55, u"import"_s, u"arguments"_s}, KeywordCase{u"python"_s, 37, u"import"_s, u"in"_s},
        KeywordCase{u"go"_s, 28, u"package"_s, u"default"_s}, KeywordCase{u"rust"_s, 50, u"fn"_s, u"yield"_s},
        KeywordCase{u"kotlin"_s, 68, u"package"_s, u"expect"_s}, KeywordCase{u"csharp"_s, 61, u"using"_s, u"not"_s},
        KeywordCase{u"cpp"_s, 62, u"include"_s, u"void"_s}, KeywordCase{u"php"_s, 59, u"namespace"_s, u"and"_s},
        KeywordCase{u"ruby"_s, 41, u"require"_s, u"undef"_s}, KeywordCase{u"shell"_s, 34, u"if"_s, u"time"_s},
        KeywordCase{u"sql"_s, 54, u"SELECT"_s, u"MAX"_s}, KeywordCase{u"yaml"_s, 10, u"true"_s, u"None"_s},
        KeywordCase{u"ini"_s, 2, u"true"_s, u"false"_s}, KeywordCase{u"svelte"_s, 45, u"html"_s, u"h6"_s},
        KeywordCase{u"scss"_s, 20, u"important"_s, u"clamp"_s}, KeywordCase{u"json"_s, 3, u"true"_s, u"null"_s},
        KeywordCase{u"graphql"_s, 17, u"query"_s, u"null"_s},
        KeywordCase{u"prisma"_s, 9, u"model"_s, u"previewFeatures"_s},
        KeywordCase{u"dockerfile"_s, 17, u"FROM"_s, u"SHELL"_s},
        KeywordCase{u"groovy"_s, 35, u"def"_s, u"synchronized"_s}, KeywordCase{u"markdown"_s, 32, u"if"_s, u"this"_s},
        KeywordCase{u"fortran"_s, 32, u"if"_s, u"this"_s}),
    [](const auto &info) { return test::testName(qPrintable(info.param.lang)); });

// Line numbers count from 1, and a span is a start and a length in UTF-16 units of the whole text.
// The numbers come in a set without order, while the spans are compared in order.
struct ErrorLineCase {
    const char *name;
    QString text;
    QSet<int> lines;
    QList<TextSpan> spans;
};

void PrintTo(const ErrorLineCase &c, std::ostream *out)
{
    *out << c.name;
}

class ErrorLineTest : public ::testing::TestWithParam<ErrorLineCase>
{
};

TEST_P(ErrorLineTest, MarksWholeNonEmptyLines)
{
    const ErrorLineCase &c = GetParam();
    const SyntaxHighlight result = SyntaxHighlighter::highlight(c.text, u"ts"_s, c.lines);
    EXPECT_EQ(result.errorLines, c.spans);
    EXPECT_EQ(lettersOf(result.runs), colours(c.text, u"ts"_s)) << "error lines leave the colours alone";
}

INSTANTIATE_TEST_SUITE_P(
    SyntaxHighlighter, ErrorLineTest,
    ::testing::Values(ErrorLineCase{"second line", u"a\nb"_s, {2}, {{2, 1}}},
                      ErrorLineCase{"past the last line", u"a\nb"_s, {3}, {}},
                      ErrorLineCase{"after a final line feed", u"a\n"_s, {2}, {}},
                      ErrorLineCase{"empty line", u"a\n\nb"_s, {2}, {}},
                      ErrorLineCase{"CR LF is one line end, left unmarked", u"a\r\nb"_s, {1}, {{0, 1}}},
                      ErrorLineCase{"CRLF text, later line", u"ab\r\ncd\r\nef"_s, {2, 3}, {{4, 2}, {8, 2}}},
                      ErrorLineCase{"lone carriage returns end lines", u"a\rb\rc"_s, {2}, {{2, 1}}},
                      ErrorLineCase{"paragraph separator ends a line", u"a\u2029b"_s, {2}, {{2, 1}}},
                      ErrorLineCase{"other separators stay in the line", u"a\u2028b\vc\fd\ne"_s, {2}, {{8, 1}}},
                      ErrorLineCase{"zero and negative numbers", u"a\nb"_s, {0, -1}, {}},
                      ErrorLineCase{"the largest number", u"a\nb"_s, {INT_MAX, 1}, {{0, 1}}},
                      ErrorLineCase{"lines in text order", u"a\nb\nc"_s, {3, 1}, {{0, 1}, {4, 1}}},
                      ErrorLineCase{"after an emoji", kEmoji + u"\nif x"_s, {2}, {{3, 4}}}),
    CaseName());

TEST(SyntaxHighlighterTest, ErrorTintIsTheInvalidColourFaded)
{
    QColor opaque = SyntaxHighlighter::errorTint();
    // The tolerance is needed because QColor stores alpha as an integer, so 0.12 does not come
    // back exactly.
    EXPECT_NEAR(opaque.alphaF(), 0.12, 0.005);
    opaque.setAlphaF(1.0f);
    EXPECT_EQ(opaque, SyntaxHighlighter::color(SyntaxColor::invalidC));
    // Attributes and types look the same on screen, so the letters a and t in the cases above tell
    // apart more than a reader of the editor can see.
    EXPECT_EQ(SyntaxHighlighter::color(SyntaxColor::attrC), SyntaxHighlighter::color(SyntaxColor::typeC));
}
