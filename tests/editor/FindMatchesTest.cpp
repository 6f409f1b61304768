/*
 * Checks the search itself on plain strings, without an editor. FindMatches::search() builds a
 * list of matches, and the tests ask it for positions, for the next or previous match with
 * wrapping, for the match a selection covers and for the matches in a stretch. Positions are
 * UTF-16 units, and a line end is one U+2029. The last test adds the ends of pieces of a long
 * line, which a match may run across and which make it longer than its needle.
 */
#include "workspace/editor/FindMatches.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct SearchCase {
    std::string name;
    QString text;
    QString needle;
    QList<int> starts;
};

// GoogleTest finds this by the argument's type when it prints a parameter, so it has to stay in
// the same namespace as SearchCase.
void PrintTo(const SearchCase &c, std::ostream *out)
{
    *out << c.name;
}

class FindMatchesSearch : public ::testing::TestWithParam<SearchCase>
{
};

TEST_P(FindMatchesSearch, FindsEveryPlaceWhateverTheLetterCase)
{
    const FindMatches found = FindMatches::search(GetParam().text, GetParam().needle);
    QList<int> starts;
    for (qsizetype i = 0; i < found.count(); ++i)
        starts.append(found.start(i));
    EXPECT_EQ(starts, GetParam().starts);
    // Holds for the cases without matches too: the length comes from the needle, and is 0 for an
    // empty one.
    EXPECT_EQ(found.length(), GetParam().needle.size());
    // The needle is handed back as typed, not folded to one letter case.
    EXPECT_EQ(found.needle(), GetParam().needle);
}

// The emoji takes two UTF-16 units, so in "a😀b😀" the matches start at 1 and 4. In "aaaaa" the
// search goes on behind each match: 0 and 2 are found, 1 and 3 would overlap them, and the last
// letter is left over. An empty needle would fit at every position and is defined to find nothing.
INSTANTIATE_TEST_SUITE_P(Texts, FindMatchesSearch,
                         ::testing::Values(SearchCase{"LatinInAnyCase", u"Foo foo FOO fOo"_s, u"foo"_s, {0, 4, 8, 12}},
                                           SearchCase{
                                               "Cyrillic", u"Привет мир, ПРИВЕТ, привет"_s, u"привет"_s, {0, 12, 20}},
                                           SearchCase{"Greek", u"ΑΒΓ αβγ"_s, u"αβγ"_s, {0, 4}},
                                           SearchCase{"OutsideTheBasicPlane", u"a😀b😀"_s, u"😀"_s, {1, 4}},
                                           SearchCase{"AcrossLineEnds", u"ab\u2029ab\u2029"_s, u"b\u2029a"_s, {1}},
                                           SearchCase{"MatchesNeverOverlap", u"aaaaa"_s, u"aa"_s, {0, 2}},
                                           SearchCase{"AnEmptyNeedleFindsNothing", u"abc"_s, QString(), {}},
                                           SearchCase{"NothingInAnEmptyText", QString(), u"a"_s, {}},
                                           SearchCase{"ANeedleLongerThanTheText", u"ab"_s, u"abc"_s, {}}),
                         CaseName());

// Both methods take a position and return the index of a match, not its position. nextFrom()
// accepts a match that starts at the position, while previousBefore() wants one that starts before
// it; so stepping from the end or the start of the selected match never returns that same match
// while there are others.
TEST(FindMatches, StepsForwardAndBackWrappingAround)
{
    // Matches at 2, 10 and 20.
    const FindMatches found = FindMatches::search(u"..ab......ab........ab"_s, u"AB"_s);
    ASSERT_EQ(found.count(), 3);
    EXPECT_EQ(found.nextFrom(0), 0);
    EXPECT_EQ(found.nextFrom(2), 0) << "a match where the caret is comes next";
    EXPECT_EQ(found.nextFrom(4), 1) << "from the end of the first match";
    EXPECT_EQ(found.nextFrom(21), 0) << "past the last, the first";
    EXPECT_EQ(found.previousBefore(10), 0) << "from the start of the second match";
    EXPECT_EQ(found.previousBefore(2), 2) << "before the first, the last";
    EXPECT_EQ(found.previousBefore(100), 2);
    // Without matches there is nothing to wrap to, and -1 says so.
    EXPECT_EQ(FindMatches().nextFrom(0), -1);
    EXPECT_EQ(FindMatches().previousBefore(0), -1);
}

