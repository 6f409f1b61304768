/*
 * Checks that a path is shown with ~ for the home folder only where that folder is the whole path
 * or its leading folder.
 */
#include "common/AppPaths.h"

#include "support/TestCases.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// "<home>" stands for the home folder.
struct DisplayCase {
    std::string name;
    QString path;
    QString shown;
};

class DisplayPathTest : public ::testing::TestWithParam<DisplayCase>
{
};

// Takes the text by value because replace() edits in place. Path and expected text both go through
// it, so the table does not depend on where the home folder is.
QString withHome(QString text)
{
    return text.replace(u"<home>"_s, QDir::homePath());
}

TEST_P(DisplayPathTest, ShowsTheHomeFolderAsTildeOnlyAsALeadingFolder)
{
    const DisplayCase &c = GetParam();
    EXPECT_EQ(AppPaths::displayPath(withHome(c.path)), withHome(c.shown));
}

// With /home/u as the home folder, /home/u2/app must stay as it is; a plain prefix test would turn
// it into ~2/app.
INSTANTIATE_TEST_SUITE_P(Paths, DisplayPathTest,
                         ::testing::Values(DisplayCase{"home", u"<home>"_s, u"~"_s},
                                           DisplayCase{"below", u"<home>/apps/demo"_s, u"~/apps/demo"_s},
                                           DisplayCase{"trailingSlash", u"<home>/"_s, u"~/"_s},
                                           DisplayCase{"siblingWithLongerName", u"<home>2/app"_s, u"<home>2/app"_s},
                                           DisplayCase{"homeInsideAnotherPath", u"/tmp<home>/x"_s, u"/tmp<home>/x"_s},
                                           DisplayCase{"outside", u"/tmp"_s, u"/tmp"_s},
                                           DisplayCase{"empty", u""_s, u""_s}),
                         CaseName());

} // namespace
