#include "workspace/run/LogErrorScan.h"

#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// What the whole log gives when it is read at once.
QStringList wholeLogErrors(const QStringList &log)
{
    return BuildLogClassifier::scrubErrors({}, log);
}

// A device run's log and a scan that looks at it every `every` appended lines.
class ScannedLog
{
public:
    explicit ScannedLog(int every) : m_every(every) {}

    DevicesStore devices{u"p1"_s, APIClient::shared()};

    const QStringList &look()
    {
        return m_scan.update(devices.jobLogs(), devices.jobLogAppendCount(), devices.jobLogReplacement());
    }

    // Appends the lines, looking at the log as often as asked; compares with the whole log's
    // errors at every look of a sparse scan, and now and then and after every cut of a dense one.
    ::testing::AssertionResult append(int from, int to, const std::function<QString(int)> &line)
    {
        for (int i = from; i <= to; ++i) {
            const qsizetype before = devices.jobLogs().size();
            devices.appendLog(line(i));
            if (i % m_every != 0 && i != to)
                continue;
            const QStringList &scanned = look();
            const bool cut = devices.jobLogs().size() < before;
            if ((m_every >= 300 || cut || i % 50 == 0 || i == to) && scanned != wholeLogErrors(devices.jobLogs()))
                return ::testing::AssertionFailure() << "after line " << i << ": " << scanned.size() << " lines, "
                                                     << wholeLogErrors(devices.jobLogs()).size() << " expected";
        }
        return ::testing::AssertionSuccess();
    }

private:
    int m_every;
    LogErrorScan m_scan;
};

QString plain(int i)
{
    return u"[   +%1 ms] executing: compile step %1"_s.arg(i);
}

struct Lines {
    std::string name;
    int count;
    std::function<QString(int)> line;
};

const Lines kLines[] = {
    {"ErrorsScrolledOutOfTheLogByItsCut", 2600,
     [](int i) -> QString { return i < 600 && i % 2 ? u"lib/a%1.dart:3:1: Error: missing"_s.arg(i) : plain(i); }},
    {"FortyDistinctErrorsKeptAsTheCutMovesOn", 3000,
     [](int i) -> QString { return u"lib/f%1.dart:1:1: Error: nope %1"_s.arg(i); }},
    {"LinesWithinEachOtherLeftOut", 3000,
     [](int i) -> QString {
         static const QStringList errors{u"Error: a"_s, u"Error: a b"_s, u"x Error: a b c"_s, u"error TS2304: name"_s};
         return i % 3 ? plain(i) : errors.at((i / 3) % errors.size()) + (i % 700 == 0 ? u" %1"_s.arg(i) : QString());
     }},
    {"NoErrorsAtAll", 2300, plain},
    {"LongErrorLinesCutBeforeTheyAreCompared", 2200,
     [](int i) -> QString { return u"Error: "_s + u"y"_s.repeated(640) + QString::number(i % 90); }},
};

// Each kind of lines, looked at after every line, now and then, and less often than the log is cut.
struct ScanCase {
    std::string name;
    Lines lines;
    int every;
};

void PrintTo(const ScanCase &scanCase, std::ostream *out)
{
    *out << scanCase.name;
}

std::vector<ScanCase> scanCases()
{
    std::vector<ScanCase> cases;
    for (const Lines &lines : kLines) {
        for (const int every : {1, 7, 333, 1700})
            cases.push_back({lines.name + "_every_" + std::to_string(every), lines, every});
    }
    return cases;
}

class LogErrorScanLinesTest : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P(LogErrorScanLinesTest, GivesWhatTheWholeLogGivesAcrossItsCuts)
{
    const ScanCase &scanned = GetParam();
    ScannedLog log(scanned.every);
    EXPECT_TRUE(log.append(1, scanned.lines.count, scanned.lines.line));
}

INSTANTIATE_TEST_SUITE_P(Lines, LogErrorScanLinesTest, ::testing::ValuesIn(scanCases()), CaseName());

TEST(LogErrorScanTest, AReplacedLogIsReadWholeAndFollowedAfterwards)
{
    ScannedLog log(1);
    ASSERT_TRUE(log.append(1, 120, [](int i) -> QString { return u"lib/a%1.dart:3:1: Error: missing"_s.arg(i); }));
    log.devices.setJobLogs({u"Launching lib/main.dart"_s, u"lib/b.dart:9:2: Error: other"_s});
    EXPECT_EQ(log.look(), QStringList{u"lib/b.dart:9:2: Error: other"_s});
    EXPECT_TRUE(
        log.append(121, 2400, [](int i) -> QString { return i % 5 ? plain(i) : u"error TS%1: later"_s.arg(i); }));
}

TEST(LogErrorScanTest, MoreLinesThanTheLogHoldsBetweenTwoLooks)
{
    ScannedLog log(1);
    ASSERT_TRUE(log.append(1, 10, [](int i) -> QString { return u"lib/a%1.dart:3:1: Error: missing"_s.arg(i); }));
    for (int i = 11; i <= 2600; ++i)
        log.devices.appendLog(i % 4 ? plain(i) : u"lib/c%1.dart:1:1: Error: late"_s.arg(i));
    EXPECT_EQ(log.look(), wholeLogErrors(log.devices.jobLogs()));
}

// A log with the same counters as the one looked at last but other lines at its ends is read again.
TEST(LogErrorScanTest, AnotherLogWithTheSameCountersIsReadWhole)
{
    LogErrorScan scan;
    const QStringList first{u"lib/a.dart:1:1: Error: one"_s, u"done"_s};
    const QStringList second{u"lib/b.dart:1:1: Error: two"_s, u"done"_s};
    EXPECT_EQ(scan.update(first, 2, 0), wholeLogErrors(first));
    EXPECT_EQ(scan.update(second, 2, 0), wholeLogErrors(second));
    EXPECT_EQ(scan.update(second + QStringList{u"lib/c.dart:2:2: Error: three"_s}, 3, 0),
              (QStringList{u"lib/b.dart:1:1: Error: two"_s, u"lib/c.dart:2:2: Error: three"_s}));
}

} // namespace
