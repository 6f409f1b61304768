/*
 * Runs the plan card over a real chat store that gets its plans from a scripted service. A plan
 * streamed in by receive() makes the card build its labels, answer fields, choices and approve
 * button. Answers then flow both ways: typing or picking writes to the store's planAnswers(), and
 * an answer set in the store shows up in the card. The badge and the approve button follow from
 * those answers, the plan's clear flag and whether the chat is busy. Most helpers look widgets up
 * again on each call, and approve() and badge() need a plan on display.
 */
#include "workspace/panels/PlanCardView.h"

#include "workspace/panels/ChoiceButton.h"
#include "workspace/panels/FlowChoices.h"

#include "chat/ChatRequestTest.h"
#include "support/AccessibleTree.h"
#include "support/ViewTestSupport.h"

#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;

namespace {

// The card over a chat store whose plans arrive as the service streams them.
class PlanCardViewTest : public ChatRequestTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the card is built on *chat and keeps working with
        // that store.
        ChatRequestTest::SetUp();
        QELTheme::apply(*qApp);
        card = std::make_unique<PlanCardView>(*chat);
        card->resize(440, 200);
        card->show();
    }

    void TearDown() override
    {
        // The card goes before the base tears down the store it was built on.
        card.reset();
        ChatRequestTest::TearDown();
    }

    // Scripts one reply holding the plan and the event that waits for approval, then sends a
    // message to fetch it. The plan is taken by value because replace() changes it in place.
    void receive(QByteArray plan)
    {
        // Plans written over several source lines are folded into one. Between JSON tokens a space
        // means the same as a newline, so the plan itself is unchanged.
        const QByteArray planEvent = R"({"type":"plan","plan":)" + plan.replace('\n', ' ') + "}";
        script({event(planEvent.constData()), event(R"({"type":"awaiting_plan"})")});
        send(u"make a shop"_s);
        // On failure this leaves receive() only; the test body still goes on.
        ASSERT_TRUE(chat->pendingPlan().has_value());
    }

    // Visibility is judged relative to the card, so labels the card has hidden are left out
    // whatever the state of the window. A label without text still adds an empty entry, which is
    // why the expected lists begin with QString().
    QStringList labelTexts() const
    {
        QStringList texts;
        for (const QLabel *label : card->findChildren<QLabel *>()) {
            if (label->isVisibleTo(card.get()))
                texts.append(label->text());
        }
        return texts;
    }
    QString badge() const { return card->findChild<QLabel *>(u"planBadge"_s)->text(); }
    // approveButton() is null while no plan is shown, so this may be called only after receive().
    QPushButton &approve() const { return *card->approveButton(); }
    QList<QLineEdit *> fields() const { return card->findChildren<QLineEdit *>(); }
    QList<ChoiceButton *> choices() const { return card->findChildren<ChoiceButton *>(); }
    // Matches the option text exactly and returns null when no button offers it.
    ChoiceButton *choice(const QString &option) const
    {
        for (ChoiceButton *button : choices()) {
            if (button->option() == option)
                return button;
        }
        return nullptr;
    }

    std::unique_ptr<PlanCardView> card;
};

TEST_F(PlanCardViewTest, DrawsNothingWithoutAPlan)
{
    EXPECT_FALSE(card->showsPlan());
    EXPECT_EQ(card->approveButton(), nullptr);
    // With a height hint of zero, the empty card asks for no room in a surrounding layout.
    EXPECT_EQ(card->sizeHint().height(), 0);
    EXPECT_TRUE(card->findChildren<QLabel *>().isEmpty());
}

TEST_F(PlanCardViewTest, APlanWithOnlyASummaryIsReadyWithItsHeaderSummaryAndAnEnabledButton)
{
    receive(R"({"summary":"A small shop"})");
    EXPECT_TRUE(card->showsPlan());
    EXPECT_EQ(labelTexts(), (QStringList{QString(), u"Project plan"_s, u"Ready"_s, u"A small shop"_s}))
        << "no question waits for an answer";
    EXPECT_TRUE(approve().isEnabled());
    EXPECT_EQ(approve().accessibleName(), u"Approve & build"_s);
    // Qt reads a single & in button text as a mnemonic mark and draws && as one &. The accessible
    // name above is not parsed that way, so it keeps the single &.
    EXPECT_EQ(approve().text(), u"Approve && build"_s) << "the & is shown, not taken as a shortcut mark";
}

