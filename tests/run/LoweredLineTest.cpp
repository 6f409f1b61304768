#include "workspace/run/LoweredLine.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// ASCII, letters that lower to two code units (U+0130) or to ASCII (the Kelvin sign), a long s
// that stays as it is, Greek, typographic punctuation, an emoji outside the Basic Multilingual
// Plane, and blanks of several kinds at the ends.
const QStringList kLines{
    u""_s,
    u"   "_s,
    u"Error: Build FAILED in lib/main.dart:12:5"_s,
    u"\u00A0\tFLUTTER HAS EX\u0130TED \u212Aernel Mi\u017F\u017Fing\u2003"_s,
    u"\u03A3\u039F\u03A6\u0399\u0391 couldn\u2019t be saved \u201cios\u201d \u2022 \u00B7 \u2014 \u2026"_s,
    u"r Hot reload. \U0001F525\U0001F525 DONE"_s,
};

QStringList phrasesOf(const QString &text)
{
    QStringList phrases;
    for (qsizetype from = 0; from < text.size(); ++from) {
        for (qsizetype length = 1; length <= 6 && from + length <= text.size(); ++length)
            phrases.append(text.mid(from, length));
    }
    return phrases;
}

} // namespace

TEST(LoweredLineTest, LowersAsQtDoes)
{
    for (const QString &line : kLines) {
        const LoweredLine lowered(line);
        EXPECT_EQ(lowered.lowered().toString(), line.toLower()) << line.toStdString();
        EXPECT_EQ(lowered.loweredTrimmed().toString(), line.toLower().trimmed()) << line.toStdString();
        EXPECT_EQ(lowered.trimmedOriginal().toString(), line.trimmed()) << line.toStdString();
    }
}

// The pair sketch may only shorten the search, never change its answer.
TEST(LoweredLineTest, FindsExactlyWhatASearchOfTheLoweredLineFinds)
{
    QStringList phrases;
    for (const QString &line : kLines)
        phrases += phrasesOf(line.toLower());
    phrases += QStringList{u"error:"_s, u"build failed"_s, u"exited"_s, u"kernel"_s, u"missing"_s, u"\u2022 \u00B7"_s};

    for (const QString &line : kLines) {
        const LoweredLine lowered(line);
        const QString reference = line.toLower();
        for (const QString &phrase : phrases)
            EXPECT_EQ(lowered.has(phrase), reference.contains(phrase))
                << line.toStdString() << " / " << phrase.toStdString();
    }
}
