/*
 * Feeds byte chunks to a LineSplitter and checks that the lines do not depend on where the chunks
 * are cut. The split helper plays a whole stream: every chunk in order, then finish for a rest
 * without a line break.
 */
#include "common/LineSplitter.h"

#include <gtest/gtest.h>

using namespace qel;

namespace {

QList<QByteArray> split(const QList<QByteArray> &chunks)
{
    LineSplitter splitter;
    QList<QByteArray> lines;
    for (const QByteArray &chunk : chunks)
        lines += splitter.feed(chunk);
    if (auto rest = splitter.finish())
        lines.append(*rest);
    return lines;
}

} // namespace

TEST(LineSplitter, SplitsAtEachKindOfLineBreakWithoutInventingLines)
{
    EXPECT_EQ(split({"a\nb\rc\r\nd"}), (QList<QByteArray>{"a", "b", "c", "d"}));
    // The CR already ends "a", so the LF opening the next chunk must not add an empty line. In the
    // second pair the empty chunk must not make the splitter forget the CR.
    EXPECT_EQ(split({"a\r", "\nb\r", "", "\n"}), (QList<QByteArray>{"a", "b"})) << "CR LF across chunks";
    EXPECT_EQ(split({"a\r\r\nb"}), (QList<QByteArray>{"a", "", "b"}));
    EXPECT_EQ(split({"\n\n"}), (QList<QByteArray>{"", ""}));
}

TEST(LineSplitter, KeepsACharacterSplitAcrossChunksWhole)
{
    const QByteArray text = "Grüße 😀\n";
    for (qsizetype cut = 1; cut < text.size(); ++cut)
        EXPECT_EQ(split({text.left(cut), text.mid(cut)}), QList<QByteArray>{"Grüße 😀"}) << cut;
}

TEST(LineSplitter, FinishHandsOverTheUnterminatedRestOnce)
{
    LineSplitter splitter;
    EXPECT_EQ(splitter.feed("one\ntwo"), QList<QByteArray>{"one"});
    EXPECT_EQ(splitter.finish(), QByteArray("two"));
    EXPECT_EQ(splitter.finish(), std::nullopt);

    EXPECT_TRUE(splitter.feed("x\r").size() == 1);
    EXPECT_EQ(splitter.finish(), std::nullopt) << "a trailing CR ends its line and leaves nothing";
}