TEST_F(PlanCardViewTest, ShowsEverySectionInOrderWithNumberedStepsAndCapitalisedCaptions)
{
    receive(R"({"summary":"S","architecture":"Flutter + Riverpod","steps":["Model","Screens","Tests"],
                "assumptions":["Offline first","No accounts"],"questions":[{"id":"q","question":"Colour?"}]})");
    // The order is the card's own and not that of the JSON: assumptions arrive before the
    // questions but are listed after them. Step numbers are separate labels, while the bullet of
    // an assumption is part of its text. The answer field is no label and so does not appear.
    EXPECT_EQ(labelTexts(), (QStringList{QString(), u"Project plan"_s, u"Needs answers"_s, u"S"_s, u"ARCHITECTURE"_s,
                                         u"Flutter + Riverpod"_s, u"BUILD STEPS"_s, u"1."_s, u"Model"_s, u"2."_s,
                                         u"Screens"_s, u"3."_s, u"Tests"_s, u"CLARIFYING QUESTIONS"_s, u"Colour?"_s,
                                         u"ASSUMPTIONS"_s, u"· Offline first"_s, u"· No accounts"_s}));
}

TEST_F(PlanCardViewTest, AClearPlanIsReadyAndApprovableWithItsQuestionsOpen)
{
    // The clear flag outweighs open questions: neither a nor b has an answer, yet the plan can be
    // approved.
    receive(R"({"summary":"S","clear":true,"questions":[{"id":"a","question":"A?"},{"id":"b","question":"B?"}]})");
    EXPECT_EQ(badge(), u"Ready"_s);
    EXPECT_TRUE(approve().isEnabled());
}

TEST_F(PlanCardViewTest, TypingTheLastAnswerMakesThePlanReadyAndClearingOneTakesThatBack)
{
    receive(R"({"questions":[{"id":"a","question":"Name?"},{"id":"b","question":"Currency?"}]})");
    ASSERT_EQ(fields().size(), 2);
    EXPECT_EQ(fields().at(0)->placeholderText(), u"Type your answer…"_s);
    QTest::keyClicks(fields().at(0), u"A"_s);
    QTest::keyClicks(fields().at(1), u"   "_s);
    // The store keeps what was typed, blanks included. Trimming matters only when deciding whether
    // a question counts as answered.
    EXPECT_EQ(chat->planAnswers(), (QMap<QString, QString>{{u"a"_s, u"A"_s}, {u"b"_s, u"   "_s}}));
    EXPECT_FALSE(approve().isEnabled()) << "three spaces are no answer";
    EXPECT_EQ(badge(), u"Needs answers"_s);

    QTest::keyClicks(fields().at(1), u"x"_s);
    // The x is added to the three blanks already there, and the answer is stored untrimmed.
    EXPECT_EQ(chat->planAnswers().value(u"b"_s), u"   x"_s);
    EXPECT_TRUE(approve().isEnabled());
    EXPECT_EQ(badge(), u"Ready"_s);

    // Backspace removes the single "A", so question a is open again although b is still answered.
    // Readiness has to be worked out anew on each edit, not just set once.
    QTest::keyClick(fields().at(0), Qt::Key_Backspace);
    EXPECT_EQ(chat->planAnswers().value(u"a"_s), QString());
    EXPECT_FALSE(approve().isEnabled());
    EXPECT_EQ(badge(), u"Needs answers"_s);
}

TEST_F(PlanCardViewTest, AQuestionWithOptionsOffersOnlyItsChoicesAndOneWithoutOnlyAField)
{
    receive(R"({"questions":[{"id":"c","question":"Colour?","options":["Blue","Green"]},
                             {"id":"n","question":"Name?"}]})");
    EXPECT_EQ(choices().size(), 2);
    ASSERT_EQ(fields().size(), 1);
    EXPECT_EQ(fields().constFirst()->accessibleName(), u"Name?"_s);
    // The two buttons share one FlowChoices container, and the question without options gets none.
    EXPECT_EQ(card->findChildren<FlowChoices *>().size(), 1);
}

TEST_F(PlanCardViewTest, PickingAChoiceMovesTheMarkAndPickingItAgainKeepsIt)
{
    receive(R"({"questions":[{"id":"c","question":"Colour?","options":["A","B"]}]})");
    // Both pointers are used across several picks, so an answer has to update the existing
    // buttons. Rebuilding them would leave these pointers dangling.
    ChoiceButton *a = choice(u"A"_s);
    ChoiceButton *b = choice(u"B"_s);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->isSelected());
    EXPECT_FALSE(b->isSelected());

    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_EQ(chat->planAnswers().value(u"c"_s), u"A"_s);
    EXPECT_TRUE(a->isSelected());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(chat->planAnswers().value(u"c"_s), u"B"_s);
    EXPECT_TRUE(b->isSelected());
    EXPECT_FALSE(a->isSelected());
    // The second click on b would clear an ordinary checkable button; here the mark must stay.
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(b->isSelected()) << "a choice cannot be cleared";
    EXPECT_TRUE(approve().isEnabled());

    // At this point B is picked, so reading A from the store below proves that the Space key made
    // a pick of its own.
    a->setFocus();
    QTest::keyClick(a, Qt::Key_Space);
    EXPECT_EQ(chat->planAnswers().value(u"c"_s), u"A"_s) << "picked from the keyboard";
}

