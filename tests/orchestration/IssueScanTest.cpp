/*
 * Checks the stop callback of the whole-project scan against files that each give one issue.
 */
#include "workspace/orchestration/IssueScan.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

IssueScanInput brokenFiles(int count)
{
    IssueScanInput input;
    for (int i = 0; i < count; ++i)
        input.files.append(WorkspaceFileItem(u"lib/f%1.dart"_s.arg(i), u"void f() {\n"_s));
    return input;
}

TEST(IssueScanTest, AStoppedScanEndsBeforeTheNextFile)
{
    const IssueScanInput input = brokenFiles(10);
    ASSERT_EQ(IssueScan::wholeProject(input).size(), 10);

    int asked = 0;
    // Calls 1 to 3 answer false and let f0 to f2 be scanned; the fourth answers true, so f3 is not
    // read.
    const QList<EditorIssue> stopped = IssueScan::wholeProject(input, [&asked] { return ++asked > 3; });
    ASSERT_EQ(stopped.size(), 3);
    EXPECT_EQ(stopped.last().path, u"lib/f2.dart"_s);
    EXPECT_EQ(asked, 4) << "asked before each file, and not again once stopped";
}

} // namespace