TEST(FindMatches, KnowsTheMatchASelectionSpans)
{
    const FindMatches found = FindMatches::search(u"xabxab"_s, u"ab"_s);
    EXPECT_EQ(found.indexOf(1, 3), 0);
    EXPECT_EQ(found.indexOf(4, 6), 1);
    EXPECT_EQ(found.indexOf(1, 2), -1) << "a part of a match";
    EXPECT_EQ(found.indexOf(0, 3), -1) << "more than a match";
    // An empty selection, such as a bare caret, spans no match even where one has just ended.
    EXPECT_EQ(found.indexOf(3, 3), -1);
}

// within() returns a half-open range of indexes. A match belongs to it if it ends after the
// stretch's start and starts before its end: for 7 to 11 those are 5 to 8 and 10 to 13, giving {1,
// 3}. Equal numbers mean that no match is inside.
TEST(FindMatches, ListsTheMatchesThatReachIntoAStretch)
{
    // Matches at 0, 5, 10 and 15, each three long.
    const FindMatches found = FindMatches::search(u"abc..abc..abc..abc"_s, u"abc"_s);
    EXPECT_EQ(found.within(0, 18), std::make_pair(qsizetype(0), qsizetype(4)));
    EXPECT_EQ(found.within(7, 11), std::make_pair(qsizetype(1), qsizetype(3))) << "both ends cut a match";
    EXPECT_EQ(found.within(8, 10), std::make_pair(qsizetype(2), qsizetype(2))) << "between two matches";
    EXPECT_EQ(found.within(3, 5), std::make_pair(qsizetype(1), qsizetype(1))) << "a match starting at the end is out";
}

TEST(FindMatches, AMatchGoesOnOverTheEndsOfPiecesOfALongLine)
{
    // "ab", an end of a piece, "cdab", another one, "cd".
    const QString text = u"ab\u2029cdab\u2029cd"_s;
    // Positions of the two U+2029 in the text that only divide a long line. Without this list they
    // would count as real line ends.
    const std::vector<qsizetype> pieceEnds{2, 7};
    const auto spans = [&](const QString &needle) {
        const FindMatches found = FindMatches::search(text, needle, pieceEnds);
        QList<std::pair<int, int>> spans;
        for (qsizetype i = 0; i < found.count(); ++i)
            spans.append({found.start(i), found.end(i)});
        return spans;
    };
    // "b" at 1, the piece end at 2 and "c" at 3 give the span 1 to 4: three positions for a needle
    // of two.
    EXPECT_EQ(spans(u"BC"_s), (QList<std::pair<int, int>>{{1, 4}, {6, 9}}));
    EXPECT_EQ(spans(u"cd"_s), (QList<std::pair<int, int>>{{3, 5}, {8, 10}})) << "starting after an end";
    EXPECT_EQ(spans(u"ab"_s), (QList<std::pair<int, int>>{{0, 2}, {5, 7}})) << "ending before an end";
    EXPECT_TRUE(spans(u"\u2029"_s).isEmpty()) << "an end of a piece is no line end";

    const FindMatches found = FindMatches::search(text, u"bc"_s, pieceEnds);
    EXPECT_EQ(found.indexOf(1, 4), 0);
    // 3 is the start plus the needle's length, which is not where this match ends.
    EXPECT_EQ(found.indexOf(1, 3), -1);
    // The match spans 1 to 4, so it reaches past 3. Taking its end as start plus length would give
    // 3 and leave it out.
    EXPECT_EQ(found.within(3, 5), std::make_pair(qsizetype(0), qsizetype(1))) << "the end of a match reaches in";
}

} // namespace