TEST_F(PlanCardViewTest, ChoicesAreRadioButtonsThatAssistiveToolsCanPick)
{
    receive(R"({"questions":[{"id":"c","question":"Colour?","options":["Blue","Green"]}]})");
    QAccessibleInterface *green = QAccessible::queryAccessibleInterface(choice(u"Green"_s));
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->role(), QAccessible::RadioButton);
    EXPECT_EQ(green->text(QAccessible::Name), u"Green"_s);
    EXPECT_FALSE(green->state().checked);
    ASSERT_NE(green->actionInterface(), nullptr);
    EXPECT_TRUE(green->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    // The toggle action takes a different way in than a mouse click, so the store is checked as
    // well as the button state.
    green->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(chat->planAnswers().value(u"c"_s), u"Green"_s);
    EXPECT_TRUE(green->state().checked);
    // Toggling a picked choice must leave it picked, the same rule as for a second click.
    green->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(chat->planAnswers().value(u"c"_s), u"Green"_s) << "a choice cannot be cleared";
    EXPECT_TRUE(green->state().checked);

    QAccessibleInterface *blue = QAccessible::queryAccessibleInterface(choice(u"Blue"_s));
    blue->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(chat->planAnswers().value(u"c"_s), u"Blue"_s);
    // state() is asked again through the same interface, so this sees the mark leave Green once
    // Blue is picked.
    EXPECT_FALSE(green->state().checked);
}

TEST_F(PlanCardViewTest, AnAnswerGivenThroughTheAccessibilityInterfaceEnablesApproval)
{
    receive(R"({"questions":[{"id":"n","question":"Name?"}]})");
    ASSERT_FALSE(approve().isEnabled());
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(fields().constFirst());
    ASSERT_TRUE(field && field->editableTextInterface());
    // Text set from code makes a QLineEdit emit textChanged but not textEdited. The card therefore
    // has to follow changes that did not come from the keyboard.
    field->editableTextInterface()->insertText(0, u"Ann"_s);
    EXPECT_EQ(chat->planAnswers().value(u"n"_s), u"Ann"_s);
    EXPECT_TRUE(approve().isEnabled());
    EXPECT_EQ(badge(), u"Ready"_s);

    field->setText(QAccessible::Value, QString());
    EXPECT_EQ(chat->planAnswers().value(u"n"_s), QString());
    EXPECT_FALSE(approve().isEnabled());
}

TEST_F(PlanCardViewTest, AnAnswerSetElsewhereIsShownWhereItBelongs)
{
    receive(R"({"questions":[{"id":"c","question":"Colour?","options":["Blue","Green"]},{"id":"n","question":"N?"}]})");
    chat->selectPlanAnswer(u"c"_s, u"Green"_s);
    chat->selectPlanAnswer(u"n"_s, u"Ann"_s);
    EXPECT_TRUE(choice(u"Green"_s)->isSelected());
    EXPECT_EQ(fields().constFirst()->text(), u"Ann"_s);
    // Purple is not among the options. The stored answer then matches no button, so the earlier
    // mark on Green must go and none takes its place.
    chat->selectPlanAnswer(u"c"_s, u"Purple"_s);
    EXPECT_FALSE(choice(u"Green"_s)->isSelected());
    EXPECT_FALSE(choice(u"Blue"_s)->isSelected());
}

TEST_F(PlanCardViewTest, WhileARequestRunsTheButtonReadsBuildingAndCannotBePressed)
{
    // A clear plan can be approved by itself, so the disabled button below can only be due to the
    // running request.
    receive(R"({"summary":"S","clear":true})");
    QSignalSpy approved(card.get(), &PlanCardView::approveRequested);
    // The 30s on the done event keep the request open far longer than the checks take; stop() ends
    // it early.
    script({event(R"({"type":"assistant","text":"Working"})"), event(R"({"type":"done"})", 30s)});
    QCoro::Task<> running = sendTask(u"something else"_s);
    ASSERT_TRUE(waitUntil([this] { return chat->isBusy(); }));

    EXPECT_EQ(approve().accessibleName(), u"Building…"_s);
    EXPECT_FALSE(approve().isEnabled());
    QTest::mouseClick(&approve(), Qt::LeftButton);
    EXPECT_EQ(approved.size(), 0);

    chat->stop();
    // The task is awaited so that the request is over before the button is checked again and
    // before the fixture is torn down.
    awaitTask(std::move(running));
    EXPECT_EQ(approve().accessibleName(), u"Approve & build"_s);
    QTest::mouseClick(&approve(), Qt::LeftButton);
    // The single signal comes from this click, since the press on the disabled button added none.
    // The plan has outlived the other request and can still be approved.
    EXPECT_EQ(approved.size(), 1);
}

