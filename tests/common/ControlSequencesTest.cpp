/*
 * Checks that ControlSequences::strip takes terminal control sequences out of a text and leaves
 * the rest as it was. Each StripCase row holds an input and the text that should remain; gtest
 * hands the rows one by one to the single TEST_P body, so new input is covered by adding a row.
 */
#include "common/ControlSequences.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct StripCase {
    std::string name;
    QString text;
    QString shown;
};

class ControlSequencesTest : public ::testing::TestWithParam<StripCase>
{
};

TEST_P(ControlSequencesTest, KeepsTheTextAroundTheSequences)
{
    EXPECT_EQ(ControlSequences::strip(GetParam().text), GetParam().shown);
}

// Kept apart from the text after it because a hex escape in C++ takes every hex digit that
// follows: "\x1b7a" in one literal would be the single character 0x1b7a, not an escape, a 7 and an
// a.
const QString esc = u"\x1b"_s;

// A bell is dropped only as the end of a title sequence; on its own it stays, as does a tab. A
// sequence cut off by the end of the text goes up to that end, so "x", ESC, "]0;title" leaves "x".
INSTANTIATE_TEST_SUITE_P(
    Sequences, ControlSequencesTest,
    ::testing::Values(
        StripCase{"plain_text_untouched", u"  ▲ Next.js 14.2.3 [ok] ~ 100%  "_s, u"  ▲ Next.js 14.2.3 [ok] ~ 100%  "_s},
        StripCase{"empty", QString(), QString()}, StripCase{"cursor_show", esc + u"[?25h"_s, QString()},
        StripCase{"cursor_hide_before_text", esc + u"[?25l> next dev"_s, u"> next dev"_s},
        StripCase{"colours", esc + u"[1m"_s + esc + u"[32m✓"_s + esc + u"[39m Ready in 1.2s"_s + esc + u"[22m"_s,
                  u"✓ Ready in 1.2s"_s},
        StripCase{"erase_and_column", esc + u"[2K"_s + esc + u"[1Gnpm install"_s, u"npm install"_s},
        StripCase{"params_with_colon", esc + u"[38:2:255:0:0mred"_s, u"red"_s},
        StripCase{"eight_bit_csi", u"\u009b31merror\u009b0m"_s, u"error"_s},
        StripCase{"osc_title_bell", esc + u"]0;npm run dev\x07Local: http://localhost:3000"_s,
                  u"Local: http://localhost:3000"_s},
        StripCase{"osc_link_string_terminator",
                  esc + u"]8;;https://nextjs.org\x1b\\docs"_s + esc + u"]8;;\x1b\\ here"_s, u"docs here"_s},
        StripCase{"dcs_string", u"a"_s + esc + u"Pq#0;2;0;0;0"_s + esc + u"\\b"_s, u"ab"_s},
        StripCase{"unterminated_osc_to_end", u"x"_s + esc + u"]0;title"_s, u"x"_s},
        StripCase{"charset_pair", esc + u"(Bplain"_s + esc + u")0"_s, u"plain"_s},
        StripCase{"save_restore_and_keypad", esc + u"7a"_s + esc + u"8b"_s + esc + u"=c"_s + esc + u">"_s, u"abc"_s},
        StripCase{"cut_csi_at_end", u"done"_s + esc + u"[3"_s, u"done"_s},
        StripCase{"lone_escape_at_end", u"done"_s + esc, u"done"_s},
        StripCase{"bracket_without_escape_kept", u"[?25h [32m"_s, u"[?25h [32m"_s},
        StripCase{"other_controls_kept", u"a\tb\x07"_s, u"a\tb\x07"_s}),
    CaseName());

} // namespace
