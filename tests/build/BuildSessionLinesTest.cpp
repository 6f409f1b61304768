#include "workspace/build/BuildSessionStore.h"

#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "support/TestCases.h"
#include "workspace/run/BuildLogClassifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// The session's errors as the whole device log and the job's own error lines give them when new
// lines have just been taken: the log's error lines merged with the job's, or, when the log holds
// none, the job's scrubbed; filler left out.
QStringList wholeLogErrors(const DevicesStore &devices)
{
    const QStringList fromLog = DevicesStore::extractFrameworkErrors(devices.jobLogs());
    QStringList lines = fromLog.isEmpty() ? BuildLogClassifier::scrubErrors(devices.jobErrors(), devices.jobLogs())
                                          : BuildSessionStore::mergeFrameworkErrors(fromLog, devices.jobErrors());
    lines.removeIf(&BuildSessionStore::isCannedFiller);
    return lines;
}

QStringList messages(const BuildSessionStore &session)
{
    QStringList texts;
    for (const BuildIssueItem &row : session.issues())
        texts.append(row.message);
    return texts;
}

// One device run seen by two sessions: one takes it in after every line, the other only at the
// poll loop's turns, a few hundred lines apart.
class TwoSessions
{
public:
    DevicesStore devices{u"p1"_s, APIClient::shared()};
    BuildSessionStore oneByOne{u"p1"_s};
    BuildSessionStore batched{u"p1"_s};

    TwoSessions()
    {
        oneByOne.resetForRun(u"Flutter"_s);
        batched.resetForRun(u"Flutter"_s);
        newJob(u"local-00000001"_s);
    }

    void newJob(const QString &id)
    {
        devices.setJobId(id);
        devices.setJobStatus(u"running"_s);
        devices.setJobLogs({});
        devices.setJobErrors({});
        lookOneByOne();
    }

    void lines(int from, int to, const std::function<QString(int)> &line)
    {
        for (int i = from; i <= to; ++i) {
            devices.appendLog(line(i));
            lookOneByOne();
        }
    }

    void setJobErrors(const QStringList &errors)
    {
        devices.setJobErrors(errors);
        lookOneByOne();
    }

    // The poll loop's turn: the batched session takes in what came since the last one, and both
    // sessions must show the same.
    ::testing::AssertionResult turn()
    {
        batched.ingestFlutter(FlutterJobSnapshot::of(devices));
        if (batched.logs() != oneByOne.logs())
            return ::testing::AssertionFailure() << "logs: " << batched.logs().size() << " lines batched, "
                                                 << oneByOne.logs().size() << " one by one";
        if (batched.errors() != oneByOne.errors())
            return ::testing::AssertionFailure()
                   << "errors: " << batched.errors().join(u" | "_s).toStdString() << " batched, "
                   << oneByOne.errors().join(u" | "_s).toStdString() << " one by one";
        if (messages(batched) != messages(oneByOne))
            return ::testing::AssertionFailure() << "issues differ";
        return ::testing::AssertionSuccess();
    }

private:
    void lookOneByOne() { oneByOne.ingestFlutter(FlutterJobSnapshot::of(devices)); }
};

QString plain(int i)
{
    return u"[   +%1 ms] executing: compile step %1"_s.arg(i);
}

QString dartError(int i)
{
    return u"lib/feature_%1/view.dart:12:7: Error: The getter 'x%1' isn't defined."_s.arg(i);
}

// Runs lines in turns of `turnLines`; every turn must agree.
::testing::AssertionResult runLines(TwoSessions &sessions, int from, int to, int turnLines,
                                    const std::function<QString(int)> &line)
{
    for (int start = from; start <= to; start += turnLines) {
        sessions.lines(start, std::min(to, start + turnLines - 1), line);
        if (::testing::AssertionResult agreed = sessions.turn(); !agreed)
            return agreed << " (turn after line " << std::min(to, start + turnLines - 1) << ")";
    }
    return ::testing::AssertionSuccess();
}

struct RunCase {
    std::string name;
    int lines;
    std::function<QString(int)> line;
};

void PrintTo(const RunCase &run, std::ostream *out)
{
    *out << run.name;
}

const RunCase kRunCases[] = {
    {"ErrorsEarlyThatTheDeviceLogCutsAway", 2900,
     [](int i) -> QString { return i < 400 && i % 3 == 0 ? dartError(i) : plain(i); }},
    {"MoreDistinctErrorsThanTheSessionKeeps", 2900, [](int i) -> QString { return i % 4 ? plain(i) : dartError(i); }},
    {"TheSameErrorOverAndOver", 2900, [](int i) -> QString { return i % 5 ? plain(i) : dartError(7); }},
    {"BlankAndNoiseLines", 2900,
     [](int i) -> QString {
         static const QStringList lines{u"   "_s, u"[qel] Flutter root: /p"_s, u"Resolving dependencies..."_s,
                                        u"error TS2304: Cannot find name 'x'."_s};
         return i % 7 ? lines.at(i % 3) : lines.at(3) + QString::number(i % 60);
     }},
};

