/*
 * Feeds lists of lines to RepeatedLines and compares what it hands on. A run of identical lines
 * comes out as its first line and one count line, which is due when a different line arrives or at
 * the flush.
 */
#include "workspace/runners/RepeatedLines.h"

#include "support/TestCases.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

const QString kWarning = u"npm warn tar TAR_ENTRY_ERROR ENOSPC: no space left on device, write"_s;

struct FoldCase {
    const char *name;
    QStringList lines;
    QStringList passed; // after the tool ended
};

class RepeatedLinesTest : public ::testing::TestWithParam<FoldCase>
{
};

TEST_P(RepeatedLinesTest, PassesEachRunOfIdenticalLinesAsItsFirstAndACount)
{
    QStringList passed;
    RepeatedLines folded([&passed](const QString &line) { passed.append(line); });
    for (const QString &line : GetParam().lines)
        folded.add(line);
    // A run at the very end has no later line to close it, so without this call its count would be
    // missing.
    folded.flush();
    EXPECT_EQ(passed, GetParam().passed);
}

QStringList times(const QString &line, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(line);
    return lines;
}

// Counts leave out the line that was passed: 1800 warnings give the warning and countLine(1799).
// Blank lines pass one by one, and lines that differ only in outer spaces fold into the first
// one's form.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedLinesTest,
    ::testing::Values(
        FoldCase{"distinct_lines_pass_as_they_are", {u"a"_s, u"b"_s, u"a"_s}, {u"a"_s, u"b"_s, u"a"_s}},
        FoldCase{"one_repeat_is_counted_once", {u"a"_s, u"a"_s, u"b"_s}, {u"a"_s, RepeatedLines::countLine(1), u"b"_s}},
        FoldCase{"a_full_disk_keeps_the_first_lines_and_the_last_word",
                 QStringList{u"added 0 packages"_s, u"npm warn deprecated x"_s} + times(kWarning, 1800)
                     + QStringList{u"added 27 packages in 3s"_s},
                 {u"added 0 packages"_s, u"npm warn deprecated x"_s, kWarning, RepeatedLines::countLine(1799),
                  u"added 27 packages in 3s"_s}},
        FoldCase{
            "repeats_at_the_end_are_counted_at_the_flush", times(kWarning, 3), {kWarning, RepeatedLines::countLine(2)}},
        FoldCase{"blank_lines_are_never_folded", {u""_s, u""_s}, {u""_s, u""_s}},
        FoldCase{"lines_equal_but_for_spacing_fold", {u"a"_s, u"  a "_s}, {u"a"_s, RepeatedLines::countLine(1)}}),
    CaseName());

// The cases above build their expected lines with countLine itself, so its wording, singular and
// plural, is checked only here.
TEST(RepeatedLinesCount, SaysHowManyMoreTimes)
{
    EXPECT_EQ(RepeatedLines::countLine(1), u"[qel] … the line above repeated 1 more time"_s);
    EXPECT_EQ(RepeatedLines::countLine(1799), u"[qel] … the line above repeated 1799 more times"_s);
}

} // namespace
