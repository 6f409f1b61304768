/*
 * Compares the quoted strings that QuotedStrings::forEach reports with those a regular expression
 * finds in the same text. scanned() and matched() both give lists of start and length, so a
 * difference in either shows at once. Thousands of short random texts go through both, and one
 * fixed text pins down an escape before a line end.
 */
#include "workspace/editor/QuotedStrings.h"
#include "common/UnicodePattern.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <utility>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

using Spans = QList<std::pair<qsizetype, qsizetype>>;

Spans scanned(const QString &text, QChar quote)
{
    Spans spans;
    QuotedStrings::forEach(text, quote, [&](qsizetype start, qsizetype length) { spans.append({start, length}); });
    return spans;
}

// The strings as the escaped-string pattern finds them, lines ending as the highlighter ends them.
Spans matched(const QString &text, QChar quote)
{
    const QString q = QRegularExpression::escape(QString(quote));
    // With (*ANYCRLF) the dot matches neither \r nor \n, so a backslash before a line end breaks
    // the match, while a bare line end inside the quotes is allowed.
    const QRegularExpression pattern = unicodePattern(u"(*ANYCRLF)"_s + q + u"(?:[^"_s + q + u"\\\\]++|\\\\.)*+"_s + q,
                                                      QRegularExpression::MultilineOption);
    Spans spans;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        spans.append({match.capturedStart(), match.capturedLength()});
    }
    return spans;
}

} // namespace

TEST(QuotedStringsTest, FindsWhatThePatternFindsOnMixedQuotesEscapesAndLineEnds)
{
    // The backslash is in here twice, so it is drawn two times in ten and escapes come up often.
    const QString alphabet = u"\"'`\\\\a\n\r /"_s;
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(20);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int length = random.bounded(40);
        for (int i = 0; i < length; ++i)
            text.append(alphabet.at(random.bounded(int(alphabet.size()))));
        for (const QChar quote : {u'"', u'\'', u'`'})
            ASSERT_EQ(scanned(text, quote), matched(text, quote)) << text.toStdString();
    }
}

TEST(QuotedStringsTest, AnEscapeBeforeALineEndEndsTheAttemptAndLaterStringsStillCount)
{
    const QString text = u"\"a\\\n\"b\""_s;
    // The quote at 0 fails at the backslash before \n. The search goes on to the quote at 4, where
    // "b" is 3 units long.
    EXPECT_EQ(scanned(text, u'"'), (Spans{{4, 3}}));
    EXPECT_EQ(scanned(text, u'"'), matched(text, u'"'));
}
