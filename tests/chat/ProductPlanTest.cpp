/*
 * Checks how a plan sent as JSON becomes a ProductPlanPending, and how the answers to its
 * questions decide whether it can be approved and what the approved plan holds. Table rows go as
 * JSON text through json() into ProductPlan::read and are compared with a whole plan or an exact
 * refusal text. The later tests start mostly from plans built in code, chiefly by
 * threeQuestions(), and pair them with a map from question id to answer. The blank rule, checked
 * on its own by PlanAnswerBlankTest, comes back in the counting, approval and transcript tests, so
 * a change to it shows up in several places.
 */
#include "ChatTestSupport.h"

#include "workspace/chat/ProductPlan.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// The payload is put in a one-element list and taken out again, which lets a row give a bare null
// or a text where a JSON document holds an object or an array. A payload that does not parse gives
// an empty array, and at(0) is then an undefined value, not an error.
QJsonValue json(const char *text)
{
    const QByteArray wrapped = QByteArray("[") + text + "]";
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

// A row sets either plan or refusal. When refusal is set the test returns before it looks at plan,
// so such rows leave plan as {}.
struct ReadCase {
    std::string name;
    const char *payload;
    // The plan's fields when it is read; question ids are compared only when the payload gives them.
    ProductPlanPending plan = {};
    QString refusal = {}; // not empty: the plan is refused for this reason
};

class ProductPlanReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ProductPlanReadTest, ReadsEveryKeyByItsTypeOrRefusesThePlan)
{
    const ReadCase &c = GetParam();
    const auto read = ProductPlan::read(json(c.payload), u"make a todo app"_s);
    if (!c.refusal.isEmpty()) {
        // ASSERT and not EXPECT, because error() on the next line has a meaning only when there is
        // no value.
        ASSERT_FALSE(read.hasValue());
        EXPECT_EQ(read.error(), c.refusal);
        return;
    }
    ASSERT_TRUE(read.hasValue()) << read.error().toStdString();
    ProductPlanPending expected = c.plan;
    // The prompt comes from the second argument of read(), not from the payload, so it is added
    // here once instead of in each row.
    expected.originalPrompt = u"make a todo app"_s;
    EXPECT_EQ(*read, expected);
}

// Shared by two rows: a list with one bad element is refused as a whole, so ["a",3] does not
// become ["a"], and a text is not split at its commas.
const QString kWrongSteps = uR"("steps" has the wrong type)"_s;

