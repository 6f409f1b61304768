/*
 * Checks the pure functions that shape a compile request and interpret its reply, with no service
 * or store involved. On the request side these find the files a prompt names, reduce the
 * conversation to a payload and assemble the JSON body. On the reply side they tell progress text
 * from an answer, recognise a truncated result and accept or refuse a delivered file. Rules with
 * many variants run from tables of named cases.
 */
#include "ChatTestSupport.h"

#include "workspace/chat/CompileProtocol.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A prompt, the project's known paths, and the names expected from it. The order of the expected
// list matters, since the lists are compared element by element.
struct MentionCase {
    std::string name;
    QString text;
    QStringList known;
    QStringList expected;
};

class PathsMentionedTest : public ::testing::TestWithParam<MentionCase>
{
};

TEST_P(PathsMentionedTest, FindsKnownPathsThenWrittenFileNames)
{
    const MentionCase &c = GetParam();
    EXPECT_EQ(CompileProtocol::pathsMentioned(c.text, c.known), c.expected);
}

// Known paths match in any case and are returned in the project's spelling, followed by names as
// the prompt writes them. A name is dropped as a duplicate only if it is spelled the same, so
// "LIB/Main.dart" stays beside "lib/main.dart". README.md shows that not every extension counts,
// and config.json must not be shortened to config.js.
const MentionCase kMentionCases[] = {
    {"known path in other case, then as written",
     u"fix LIB/Main.dart"_s,
     {u"lib/main.dart"_s, u"pubspec.yaml"_s},
     {u"lib/main.dart"_s, u"LIB/Main.dart"_s}},
    {"a file name that is no known path", u"update main.dart and README.md"_s, {u"lib/main.dart"_s}, {u"main.dart"_s}},
    {"script extensions in text order",
     u"see a.tsx, b.jsx, c.ts and d.js"_s,
     {},
     {u"a.tsx"_s, u"b.jsx"_s, u"c.ts"_s, u"d.js"_s}},
    {"json is matched whole", u"edit config.json"_s, {}, {u"config.json"_s}},
    {"a known name is listed once", u"edit config.json"_s, {u"config.json"_s}, {u"config.json"_s}},
    {"nothing named", u"make it blue"_s, {u"lib/main.dart"_s}, {}},
};

INSTANTIATE_TEST_SUITE_P(Prompts, PathsMentionedTest, ::testing::ValuesIn(kMentionCases), CaseName());

TEST(PathsMentioned, KnownPathsComeFirstAndOnlyTwelveAreKept)
{
    QString text = u"lib/b.dart "_s;
    for (int i = 0; i < 14; ++i)
        text += u"f%1.dart "_s.arg(i);
    // The text names 15 files: lib/b.dart and f0 to f13. The known path takes the first of the 12
    // places, which leaves 11 for f0 to f10. The known lib/a.dart is absent because the text does
    // not mention it.
    const QStringList found = CompileProtocol::pathsMentioned(text, {u"lib/a.dart"_s, u"lib/b.dart"_s});
    ASSERT_EQ(found.size(), 12);
    EXPECT_EQ(found.at(0), u"lib/b.dart"_s);
    EXPECT_EQ(found.at(1), u"f0.dart"_s);
    EXPECT_EQ(found.last(), u"f10.dart"_s);
}

TEST(ChatHistoryPayload, TakesTheUserAndAssistantLinesAmongTheLast12)
{
    QList<ChatLine> lines;
    lines.append(ChatLine::make(u"user"_s, u"too old"_s));
    for (int i = 0; i < 9; ++i)
        lines.append(ChatLine::make(i % 2 ? u"assistant"_s : u"user"_s, u"line %1"_s.arg(i)));
    lines.append(ChatLine::make(u"activity"_s, u"Building…"_s));
    lines.append(ChatLine::make(u"system"_s, u"note"_s));
    lines.append(ChatLine::make(u"activity"_s, u"Built"_s));

    // The list has 1 + 9 + 3 = 13 lines, so the last 12 leave out "too old". The two activity
    // lines and the system line are then removed without older lines taking their places, which
    // leaves 9.
    const QJsonArray history = CompileProtocol::chatHistory(lines);
    ASSERT_EQ(history.size(), 9);
    EXPECT_EQ(history.first().toObject(), (QJsonObject{{u"role"_s, u"user"_s}, {u"text"_s, u"line 0"_s}}));
    EXPECT_EQ(history.last().toObject().value("text"_L1).toString(), u"line 8"_s);
}

TEST(ChatHistoryPayload, CutsALongTextToItsFirst4000Characters)
{
    // A letter outside ASCII shows that the limit counts characters, not UTF-8 bytes: 4000 of
    // these take 8000 bytes.
    const QString text = u"é"_s.repeated(5000);
    const QJsonArray history = CompileProtocol::chatHistory({ChatLine::make(u"assistant"_s, text)});
    EXPECT_EQ(history.first().toObject().value("text"_L1).toString(), text.left(4000));
}

