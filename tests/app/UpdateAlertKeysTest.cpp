// The update alert opens by itself while the user types code: whatever the pauses between lines,
// no typed key presses one of its buttons and no address is opened; a click still chooses.
#include "app/UpdateChecker.h"
#include "widgets/KeyHold.h"
#include "widgets/KeyHoldTesting.h"
#include "widgets/MessageBoxAlertPresenter.h"

#include "support/AppFakes.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class UpdateAlertKeysTest : public StandInViewTest, public ::testing::WithParamInterface<TypedShape>
{
};

TEST_P(UpdateAlertKeysTest, OpenNothingHoweverLongThePauseAndAClickStillChooses)
{
    standIn().state().latestReleaseVersion = u"0.4.30"_s;
    KeyHoldTesting::ManualClock clock;
    MessageBoxAlertPresenter alerts;
    RecordingUrlOpener urls;
    QCoro::Task<> check = UpdateChecker::check(alerts, urls);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&box] { return (box = shownMessageBox()) != nullptr; }));

    // A window manager may well hand the alert the keys: they go to it.
    for (int line = 0; line < 4; ++line) {
        typeIntoWindow(*box->windowHandle(), GetParam().text);
        clock.advance(10 * KeyHold::quiet);
    }
    EXPECT_TRUE(box->isVisible()) << "a typed key answered the alert";
    EXPECT_EQ(box->clickedButton(), nullptr);
    EXPECT_EQ(urls.opened, QList<QUrl>());

    QPushButton *openDownloads = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == u"Open Downloads"_s)
            openDownloads = qobject_cast<QPushButton *>(button);
    }
    ASSERT_TRUE(openDownloads);
    QTest::mouseClick(openDownloads, Qt::LeftButton);
    awaitTask(std::move(check));
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_TRUE(urls.opened.constFirst().path().endsWith(u"/en/downloads"_s));
}

INSTANTIATE_TEST_SUITE_P(UpdateAlert, UpdateAlertKeysTest, ::testing::ValuesIn(typedShapes()), CaseName());

} // namespace
