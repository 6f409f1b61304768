// A page that comes by itself in front of a user who is typing code: no key of it reaches the
// page's controls while the typing goes on, Tab, Space and Return included; once the user has
// stopped for a moment, Tab moves into the page, and a click lets every key through.
#include "widgets/KeyHold.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kQuiet{300};

// Two boxes and a button, the page's own focus on itself as the sign-in page has it.
class HeldPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&page);
        first = new QLineEdit(&page);
        second = new QLineEdit(&page);
        button = new QPushButton(u"Continue"_s, &page);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &page, [this] { ++clicks; });
        page.setFocusPolicy(Qt::StrongFocus);
        page.show();
        QApplication::setActiveWindow(&page);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        page.setFocus();
        hold = new KeyHold(page, kQuiet);
    }

    QWindow &window() { return *page.windowHandle(); }

    // Types the text again and again, as fast as keys come, for three quiet moments.
    void keepTyping(const QString &text)
    {
        QElapsedTimer typing;
        typing.start();
        while (typing.elapsed() < 3 * kQuiet.count())
            typeIntoWindow(window(), text);
    }

    bool quietMomentPassed() const
    {
        return waitUntil([this] { return !hold || !hold->isSettling(); }, 5s);
    }

    void expectNothingReachedThePage() const
    {
        EXPECT_TRUE(first->text().isEmpty()) << first->text().toStdString();
        EXPECT_TRUE(second->text().isEmpty()) << second->text().toStdString();
        EXPECT_FALSE(first->hasFocus() || second->hasFocus() || button->hasFocus());
        EXPECT_EQ(clicks, 0);
    }

    QWidget page;
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;
    QPushButton *button = nullptr;
    int clicks = 0;
    QPointer<KeyHold> hold;
};

class KeysTypedAsCodeTest : public HeldPage, public ::testing::WithParamInterface<TypedShape>
{
};

TEST_P(KeysTypedAsCodeTest, ReachNothingWhileTheTypingGoesOnAndTabMovesInOnlyAfterAQuietMoment)
{
    keepTyping(GetParam().text);
    expectNothingReachedThePage();
    ASSERT_TRUE(hold && hold->isHolding()) << "the typing never stopped";

    ASSERT_TRUE(quietMomentPassed());
    QTest::keyClick(&window(), Qt::Key_Tab);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_TRUE(waitUntil([this] { return hold.isNull(); })) << "the user moved into it: it lets go";
    typeIntoWindow(window(), u"a\tb"_s);
    EXPECT_EQ(first->text(), u"a"_s);
    EXPECT_EQ(second->text(), u"b"_s);
}

INSTANTIATE_TEST_SUITE_P(KeyHold, KeysTypedAsCodeTest, ::testing::ValuesIn(typedShapes()), CaseName());

// A line that starts after a pause: its first key is not Tab, so it is held and starts the
// moment again, and the Tabs that follow it are held too.
TEST_F(HeldPage, AKeyAfterThePauseStartsTheMomentAgain)
{
    ASSERT_TRUE(quietMomentPassed());
    typeIntoWindow(window(), u"x\t\treturn 1;\n"_s);
    expectNothingReachedThePage();
    EXPECT_TRUE(hold && hold->isSettling());
}

// A click as the page appears may have been meant for what was there: the clicked box takes
// keys only once the typing has stopped for a moment.
TEST_F(HeldPage, AClickAsItAppearsGivesTheBoxTheKeysOnlyAfterTheMoment)
{
    QTest::mouseClick(second, Qt::LeftButton);
    keepTyping(u"\treturn 11;\n"_s);
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_EQ(clicks, 0);

    ASSERT_TRUE(quietMomentPassed());
    typeIntoWindow(window(), u"typed"_s);
    EXPECT_EQ(second->text(), u"typed"_s);
}

// Clicked into once it has been there a moment, the page is the user's: keys reach it at once.
TEST_F(HeldPage, AClickAfterTheFirstMomentLetsGoAtOnce)
{
    keepTyping(u"\treturn 11;\n"_s);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return hold.isNull(); }));
    typeIntoWindow(window(), u"typed"_s);
    EXPECT_EQ(second->text(), u"typed"_s);
}

} // namespace
