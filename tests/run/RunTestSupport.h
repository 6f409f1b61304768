#pragma once

#include "common/ChildProcess.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

// A qel-fake-tool child whose lines are kept.
struct FakeRun {
    ChildProcessPtr process;
    std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();
};

inline FakeRun launchFake(const QStringList &arguments, const QString &folder = QDir::tempPath(),
                          bool writableInput = false)
{
    FakeRun run{ChildProcess::create()};
    QObject::connect(run.process.get(), &ChildProcess::lineRead, run.process.get(),
                     [lines = run.lines](const QString &line) { lines->append(line); });
    EXPECT_TRUE(awaitTask(run.process->start({.program = fakeTool(QStringLiteral("qel-fake-tool")),
                                              .arguments = arguments,
                                              .workingDirectory = folder,
                                              .environment = QProcessEnvironment::systemEnvironment(),
                                              .writableInput = writableInput})));
    return run;
}

// A running fake that has printed its first line ("ready" for the scenarios that keep running).
inline FakeRun startFake(const QStringList &arguments, const QString &folder = QDir::tempPath(),
                         bool writableInput = false)
{
    FakeRun run = launchFake(arguments, folder, writableInput);
    EXPECT_TRUE(waitUntil([&] { return !run.lines->isEmpty(); }));
    return run;
}

} // namespace qel::test
