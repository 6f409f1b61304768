/*
 * Checks that OutputPanel puts run data into its labels and log view. The tests call showData() on
 * a panel that is already shown, then look its labels up by object name and compare text and
 * hidden state. A parameterised suite on the same fixture covers the label for a live run.
 */
#include "workspace/panels/OutputPanel.h"

#include "workspace/editor/SelectAllLogs.h"
#include "workspace/editor/SelectableLogView.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class OutputPanelTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so that it is complete before the panel is shown.
        ThemedTest::SetUp();
        panel.resize(600, 300);
        panel.show();
    }

    // The name must be that of an existing QLabel inside the panel, as the result of the lookup is
    // dereferenced directly.
    QLabel &label(const QString &name) const { return *panel.findChild<QLabel *>(name); }

    // Declared before the panel, which is constructed with a reference to it and is destroyed
    // first.
    SelectAllLogs broadcast;
    OutputPanel panel{broadcast};
};

TEST_F(OutputPanelTest, ShowsThePlaceholderAndZeroCountsWhileThereIsNothing)
{
    panel.showData({.framework = u"flutter"_s});
    EXPECT_TRUE(panel.showsPlaceholder());
    EXPECT_EQ(label(u"outputPlaceholder"_s).text(),
              u"Full build output streams here during Run / Build. Select text or use Copy All / Select All."_s);
    EXPECT_EQ(label(u"counts"_s).text(), u"0 log lines · 0 issues"_s);
    EXPECT_EQ(label(u"framework"_s).text(), u"FLUTTER"_s);
    EXPECT_TRUE(label(u"status"_s).isHidden());
    EXPECT_TRUE(label(u"liveReady"_s).isHidden());

    // Blank and null lines don't count as output, so two of them still leave the placeholder in
    // place.
    panel.showData({.framework = u"flutter"_s, .logLines = {u"  "_s, QString()}});
    EXPECT_TRUE(panel.showsPlaceholder());
}

TEST_F(OutputPanelTest, ShowsTheOutputTextInALogViewOnTheOutputChannel)
{
    panel.showData({.framework = u"nextjs"_s,
                    .status = u"failed"_s,
                    .logLines = {u"l1"_s, u"l2"_s},
                    .errorLines = {u"e1"_s, u"paste output logs here"_s}});
    EXPECT_FALSE(panel.showsPlaceholder());
    EXPECT_EQ(panel.log().channel(), u"output"_s);
    // The second error line is a hint and is left out, so the header and the counts label both say
    // 1 issue although two lines were passed in.
    EXPECT_EQ(panel.log().text(), u"— NEXTJS · failed · 2 lines · 1 issue —\nERRORS:\n1. e1\n\nl1\nl2"_s);
    EXPECT_EQ(label(u"status"_s).text(), u"failed"_s);
    EXPECT_FALSE(label(u"status"_s).isHidden());
    EXPECT_EQ(label(u"counts"_s).text(), u"2 log lines · 1 issue"_s);
}

struct LiveCase {
    std::string name;
    LiveRunSession::Kind kind;
    bool live;
    QString shown; // empty: hidden
};

// Adds the parameter through WithParamInterface because the base fixture is already a gtest Test,
// and TestWithParam would bring in a second one.
class OutputLiveTest : public OutputPanelTest, public ::testing::WithParamInterface<LiveCase>
{
};

TEST_P(OutputLiveTest, NamesTheLiveRunsReadinessWhileOneIsLive)
{
    panel.showData({.framework = u"flutter"_s, .liveKind = GetParam().kind, .live = GetParam().live});
    const QLabel &live = label(u"liveReady"_s);
    // An empty expected text means hidden, and the text is then not compared, so the label may
    // keep an old one.
    EXPECT_EQ(live.isHidden(), GetParam().shown.isEmpty());
    if (!GetParam().shown.isEmpty()) {
        EXPECT_EQ(live.text(), GetParam().shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, OutputLiveTest,
                         ::testing::Values(LiveCase{"flutter", LiveRunSession::Kind::Flutter, true,
                                                    u"· Flutter hot-reload ready"_s},
                                           LiveCase{"web", LiveRunSession::Kind::Web, true, u"· Web HMR ready"_s},
                                           LiveCase{"none", LiveRunSession::Kind::None, false, QString()}),
                         CaseName());

} // namespace