class BuildSessionLinesTest : public ::testing::TestWithParam<RunCase>
{
};

// The device log passes 2,000 lines and keeps its last 1,500 on the way.
TEST_P(BuildSessionLinesTest, LineByLineAndBatchedShowTheSameAcrossTheDeviceLogsCut)
{
    const RunCase &run = GetParam();
    TwoSessions sessions;
    EXPECT_TRUE(runLines(sessions, 1, run.lines, 450, run.line));
    EXPECT_EQ(sessions.oneByOne.errors(), wholeLogErrors(sessions.devices));
}

TEST_P(BuildSessionLinesTest, LineByLineAndBatchedShowTheSameAfterANewJobReplacesTheRun)
{
    const RunCase &run = GetParam();
    TwoSessions sessions;
    ASSERT_TRUE(runLines(sessions, 1, 1200, 400, run.line));
    sessions.newJob(u"local-00000002"_s);
    ASSERT_TRUE(sessions.turn());
    EXPECT_TRUE(runLines(sessions, 1201, run.lines, 400, run.line));
    EXPECT_EQ(sessions.oneByOne.errors(), wholeLogErrors(sessions.devices));
}

INSTANTIATE_TEST_SUITE_P(Runs, BuildSessionLinesTest, ::testing::ValuesIn(kRunCases), CaseName());

TEST(BuildSessionLinesTest, TheJobsOwnErrorsMergeAfterTheLogsAlikeLineByLineAndBatched)
{
    TwoSessions sessions;
    ASSERT_TRUE(runLines(sessions, 1, 600, 300, [](int i) -> QString { return i % 50 ? plain(i) : dartError(i); }));
    sessions.setJobErrors({u"** BUILD FAILED **"_s, dartError(50)});
    ASSERT_TRUE(sessions.turn());
    EXPECT_TRUE(runLines(sessions, 601, 2400, 300, [](int i) -> QString { return i % 50 ? plain(i) : dartError(i); }));
    EXPECT_EQ(sessions.oneByOne.errors(), wholeLogErrors(sessions.devices));
    EXPECT_TRUE(sessions.oneByOne.errors().contains(u"** BUILD FAILED **"_s));
}

// A live run's line reaches the session directly and is passed over in the device log; its errors
// are those of the whole device log all the same.
TEST(BuildSessionLinesTest, ALiveRunsLinesGiveTheWholeDeviceLogsErrors)
{
    DevicesStore devices{u"p1"_s, APIClient::shared()};
    BuildSessionStore session{u"p1"_s};
    session.resetForRun(u"Flutter"_s);
    devices.setJobId(u"run-1"_s);
    devices.setJobStatus(u"running"_s);
    QStringList all;
    for (int i = 1; i <= 2600; ++i) {
        session.ingestFlutter(FlutterJobSnapshot::of(devices));
        const QString line = i < 500 && i % 9 == 0 ? dartError(i) : i % 13 ? plain(i) : dartError(1000 + i % 70);
        all.append(line);
        devices.appendLog(line);
        session.appendLog(line);
        session.skipFlutterLines(FlutterJobSnapshot::of(devices));
        if (i % 500 == 0 || i == 2001) {
            session.ingestFlutter(FlutterJobSnapshot::of(devices));
            ASSERT_EQ(session.errors(), wholeLogErrors(devices)) << "after line " << i;
        }
    }
    EXPECT_EQ(session.logs(), all.mid(all.size() - session.logs().size())) << "each line once, in order";
}

// Next.js prints its compile error's label on a line of its own: a row or a timeline entry that
// reads only "Error:" tells nothing.
TEST(BuildSessionLinesTest, ALabelWithoutItsMessageIsNoError)
{
    DevicesStore devices{u"p1"_s, APIClient::shared()};
    BuildSessionStore session{u"p1"_s};
    session.resetForRun(u"Next.js"_s);
    devices.setJobId(u"run-1"_s);
    devices.setJobStatus(u"running"_s);
    for (const QString &line : {u"⨯ ./app/page.tsx"_s, u"Error:"_s, u"  x Expression expected"_s,
                                u"   ,-[/home/u/QEL-Projects/p1/app/page.tsx:1:1]"_s, u"GET / 500 in 212ms"_s})
        devices.appendLog(line);
    // The run's end names the error it located.
    const QString located = u"app/page.tsx:1: Error: Expression expected"_s;
    devices.setJobErrors({located});
    devices.setJobStatus(u"failed"_s);
    session.ingestFlutter(FlutterJobSnapshot::of(devices));

    EXPECT_TRUE(session.errors().contains(located)) << session.errors().join(u'\n').toStdString();
    for (const QString &error : session.errors())
        EXPECT_NE(error.trimmed(), u"Error:"_s) << session.errors().join(u'\n').toStdString();
    for (const BuildIssueItem &row : session.issues())
        EXPECT_NE(row.message.trimmed(), u"Error:"_s);
    for (const BuildTimelineEntry &entry : session.timeline())
        EXPECT_FALSE(entry.kind == u"error"_s && entry.text.trimmed() == u"Error:"_s);
}

} // namespace
