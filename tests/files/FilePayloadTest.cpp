/*
 * Checks how project files are ranked and cut down to the JSON array that is sent.
 * FilePayload::score() rates a file by its path and length, and choose() puts preferred paths
 * first, then higher scores, keeps ties in the order given and stops at the maximum. The tables
 * try the two apart from each other, and the last test goes through FilesStore, which adds its
 * default of 80 files. Since order is the point, most results are reduced to their paths before
 * they are compared.
 */
#include "FilesTestSupport.h"

#include "service/APIClient.h"
#include "support/TestCases.h"
#include "workspace/files/FilePayload.h"
#include "workspace/files/FilesStore.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// The longest text that costs nothing: 80,000 characters of Dart in lib still score 70, one more
// brings the score down to 40.
const qsizetype kLarge = 80000;

struct ScoreCase {
    QString path;
    QString content;
    int score;
};

// Prints the length in place of the text, or a failing case would fill the log with 80,000
// characters. GoogleTest finds it by argument type, so it has to stay in the namespace of
// ScoreCase.
void PrintTo(const ScoreCase &c, std::ostream *out)
{
    *out << c.path.toStdString() << " (" << c.content.size() << " units)";
}

QStringList pathsOf(const QJsonArray &payload)
{
    QStringList paths;
    for (const QJsonValue &entry : payload)
        paths.append(entry.toObject().value("path"_L1).toString());
    return paths;
}

// Every file gets the same short text, so only the path can make scores differ.
QList<WorkspaceFileItem> filesAt(const QStringList &paths)
{
    QList<WorkspaceFileItem> files;
    for (const QString &path : paths)
        files.append({path, u"x"_s});
    return files;
}

// In this order the scores are 0, -50, 70, -90, 10 and 70. The order matters: lib/main.dart and
// src/App.tsx tie, and the expected lists rely on lib standing first.
const QStringList kMixed{u"README.md"_s,     u"node_modules/a/index.js"_s,
                         u"lib/main.dart"_s, u"build/output.json"_s,
                         u"pubspec.yaml"_s,  u"src/App.tsx"_s};

struct OrderCase {
    const char *name;
    QStringList prefer;
    int max;
    QStringList expected;
};