// The rows draw the line between left out and refused. A null for a key counts as missing, but a
// null inside assumptions is a wrong type. A file whose path is absent, null or empty is dropped,
// while a path of 1 refuses the whole plan. Emptiness is judged by what remains after such
// dropping: a lone question with empty text gives "it is empty", as does a lone clear flag, while
// a plan with nothing but one file that has a path is read.
INSTANTIATE_TEST_SUITE_P(
    Plans, ProductPlanReadTest,
    ::testing::Values(
        ReadCase{"every key",
                 R"({"summary":"Todo app","architecture":"Flutter + Riverpod","steps":["Model","Screens"],
                     "assumptions":["Offline first"],"files":[{"path":"lib/main.dart","role":"entry"}],
                     "questions":[{"id":"q1","question":"Colour?","options":["Blue","Green"]}],"clear":true})",
                 {.summary = u"Todo app"_s,
                  .architecture = u"Flutter + Riverpod"_s,
                  .steps = {u"Model"_s, u"Screens"_s},
                  .assumptions = {u"Offline first"_s},
                  .files = {{u"lib/main.dart"_s, u"entry"_s}},
                  .questions = {{u"q1"_s, u"Colour?"_s, {u"Blue"_s, u"Green"_s}}},
                  .clear = true}},
        ReadCase{"missing keys take empty values", R"({"summary":"S"})", {.summary = u"S"_s}},
        ReadCase{
            "null reads as missing", R"({"summary":"S","steps":null,"files":null,"clear":null})", {.summary = u"S"_s}},
        ReadCase{"texts are taken as they are",
                 R"({"summary":"  <b>S</b>\n","steps":[" 1 "]})",
                 {.summary = u"  <b>S</b>\n"_s, .steps = {u" 1 "_s}}},
        ReadCase{"a file without a path or with an empty one is left out",
                 R"({"files":[{"role":"r"},{"path":"","role":"x"},{"path":"a"},{"path":null}]})",
                 {.files = {{u"a"_s, QString()}}}},
        ReadCase{"a question without text is left out",
                 R"({"summary":"S","questions":[{"id":"q1","question":""},{"id":"q2","question":"Q","options":null}]})",
                 {.summary = u"S"_s, .questions = {{u"q2"_s, u"Q"_s, {}}}}},
        ReadCase{"steps holding a number", R"({"summary":"S","steps":["a",3]})", {}, kWrongSteps},
        ReadCase{"steps that are a text", R"({"summary":"S","steps":"a, b"})", {}, kWrongSteps},
        ReadCase{"a summary that is a number", R"({"summary":7})", {}, uR"("summary" has the wrong type)"_s},
        ReadCase{"an architecture that is an object",
                 R"({"summary":"S","architecture":{}})",
                 {},
                 uR"("architecture" has the wrong type)"_s},
        ReadCase{"assumptions holding null",
                 R"({"summary":"S","assumptions":[null]})",
                 {},
                 uR"("assumptions" has the wrong type)"_s},
        ReadCase{"clear that is a text", R"({"summary":"S","clear":"yes"})", {}, uR"("clear" has the wrong type)"_s},
        ReadCase{"files that are an object",
                 R"({"summary":"S","files":{"path":"a"}})",
                 {},
                 uR"("files" has the wrong type)"_s},
        ReadCase{"a file with a numeric path",
                 R"({"summary":"S","files":[{"path":1}]})",
                 {},
                 uR"(a file of "files" has the wrong type)"_s},
        ReadCase{"a file with a numeric role",
                 R"({"summary":"S","files":[{"path":"a","role":2}]})",
                 {},
                 uR"(a file of "files" has the wrong type)"_s},
        ReadCase{"questions holding a text",
                 R"({"summary":"S","questions":["Colour?"]})",
                 {},
                 uR"("questions" has the wrong type)"_s},
        ReadCase{"a question whose options are a text",
                 R"({"questions":[{"question":"Q","options":"A or B"}]})",
                 {},
                 uR"(a question of "questions" has the wrong type)"_s},
        ReadCase{"a question with a numeric id",
                 R"({"questions":[{"id":1,"question":"Q"}]})",
                 {},
                 uR"(a question of "questions" has the wrong type)"_s},
        ReadCase{"a question with a numeric option",
                 R"({"questions":[{"question":"Q","options":["A",2]}]})",
                 {},
                 uR"(a question of "questions" has the wrong type)"_s},
        ReadCase{"an empty object", R"({})", {}, u"it is empty"_s},
        ReadCase{"only a clear flag", R"({"clear":true})", {}, u"it is empty"_s},
        ReadCase{"only questions without text", R"({"questions":[{"id":"q","question":""}]})", {}, u"it is empty"_s},
        ReadCase{"a plan sent as a text", R"("{\"summary\":\"S\"}")", {}, u"it is not an object"_s},
        ReadCase{"a plan sent as a list", R"([{"summary":"S"}])", {}, u"it is not an object"_s},
        ReadCase{"a null plan", R"(null)", {}, u"it is not an object"_s}),
    CaseName());

// An undefined value, which is what looking up an absent key in a QJsonObject gives, is refused
// with the same words as a null plan.
TEST(ProductPlanMissingTest, AMissingPlanIsRefused)
{
    EXPECT_EQ(ProductPlan::read(QJsonValue(QJsonValue::Undefined), {}).error(), u"it is not an object"_s);
}

