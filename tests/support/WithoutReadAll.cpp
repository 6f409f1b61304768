/*
 * Lets a test case that depends on unreadable files run under the superuser too. A probe file
 * without permission bits tells whether modes bind this process; if they do not, the running case
 * is started again by name, through setpriv, in a child process. The child probes for itself and
 * runs the body once it is refused, while the parent judges it by exit code and printed summary.
 * An environment variable marks the child, so one that still reads everything gives up instead of
 * starting another.
 */
#include "support/WithoutReadAll.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qel::test::WithoutReadAll {

namespace {

// Inside the 15 minutes a test process is given, so that what the child said is told when it overruns.
constexpr int kChildBoundMs = 14 * 60 * 1000;
constexpr const char *kChildMark = "QEL_WITHOUT_READ_ALL";

// Marks the current case skipped; its body returns when told it is not to run here.
void skip(const QString &why)
{
    GTEST_SKIP() << why.toStdString();
}

} // namespace

bool readsEveryFile()
{
    // Declared before the probe, so the file object is gone before the folder is removed.
    const QTemporaryDir folder;
    QFile probe(folder.filePath(u"probe"_s));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.setPermissions({});
    const bool read = probe.open(QIODevice::ReadOnly);
    probe.close();
    probe.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return read;
}

Outcome runCurrentCase()
{
    if (!readsEveryFile())
        return {};
    if (qEnvironmentVariableIsSet(kChildMark))
        return {Outcome::Where::Nowhere, false, {}, u"the capabilities to read every file could not be dropped"_s};
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    if (setpriv.isEmpty())
        return {
            Outcome::Where::Nowhere, false, {}, u"setpriv is missing to drop the capabilities to read every file"_s};

    // Null outside a running test, so this must be called from within a case.
    const ::testing::TestInfo *current = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(current->test_suite_name()) + u'.' + QString::fromUtf8(current->name());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildMark), u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString capabilities = u"-dac_override,-dac_read_search"_s;
    // A program the superuser starts gains what is in either its inheritable or its bounding set,
    // so both must lose the capabilities.
    child.start(setpriv, {u"--bounding-set="_s + capabilities, u"--inh-caps="_s + capabilities, u"--"_s,
                          QCoreApplication::applicationFilePath(), u"--gtest_filter="_s + name});
    Outcome outcome{Outcome::Where::InChild};
    if (!child.waitForFinished(kChildBoundMs)) {
        // Waiting again after the kill collects the rest of the output before it is read.
        child.kill();
        child.waitForFinished();
        outcome.output = QString::fromUtf8(child.readAll()) + u"\n(the child did not end in time)"_s;
        return outcome;
    }
    outcome.output = QString::fromUtf8(child.readAll());
    // Exit code 0 is not enough: a filter that matches no case, or a case that skips itself, also
    // ends with 0.
    outcome.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                     && outcome.output.contains(u"[  PASSED  ] 1 test"_s)
                     && !outcome.output.contains(u"[  SKIPPED ]"_s);
    return outcome;
}

bool runsHere()
{
    const Outcome outcome = runCurrentCase();
    if (outcome.where == Outcome::Where::InChild)
        EXPECT_TRUE(outcome.passed) << outcome.output.toStdString();
    else if (outcome.where == Outcome::Where::Nowhere)
        skip(outcome.why);
    return outcome.where == Outcome::Where::Here;
}

} // namespace qel::test::WithoutReadAll
