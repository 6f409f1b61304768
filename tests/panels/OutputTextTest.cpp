/*
 * Checks the plain text that OutputText builds from a run: a summary line, numbered errors and the
 * log, plus the short counts text. Error lines go through shownErrors() first, and its result
 * feeds both compose() and counts(), so the two agree on the number of issues.
 */
#include "workspace/panels/OutputText.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// The error lines are the raw ones, before hints are removed; text and counts are what is expected
// afterwards.
struct OutputCase {
    std::string name;
    QString status;
    QStringList logLines;
    QStringList errorLines;
    QString text;
    QString counts;
};

class OutputTextTest : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P(OutputTextTest, JoinsTheSummaryTheNumberedErrorsAndTheLog)
{
    const OutputCase &c = GetParam();
    const QStringList errors = OutputText::shownErrors(c.errorLines);
    EXPECT_EQ(OutputText::compose(u"flutter"_s, c.status, c.logLines, errors), c.text);
    EXPECT_EQ(OutputText::counts(c.logLines.size(), errors.size()), c.counts);
}

// Hints are matched without regard to case and removed before numbering, so five error lines leave
// "1. real". The same phrase in the log is kept. A blank line separates errors from the log, while
// without errors the log follows the header directly. The last case has %1, %2 and %3 in its data:
// they must come out unchanged, which chained QString::arg calls would break by filling them in.
INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputTextTest,
    ::testing::Values(
        OutputCase{"nothing", {}, {}, {}, u""_s, u"0 log lines · 0 issues"_s},
        OutputCase{"statusOnly",
                   u"Starting Flutter build…"_s,
                   {},
                   {},
                   u"— FLUTTER · Starting Flutter build… · 0 lines · 0 issues —"_s,
                   u"0 log lines · 0 issues"_s},
        OutputCase{"failed",
                   u"failed"_s,
                   {u"l1"_s, u"l2"_s, u"l3"_s},
                   {u"a"_s, u"b"_s},
                   u"— FLUTTER · failed · 3 lines · 2 issues —\nERRORS:\n1. a\n2. b\n\nl1\nl2\nl3"_s,
                   u"3 log lines · 2 issues"_s},
        OutputCase{"hintsLeftOut",
                   u"failed"_s,
                   {u"No Flutter compiler/analyzer lines were captured"_s},
                   {u"NO FLUTTER COMPILER/ANALYZER lines were captured"_s, u"Reconnect devices, run flutter doctor"_s,
                    u"please paste output logs"_s, u"nothing captured before timeout"_s, u"real"_s},
                   u"— FLUTTER · failed · 1 line · 1 issue —\nERRORS:\n1. real\n\nNo Flutter compiler/analyzer lines "
                   u"were captured"_s,
                   u"1 log line · 1 issue"_s},
        OutputCase{"placeholdersInTextStayText",
                   u"%1 %2"_s,
                   {u"%3"_s},
                   {},
                   u"— FLUTTER · %1 %2 · 1 line · 0 issues —\n%3"_s,
                   u"1 log line · 0 issues"_s}),
    CaseName());

} // namespace