// Answers are stored by question id, so two questions must not share one. Of the five here, A and
// B have no id, C and D both say q, and E has an empty id. C comes first and keeps q; the other
// four get new ids.
TEST(ProductPlanIdsTest, QuestionsWithoutIdsOrWithAnEmptyOrRepeatedIdGetFreshIds)
{
    const auto plan = ProductPlan::read(json(R"({"questions":[{"question":"A"},{"question":"B"},
                                                 {"id":"q","question":"C"},{"id":"q","question":"D"},
                                                 {"id":"","question":"E"}]})"),
                                        {});
    ASSERT_TRUE(plan.hasValue());
    // at() requires an index in range, so the size is asserted before the entries are read.
    ASSERT_EQ(plan->questions.size(), 5);
    EXPECT_TRUE(isUpperCaseUuid(plan->questions.at(4).id));
    const QString a = plan->questions.at(0).id;
    const QString b = plan->questions.at(1).id;
    const QString d = plan->questions.at(3).id;
    EXPECT_TRUE(isUpperCaseUuid(a));
    EXPECT_TRUE(isUpperCaseUuid(b));
    // Fresh ids must also differ from each other; otherwise one answer would count for both
    // questions.
    EXPECT_NE(a, b);
    EXPECT_EQ(plan->questions.at(2).id, u"q"_s);
    EXPECT_TRUE(isUpperCaseUuid(d));
    // The repeated question gets a new id but keeps its text, so D is neither dropped nor merged
    // into C.
    EXPECT_EQ(plan->questions.at(3).question, u"D"_s);
}

struct BlankCase {
    std::string name;
    QString answer;
    bool blank;
};

class PlanAnswerBlankTest : public ::testing::TestWithParam<BlankCase>
{
};

TEST_P(PlanAnswerBlankTest, TrimsOnlySpacesAndTabs)
{
    EXPECT_EQ(ProductPlan::isBlank(GetParam().answer), GetParam().blank);
}

// Space characters beyond ASCII count as spaces: U+00A0 and U+3000 are blank. Line ends do not: a
// lone line feed or U+2028 is an answer. A check by QString::trimmed(), which also strips line
// feeds, would therefore fail the line break row.
INSTANTIATE_TEST_SUITE_P(Answers, PlanAnswerBlankTest,
                         ::testing::Values(BlankCase{"empty", QString(), true}, BlankCase{"spaces", u"   "_s, true},
                                           BlankCase{"tabs and spaces", u" \t "_s, true},
                                           BlankCase{"a no-break space", u"\u00A0"_s, true},
                                           BlankCase{"an ideographic space", u"\u3000"_s, true},
                                           BlankCase{"a line break", u"\n"_s, false},
                                           BlankCase{"a line separator", u"\u2028"_s, false},
                                           BlankCase{"a word in spaces", u"  a "_s, false}),
                         CaseName());

// Three questions let the tests mix answered, blank and absent answers. The second file has no
// role, so the approval test can see an empty role written out as "". clear is a parameter because
// a true value lets the plan be approved while questions are open.
ProductPlanPending threeQuestions(bool clear = false)
{
    return {.summary = u"Shop"_s,
            .architecture = u"Next.js"_s,
            .steps = {u"Catalogue"_s, u"Cart"_s},
            .assumptions = {u"Stripe later"_s},
            .files = {{u"app/page.tsx"_s, u"home"_s}, {u"app/cart/page.tsx"_s, QString()}},
            .questions = {{u"q1"_s, u"Colour?"_s, {u"Blue"_s, u"Green"_s}},
                          {u"q2"_s, u"Name?"_s, {}},
                          {u"q3"_s, u"Currency?"_s, {}}},
            .clear = clear,
            .originalPrompt = u"make a shop"_s};
}

TEST(PlanAnswersTest, ANewPlanKeepsTheAnswersOfTheQuestionsItStillAsks)
{
    ProductPlanPending plan;
    plan.questions = {{u"q1"_s, u"One?"_s, {}}, {u"q2"_s, u"Two?"_s, {}}};
    // The result has one entry per question of the new plan: q1 keeps "old", x is dropped because
    // the plan does not ask it, and q2 gets an empty entry although it had no answer before.
    const QMap<QString, QString> kept = ProductPlan::answersFor(plan, {{u"q1"_s, u"old"_s}, {u"x"_s, u"y"_s}});
    EXPECT_EQ(kept, (QMap<QString, QString>{{u"q1"_s, u"old"_s}, {u"q2"_s, QString()}}));
}