TEST(CompileRequestBody, HasNineKeysAndTheApprovedPlanAsATenth)
{
    // The empty framework must fall back to "flutter" in the body, while the prompt keeps its
    // surrounding spaces. No plan is set, so the first body must lack the approvedPlan key
    // altogether.
    CompileRequest request{.prompt = u"  add a page  "_s, .framework = QString(), .compileMode = u"build"_s};
    const QJsonArray files{QJsonObject{{u"path"_s, u"a.dart"_s}, {u"content"_s, u"x"_s}}};
    const QJsonArray history{QJsonObject{{u"role"_s, u"user"_s}, {u"text"_s, u"hi"_s}}};

    const QJsonObject body = CompileProtocol::requestBody(u"p1"_s, request, files, history, true);
    EXPECT_EQ(body, (QJsonObject{{u"projectId"_s, u"p1"_s},
                                 {u"prompt"_s, u"  add a page  "_s},
                                 {u"framework"_s, u"flutter"_s},
                                 {u"files"_s, files},
                                 {u"chatHistory"_s, history},
                                 {u"compileMode"_s, u"build"_s},
                                 {u"stream"_s, true},
                                 {u"thinkMax"_s, false},
                                 {u"locale"_s, u"en"_s}}));

    request.framework = u"nextjs"_s;
    request.approvedPlan = QJsonObject{{u"summary"_s, u"Todo"_s}};
    const QJsonObject planned = CompileProtocol::requestBody(u"p1"_s, request, files, history, false);
    EXPECT_EQ(planned.size(), 10);
    EXPECT_EQ(planned.value("framework"_L1).toString(), u"nextjs"_s);
    EXPECT_EQ(planned.value("stream"_L1), QJsonValue(false));
    EXPECT_EQ(planned.value("approvedPlan"_L1).toObject(), *request.approvedPlan);
}

struct ProgressCase {
    std::string name;
    QString text;
    bool progress;
};

class ProgressLineTest : public ::testing::TestWithParam<ProgressCase>
{
};

TEST_P(ProgressLineTest, TellsProgressFromAnAnswer)
{
    EXPECT_EQ(CompileProtocol::isProgressLine(GetParam().text), GetParam().progress);
}

// Below 220 characters a text counts as progress whatever it says. From 220 on it needs a marker
// such as a bracketed tag, a tick, "Generation step" or "autonomous", the last shown here in
// capitals; otherwise it is taken for an answer.
const ProgressCase kProgressCases[] = {
    {"a few words", u"Reading files"_s, true},
    {"219 characters", u"x"_s.repeated(219), true},
    {"220 characters", u"x"_s.repeated(220), false},
    {"a long bracketed line", u"[agent] "_s + u"x"_s.repeated(300), true},
    {"a long tick line", u"✓ "_s + u"x"_s.repeated(300), true},
    {"a long generation line", u"Generation step "_s + u"x"_s.repeated(300), true},
    {"a long autonomous line", u"AUTONOMOUS mode "_s + u"x"_s.repeated(300), true},
    {"a long answer", u"Here is "_s + u"x"_s.repeated(300), false},
};

INSTANTIATE_TEST_SUITE_P(Texts, ProgressLineTest, ::testing::ValuesIn(kProgressCases), CaseName());

TEST(CompileReply, ATruncationIsToldByEitherPhraseInAnyCase)
{
    // Either phrase is enough by itself, and neither has to match in case.
    EXPECT_TRUE(CompileProtocol::isTruncated(u"The model returned INCOMPLETE json."_s));
    EXPECT_TRUE(CompileProtocol::isTruncated(u"Try a Shorter Prompt"_s));
    EXPECT_FALSE(CompileProtocol::isTruncated(u"Updated two files."_s));
}

TEST(CompileReply, ADeliveredFileNeedsATextPathAndATextContent)
{
    const auto file = CompileProtocol::deliveredFile({{u"path"_s, u"a.dart"_s}, {u"content"_s, u""_s}});
    ASSERT_TRUE(file.has_value()) << "an explicit empty text empties the file";
    EXPECT_EQ(file->path, u"a.dart"_s);
    // Qt treats a null and an empty QString as equal, so this asserts only that the content is
    // empty.
    EXPECT_EQ(file->content, QString());

    // A missing content is refused, unlike the empty text above: reading it as empty would wipe
    // the file.
    EXPECT_FALSE(CompileProtocol::deliveredFile({{u"path"_s, u"a.dart"_s}}).has_value());
    // A number is not converted to text, neither as the content here nor as the path below.
    EXPECT_FALSE(CompileProtocol::deliveredFile({{u"path"_s, u"a.dart"_s}, {u"content"_s, 7}}).has_value());
    EXPECT_FALSE(CompileProtocol::deliveredFile({{u"path"_s, 7}, {u"content"_s, u"x"_s}}).has_value());
}

} // namespace