TEST_F(PlanCardViewTest, WhileAnApprovalIsRecordedTheButtonReadsBuildingAndTheCardGoesOnceItBuilds)
{
    receive(R"({"summary":"S"})");
    // The reply to the append request is held back, which freezes the approval halfway so that the
    // in-between state can be looked at.
    standIn().enqueue(kAppend, ScriptedReply::held(ScriptedReply::raw(200, "{}")));
    script({event(R"({"type":"done"})")});
    QCoro::Task<> approval = chat->approvePlanAndBuild(u"flutter"_s, *files, recorder->callbacks());
    // One held reply means that the approval has reached the append request and is now waiting on
    // it.
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    EXPECT_FALSE(approve().isEnabled());
    EXPECT_EQ(approve().accessibleName(), u"Building…"_s);

    // Letting the reply go lets the approval move on to the scripted build. After that the plan is
    // no longer pending, and the card drops its content together with the button.
    standIn().releaseHeld();
    awaitTask(std::move(approval));
    EXPECT_FALSE(card->showsPlan());
    EXPECT_EQ(card->approveButton(), nullptr);
}

TEST_F(PlanCardViewTest, TextsThatLookLikeMarkupAreShownAsWritten)
{
    const QString markup = u"<b>bold</b> & <a href=\"https://x.invalid\">link</a>"_s;
    receive(R"({"summary":"<b>bold</b> & <a href=\"https://x.invalid\">link</a>",
                "steps":["<i>step</i>"],
                "questions":[{"id":"q","question":"<h1>Big?</h1>","options":["<img src=x> & more"]}]})");
    const QLabel *summary = card->findChild<QLabel *>(u"planSummary"_s);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text(), markup);
    // text() returns the raw string even when a label renders it as rich text, so the format of
    // each label is checked as well.
    for (const QLabel *label : card->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    // Options are buttons and not labels, so the loop above does not cover them.
    EXPECT_EQ(choices().constFirst()->accessibleName(), u"<img src=x> & more"_s);
}

TEST_F(PlanCardViewTest, EveryControlHasAnAccessibleName)
{
    receive(R"({"summary":"S","questions":[{"id":"c","question":"Colour?","options":["Blue","Green"]},
                                          {"id":"n","question":"Name?"}]})");
    // Comparing with an empty list makes a failure print the controls that lack a name.
    EXPECT_EQ(unnamedControls(*card), QStringList());
    EXPECT_NE(findAccessible(*card, QAccessible::PushButton, u"Approve & build"_s), nullptr);
    EXPECT_NE(findAccessible(*card, QAccessible::EditableText, u"Name?"_s), nullptr);
    EXPECT_NE(findAccessible(*card, QAccessible::RadioButton, u"Blue"_s), nullptr);
}

TEST_F(PlanCardViewTest, WrappedTextsGrowTheCardInsteadOfBeingCut)
{
    // Eighty times five characters gives 400, far too many for one line at a width of 320.
    const QByteArray longText = QByteArray("word ").repeated(80);
    receive(R"({"summary":")" + longText + R"(","questions":[{"id":"q","question":"Q?","options":[")" + longText
            + R"("]}]})");
    // The height is asked for at the same width the card is given; a hint for another width would
    // not fit the wrapped text.
    card->resize(320, card->heightForWidth(320));
    // Layouts normally settle when events are processed. Activating this one at once gives the
    // labels and buttons their final sizes before they are measured.
    card->layout()->activate();
    const QLabel *summary = card->findChild<QLabel *>(u"planSummary"_s);
    // More than four line heights can only be reached if the text wraps. The option is also held
    // to the exact height it asks for at its width.
    EXPECT_GT(summary->height(), summary->fontMetrics().height() * 4);
    ChoiceButton *option = choices().constFirst();
    EXPECT_GT(option->height(), option->fontMetrics().height() * 4);
    EXPECT_EQ(option->height(), option->heightForWidth(option->width()));
}

} // namespace