TEST(PlanAnswersTest, CountsTheQuestionsWithoutAnAnswerThatIsNotBlank)
{
    const ProductPlanPending plan = threeQuestions();
    EXPECT_EQ(ProductPlan::unansweredCount(plan, {}), 3);
    // An absent answer and a blank one count alike: with q1 answered, q2 holding three spaces and
    // q3 missing, 2 remain.
    EXPECT_EQ(ProductPlan::unansweredCount(plan, {{u"q1"_s, u"Blue"_s}, {u"q2"_s, u"   "_s}}), 2);
    EXPECT_FALSE(ProductPlan::canApprove(plan, {{u"q1"_s, u"Blue"_s}, {u"q2"_s, u"   "_s}}));
    // q3 holds a line break, which is not blank, so none of the three is open and the plan can be
    // approved.
    EXPECT_TRUE(ProductPlan::canApprove(plan, {{u"q1"_s, u"Blue"_s}, {u"q2"_s, u"Ann"_s}, {u"q3"_s, u"\n"_s}}));
    // Here the clear flag outweighs three open questions; in the next check a plan without
    // questions has nothing to count.
    EXPECT_TRUE(ProductPlan::canApprove(threeQuestions(true), {}));
    EXPECT_TRUE(ProductPlan::canApprove(ProductPlanPending{.summary = u"S"_s}, {}));
}

TEST(PlanApprovalTest, TheApprovedPlanCarriesEveryQuestionWithItsAnswerOrTheAssumptions)
{
    // Blankness is judged without the outer spaces and tabs, but an answer is carried on as typed.
    // So " Ann  " keeps its spaces, while the lone tab of q3 gives way to the assumptions text.
    const QMap<QString, QString> answers{{u"q1"_s, u"Blue"_s}, {u"q2"_s, u" Ann  "_s}, {u"q3"_s, u"\t"_s}};
    const QJsonObject approved = ProductPlan::approvedPlan(threeQuestions(), answers);
    const QJsonObject expected = QJsonDocument::fromJson(R"json({
        "summary": "Shop", "architecture": "Next.js", "steps": ["Catalogue", "Cart"], "assumptions": ["Stripe later"],
        "files": [{"path": "app/page.tsx", "role": "home"}, {"path": "app/cart/page.tsx", "role": ""}],
        "answers": [{"id": "q1", "question": "Colour?", "answer": "Blue"},
                    {"id": "q2", "question": "Name?", "answer": " Ann  "},
                    {"id": "q3", "question": "Currency?", "answer": "(use plan assumptions)"}]})json")
                                     .object();
    EXPECT_EQ(approved, expected);
    // Six keys: the questions go out as answers without their options, and clear and
    // originalPrompt are not passed on.
    EXPECT_EQ(approved.keys().size(), 6);
}

TEST(PlanApprovalTest, TheTranscriptShowsEachQuestionOverItsAnswer)
{
    // Each block is the question, then an arrow, a space and the answer as typed, which is why "
    // Ann " shows two spaces after its arrow. The missing q3 is treated like a blank one. An empty
    // line stands between blocks, with nothing after the last.
    EXPECT_EQ(ProductPlan::answersText(threeQuestions(), {{u"q1"_s, u"Blue"_s}, {u"q2"_s, u" Ann "_s}}),
              u"Colour?\n→ Blue\n\nName?\n→  Ann \n\nCurrency?\n→ (use plan assumptions)"_s);
    EXPECT_EQ(ProductPlan::answersText(ProductPlanPending{.summary = u"S"_s}, {}), QString());
    // Without questions the key is still there and holds an empty list; a missing key would give
    // an undefined value and fail the comparison.
    EXPECT_EQ(ProductPlan::approvedPlan(ProductPlanPending{.summary = u"S"_s}, {}).value("answers"_L1),
              QJsonValue(QJsonArray()));
}

} // namespace
