/*
 * Pins the order that compareVersions gives two version strings. Each row of the table is compared
 * in both directions, so a rule that holds only for one argument order fails. Runs of digits count
 * as numbers, other characters go by their code, and a string that ends first orders first.
 */
#include "common/VersionOrder.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct VersionCase {
    const char *name;
    QString left;
    QString right;
    // The order of left relative to right; the test derives the opposite direction from it.
    std::strong_ordering expected;
};

class VersionOrderTest : public ::testing::TestWithParam<VersionCase>
{
};

// In 0.10.0 against 0.4.29 the second part decides, 10 over 4, where comparing characters would
// put '1' below '4'. The huge pair is 10^20 against 10^20 - 1, both beyond a 64-bit integer, so
// digit runs cannot simply be converted to one.
const VersionCase kVersionCases[] = {
    {"next_patch", u"0.4.30"_s, u"0.4.29"_s, std::strong_ordering::greater},
    {"previous_patch", u"0.4.29"_s, u"0.4.30"_s, std::strong_ordering::less},
    {"same", u"0.4.29"_s, u"0.4.29"_s, std::strong_ordering::equal},
    {"minor_by_value_not_by_character", u"0.10.0"_s, u"0.4.29"_s, std::strong_ordering::greater},
    {"patch_by_value_not_by_character", u"0.4.100"_s, u"0.4.29"_s, std::strong_ordering::greater},
    {"shorter_patch_number", u"0.4.3"_s, u"0.4.29"_s, std::strong_ordering::less},
    {"major_with_fewer_parts", u"1.0"_s, u"0.4.29"_s, std::strong_ordering::greater},
    {"missing_part_orders_first", u"0.4"_s, u"0.4.29"_s, std::strong_ordering::less},
    {"extra_part_orders_after", u"0.4.29.1"_s, u"0.4.29"_s, std::strong_ordering::greater},
    {"trailing_zero_part_still_orders_after", u"0.4.29.0"_s, u"0.4.29"_s, std::strong_ordering::greater},
    {"leading_zeros_count_by_value", u"0.4.029"_s, u"0.4.29"_s, std::strong_ordering::equal},
    {"suffix_orders_after_its_prefix", u"0.4.29-beta"_s, u"0.4.29"_s, std::strong_ordering::greater},
    {"letters_by_character", u"0.4.29a"_s, u"0.4.29b"_s, std::strong_ordering::less},
    {"letter_after_digit_by_character_code", u"0.4.x"_s, u"0.4.29"_s, std::strong_ordering::greater},
    {"letters_are_case_sensitive", u"0.4.29B"_s, u"0.4.29a"_s, std::strong_ordering::less},
    {"huge_numbers_do_not_overflow", u"0.4.100000000000000000000"_s, u"0.4.99999999999999999999"_s,
     std::strong_ordering::greater},
    {"empty_orders_first", QString(), u"0.4.29"_s, std::strong_ordering::less},
    {"node_versions_by_value", u"v20.11.1"_s, u"v9.0.0"_s, std::strong_ordering::greater},
};

TEST_P(VersionOrderTest, ComparesDigitRunsByValueAndTheRestByCharacter)
{
    const VersionCase &c = GetParam();
    EXPECT_TRUE(compareVersions(c.left, c.right) == c.expected);
    // <=> binds tighter than ==, so this reads as a comparison with (0 <=> expected), which swaps
    // less and greater and keeps equal.
    EXPECT_TRUE(compareVersions(c.right, c.left) == 0 <=> c.expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionOrderTest, ::testing::ValuesIn(kVersionCases), CaseName());

} // namespace
