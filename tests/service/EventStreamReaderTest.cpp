/*
 * Checks how EventStreamReader turns raw bytes into JSON objects, with no network involved. Each
 * case pairs a body with the events it must give; readInChunks passes the body to a fresh reader
 * piece by piece, ends with finish(), and the result is compared as compact JSON text. The
 * parameterized test repeats this for many ways of cutting the same body. A separate test sets
 * small limits to check what happens once a single line grows too long.
 */
#include "service/EventStreamReader.h"
#include "service/APIClient.h"
#include "support/TestCases.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qel;

namespace {

struct ReaderCase {
    const char *name;
    QByteArray body;
    QList<QByteArray> events; // compact JSON
};

void PrintTo(const ReaderCase &c, std::ostream *out)
{
    *out << c.name;
}

// QJsonObject keeps its keys sorted, so expected texts must list them alphabetically, whatever
// order the body had.
QList<QByteArray> compact(const QList<QJsonObject> &objects)
{
    QList<QByteArray> texts;
    for (const QJsonObject &object : objects)
        texts.append(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return texts;
}

// Feeds the body cut at the given offsets (ascending).
QList<QByteArray> readInChunks(const QByteArray &body, const QList<qsizetype> &cuts)
{
    // The reader carries an unfinished line from one feed to the next, so each run needs a new
    // one.
    EventStreamReader reader(APIClient::kMaxReplyBytes);
    QList<QJsonObject> events;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        // Cuts are offsets from the body's start, while sliced() takes a position and a length:
        // cuts 3 and 8 give sliced(0, 3), then sliced(3, 5), and the rest follows after the loop.
        // Offsets out of order would make a length negative.
        events += reader.feed(QByteArrayView(body).sliced(from, cut - from));
        from = cut;
    }
    events += reader.feed(QByteArrayView(body).sliced(from));
    // A last line without a break only comes out here, so finish() has to follow the last feed.
    events += reader.finish();
    return compact(events);
}

class EventStreamReaderTest : public ::testing::TestWithParam<ReaderCase>
{
};

TEST_P(EventStreamReaderTest, YieldsTheSameEventsHoweverTheBodyIsCut)
{
    const ReaderCase &c = GetParam();
    const QByteArray &body = c.body;
    ASSERT_EQ(readInChunks(body, {}), c.events);

    // A 14-byte body gives the offsets 1 to 13, hence 14 chunks of one byte.
    QList<qsizetype> everyByte;
    for (qsizetype i = 1; i < body.size(); ++i)
        everyByte.append(i);
    ASSERT_EQ(readInChunks(body, everyByte), c.events) << "byte by byte";

    // Every cut into two and into three chunks, so every cut falls inside every multi-byte
    // character and between every CR and LF.
    for (qsizetype first = 1; first < body.size(); ++first) {
        // The runs grow with the square of the body's length: 14 bytes mean 13 cuts in two and 78
        // in three. Keep new case bodies short.
        ASSERT_EQ(readInChunks(body, {first}), c.events) << "cut at " << first;
        for (qsizetype second = first + 1; second < body.size(); ++second)
            ASSERT_EQ(readInChunks(body, {first, second}), c.events) << "cuts at " << first << ", " << second;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EventStream, EventStreamReaderTest,
    ::testing::Values(
        ReaderCase{"data_with_blank", "data: {\"a\":1}\n", {R"({"a":1})"}},
        ReaderCase{"data_without_blank", "data:{\"a\":1}\n", {R"({"a":1})"}},
        ReaderCase{"blanks_around_the_line", "  \t data: {\"a\":1} \t \n", {R"({"a":1})"}},
        ReaderCase{"only_one_blank_is_removed", "data:  {\"a\":1}\n", {R"({"a":1})"}},
        ReaderCase{"field_name_must_match_exactly", "Data: {\"a\":1}\ndata : {\"b\":2}\nDATA:{\"c\":3}\n", {}},
        ReaderCase{"other_fields_and_comments_are_ignored",
                   ": keep-alive\nevent: update\nid: 7\nretry: 100\n\ndata: {\"a\":1}\n\n",
                   {R"({"a":1})"}},
        ReaderCase{
            "done_and_empty_payloads_are_skipped", "data: [DONE]\ndata:\ndata: \ndata: {\"a\":1}\n", {R"({"a":1})"}},
        ReaderCase{"non_objects_are_skipped_and_reading_goes_on",
                   "data: [1,2]\ndata: 42\ndata: \"text\"\ndata: not json\ndata: {\"b\":2}\n",
                   {R"({"b":2})"}},
        ReaderCase{"carriage_returns_alone", "data: {\"a\":1}\rdata: {\"b\":2}\r", {R"({"a":1})", R"({"b":2})"}},
        ReaderCase{
            "crlf_and_blank_lines", "data: {\"a\":1}\r\n\r\n\r\ndata: {\"b\":2}\r\n\r\n", {R"({"a":1})", R"({"b":2})"}},
        ReaderCase{"last_line_without_a_break", "data: {\"a\":1}\ndata: {\"b\":2}", {R"({"a":1})", R"({"b":2})"}},
        ReaderCase{"multi_byte_characters",
                   "data: {\"text\":\"Grüße — 漢字 😀\"}\ndata: {\"e\":\"é\"}\r\n",
                   {"{\"text\":\"Grüße — 漢字 😀\"}", "{\"e\":\"é\"}"}},
        ReaderCase{"end_and_error_types_are_ordinary_events",
                   "data: {\"type\":\"error\"}\ndata: {\"type\":\"done\"}\ndata: {\"type\":\"file\"}\n",
                   {R"({"type":"error"})", R"({"type":"done"})", R"({"type":"file"})"}},
        ReaderCase{"data_lines_are_never_joined", "data: {\"a\":\ndata: 1}\n", {}},
        ReaderCase{"no_data_lines", "event: ping\n\n", {}}),
    CaseName());

TEST(EventStreamReaderLimit, ALineOverTheLimitStopsTheReaderWhetherWholeOrGrowing)
{
    // 12 bytes before the x's, 64 x's and 2 after them make 78 bytes, well over the limit of 32
    // used below.
    const QByteArray longLine = "data: {\"a\":\"" + QByteArray(64, 'x') + "\"}";
    EventStreamReader whole(32);
    // The limit counts per line, not per body: the first line has 13 bytes and is still delivered
    // by the very feed that overflows, while the line after the long one is dropped.
    const QByteArray body = "data: {\"n\":1}\n" + longLine + "\ndata: {\"n\":2}\n";
    EXPECT_EQ(compact(whole.feed(body)), QList<QByteArray>{R"({"n":1})"});
    EXPECT_TRUE(whole.overflowed());
    // Overflowing is final: even a short line fed later gives nothing.
    EXPECT_TRUE(whole.feed("data: {\"n\":3}\n").isEmpty());
    EXPECT_TRUE(whole.finish().isEmpty());

    EventStreamReader growing(32);
    EXPECT_TRUE(growing.feed(longLine.left(30)).isEmpty());
    EXPECT_FALSE(growing.overflowed());
    // The 30 bytes held so far fit into 32; these 48 bring the line to 78. No break has arrived
    // yet, so the reader must judge a line while it grows.
    EXPECT_TRUE(growing.feed(longLine.mid(30)).isEmpty());
    EXPECT_TRUE(growing.overflowed());

    // A line exactly as long as the limit passes, and its break is not counted: 79 bytes are fed
    // against a limit of 78.
    EventStreamReader withinLimit(longLine.size());
    const QByteArray line = longLine + '\n';
    EXPECT_EQ(withinLimit.feed(line).size(), 1);
    EXPECT_FALSE(withinLimit.overflowed());
}

} // namespace
