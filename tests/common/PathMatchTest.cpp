/*
 * Checks when PathMatch takes two paths for the same file: one must equal the other or be its last
 * whole components, with letter case counting. The parameter cases compare two paths directly, and
 * the indexOfFile tests search a list, where an equal path goes before a match by components and
 * -1 means no match.
 */
#include "common/PathMatch.h"
#include "support/TestCases.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct SameFileCase {
    const char *name;
    QString a;
    QString b;
    bool expected;
};

void PrintTo(const SameFileCase &c, std::ostream *out)
{
    *out << c.name;
}

class SameFileTest : public ::testing::TestWithParam<SameFileCase>
{
};

TEST_P(SameFileTest, MatchesWholeComponentsEitherWay)
{
    const SameFileCase &c = GetParam();
    EXPECT_EQ(PathMatch::namesSameFile(c.a, c.b), c.expected);
    // The same pair swapped: the answer may not depend on which side holds the longer path.
    EXPECT_EQ(PathMatch::namesSameFile(c.b, c.a), c.expected);
}

// A plain comparison of endings would accept the name_inside and folder_inside cases: "data.dart"
// ends in "a.dart" and "mylib/main.dart" in "lib/main.dart". The match has to begin at the start
// of a component.
INSTANTIATE_TEST_SUITE_P(
    PathMatch, SameFileTest,
    ::testing::Values(SameFileCase{"equal", u"lib/main.dart"_s, u"lib/main.dart"_s, true},
                      SameFileCase{"longer_in_a_folder", u"example/lib/main.dart"_s, u"lib/main.dart"_s, true},
                      SameFileCase{"absolute_tool_path", u"/home/u/app/lib/main.dart"_s, u"lib/main.dart"_s, true},
                      SameFileCase{"bare_name", u"lib/src/main.dart"_s, u"main.dart"_s, true},
                      SameFileCase{"name_inside_a_name", u"data.dart"_s, u"a.dart"_s, false},
                      SameFileCase{"name_inside_a_folder_name", u"lib/other_main.dart"_s, u"main.dart"_s, false},
                      SameFileCase{"folder_inside_a_folder_name", u"mylib/main.dart"_s, u"lib/main.dart"_s, false},
                      SameFileCase{"other_file", u"lib/a.dart"_s, u"lib/b.dart"_s, false},
                      SameFileCase{"letter_case_counts", u"lib/Main.dart"_s, u"lib/main.dart"_s, false},
                      SameFileCase{"empty_names_nothing", u""_s, u""_s, false},
                      SameFileCase{"empty_against_a_path", u"lib/main.dart"_s, u""_s, false}),
    CaseName());

TEST(PathMatchIndexOfFile, AnExactPathWinsOverAnEarlierMatchByComponents)
{
    const QStringList files{u"example/lib/main.dart"_s, u"lib/main.dart"_s};
    // Tells indexOfFile the path of an element, here the element itself. The written return type
    // keeps it a reference; a deduced one would copy the string.
    const auto self = [](const QString &path) -> const QString & { return path; };
    // Entry 0 also ends in lib/main.dart, so a search stopping at the first match by components
    // would give 0.
    EXPECT_EQ(PathMatch::indexOfFile(u"lib/main.dart", files, self), 1);
    EXPECT_EQ(PathMatch::indexOfFile(u"example/lib/main.dart", files, self), 0);
}

TEST(PathMatchIndexOfFile, OtherwiseTheFirstMatchByComponents)
{
    const QStringList files{u"data.dart"_s, u"mobile/lib/a.dart"_s, u"web/lib/a.dart"_s};
    const auto self = [](const QString &path) -> const QString & { return path; };
    EXPECT_EQ(PathMatch::indexOfFile(u"lib/a.dart", files, self), 1);
    EXPECT_EQ(PathMatch::indexOfFile(u"/Users/me/app/mobile/lib/a.dart", files, self), 1);
    EXPECT_EQ(PathMatch::indexOfFile(u"a.dart", files, self), 1);
    EXPECT_EQ(PathMatch::indexOfFile(u"lib/b.dart", files, self), -1);
    EXPECT_EQ(PathMatch::indexOfFile(u"", files, self), -1);
}

} // namespace