void PrintTo(const OrderCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class PayloadScore : public ::testing::TestWithParam<ScoreCase>
{
};

TEST_P(PayloadScore, AddsTheRulesThatHold)
{
    EXPECT_EQ(FilePayload::score({GetParam().path, GetParam().content}), GetParam().score);
}

// The scores are sums. App.SWIFT gets 50 for its ending in either case, myapp/x 20 for its folder,
// and lib/main.dart both, 70. build/output.json has the 10 of a .json file less 100 for its
// folder, -90; NOTICE loses 100 for node_modules and 30 for its length, -130.
INSTANTIATE_TEST_SUITE_P(
    Paths, PayloadScore,
    ::testing::Values(ScoreCase{u"lib/main.dart"_s, {}, 70}, ScoreCase{u"src/App.tsx"_s, {}, 70},
                      ScoreCase{u"mobile/lib/main.dart"_s, {}, 70}, ScoreCase{u"ios/Runner/App.SWIFT"_s, {}, 50},
                      ScoreCase{u"myapp/x"_s, {}, 20}, ScoreCase{u"pubspec.yaml"_s, {}, 10},
                      ScoreCase{u"app.json"_s, {}, 10}, ScoreCase{u"README.md"_s, {}, 0},
                      ScoreCase{u"node_modules/a/index.js"_s, {}, -50}, ScoreCase{u"build/output.json"_s, {}, -90},
                      ScoreCase{u".github/workflows/ci.yaml"_s, {}, -90}, ScoreCase{u".gitignore"_s, {}, -100},
                      ScoreCase{u"lib/big.dart"_s, QString(kLarge, u'a'), 70},
                      ScoreCase{u"lib/big.dart"_s, QString(kLarge + 1, u'a'), 40},
                      // Characters, not code units: 40001 emoji are 80002 units.
                      ScoreCase{u"lib/emoji.dart"_s, QString(u"😀"_s).repeated(40001), 70},
                      ScoreCase{u"node_modules/x/NOTICE"_s, QString(kLarge + 1, u'a'), -130}));

class PayloadOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(PayloadOrder, PutsPreferredThenHigherScoresFirstAndKeepsTies)
{
    const OrderCase &c = GetParam();
    EXPECT_EQ(pathsOf(FilePayload::choose(filesAt(kMixed), c.max, c.prefer)), c.expected);
}

// In the case of paths not cleaned, "./lib/main.dart" matches nothing, while "SRC/APP.TSX" matches
// despite its case. So src/App.tsx overtakes the file it ties with, and the maximum of 3 cuts off
// the rest.
INSTANTIATE_TEST_SUITE_P(
    Requests, PayloadOrder,
    ::testing::Values(OrderCase{"ByScore",
                                {},
                                80,
                                {u"lib/main.dart"_s, u"src/App.tsx"_s, u"pubspec.yaml"_s, u"README.md"_s,
                                 u"node_modules/a/index.js"_s, u"build/output.json"_s}},
                      OrderCase{"PreferredFirstWhateverItsScore",
                                {u"readme.MD"_s, u"build/output.json"_s},
                                80,
                                {u"README.md"_s, u"build/output.json"_s, u"lib/main.dart"_s, u"src/App.tsx"_s,
                                 u"pubspec.yaml"_s, u"node_modules/a/index.js"_s}},
                      OrderCase{"PreferredPathsAreNotCleaned",
                                {u"./lib/main.dart"_s, u"SRC/APP.TSX"_s},
                                3,
                                {u"src/App.tsx"_s, u"lib/main.dart"_s, u"pubspec.yaml"_s}},
                      OrderCase{"NoneWanted", {}, 0, {}}, OrderCase{"LessThanNoneWanted", {}, -1, {}}),
    CaseName());

TEST(FilePayload, SendsPathsAndWholeContentsAsHeld)
{
    const QString big(kLarge + 5, u'b');
    const QList<WorkspaceFileItem> files{{u"./odd path.ts"_s, big}, {u"lib/a.dart"_s, u"a"_s}};
    const QJsonArray payload = FilePayload::choose(files, 80, {});

    ASSERT_EQ(payload.size(), 2);
    // The oversized file ranks below lib/a.dart, so the first file put in comes out at index 1.
    // Its odd path and its 80,005 characters must arrive unchanged.
    const QJsonObject first = payload.at(1).toObject();
    EXPECT_EQ(first.keys(), (QStringList{u"content"_s, u"path"_s}));
    EXPECT_EQ(first.value("path"_L1).toString(), u"./odd path.ts"_s);
    EXPECT_EQ(first.value("content"_L1).toString(), big);
    EXPECT_TRUE(FilePayload::choose({}, 80, {}).isEmpty());
}

// The first lib/a.dart is over the limit and scores 40. The short one would score 70 by itself but
// shares the 40, so lib/b.dart leads, and both copies are still sent.
TEST(FilePayload, APathHeldTwiceIsScoredByItsFirstFile)
{
    const QList<WorkspaceFileItem> files{
        {u"lib/a.dart"_s, QString(kLarge + 1, u'a')}, {u"lib/b.dart"_s, u"b"_s}, {u"lib/a.dart"_s, u"small"_s}};
    EXPECT_EQ(pathsOf(FilePayload::choose(files, 80, {})),
              (QStringList{u"lib/b.dart"_s, u"lib/a.dart"_s, u"lib/a.dart"_s}));
}

TEST(FilePayload, TheStoreSendsAtMostEightyFilesUnlessToldOtherwise)
{
    QStringList paths;
    // Padded to two digits, f00 to f80: 81 files with equal scores, one more than the default lets
    // through. Preferring f80 brings up the very last, and f00 follows as the first of the ties.
    for (int i = 0; i < 81; ++i)
        paths.append(u"lib/f%1.dart"_s.arg(i, 2, 10, QChar(u'0')));
    FilesStore store(u"payload"_s, APIClient::shared());
    store.setFiles(filesAt(paths));

    EXPECT_EQ(store.compilePayload().size(), 80);
    EXPECT_EQ(pathsOf(store.compilePayload(2, {u"lib/f80.dart"_s})),
              (QStringList{u"lib/f80.dart"_s, u"lib/f00.dart"_s}));
}
