#pragma once

#include "common/ChildProcess.h"
#include "common/ProcessKiller.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A tool's script in the folder's node_modules/.bin, named as the tool (`next`, `vitest`): it says
// "ready", then runs until it is ended.
inline QString writeToolScript(const QString &folder, const QString &tool)
{
    const QString path = folder + QStringLiteral("/node_modules/.bin/") + tool;
    QDir().mkpath(QFileInfo(path).path());
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho ready\nwhile :; do sleep 0.05; done\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Who started a process a sweep may meet.
enum class Starter {
    ThisProgram, // a child of this program: it carries its mark
    ByHand       // as the user starts one in a terminal: without the mark
};

// The tool's script running with these arguments in the folder (command line "/bin/sh <script>
// <arguments>"), once it has said "ready". A process started by hand is still this test's child,
// so it ends with its handle.
inline FakeRun startTool(Starter starter, const QString &folder, const QString &tool, const QStringList &arguments)
{
    const QString script = writeToolScript(folder, tool);
    const QStringList command = QStringList{QStringLiteral("/bin/sh"), script} + arguments;
    FakeRun run{ChildProcess::create()};
    QObject::connect(run.process.get(), &ChildProcess::lineRead, run.process.get(),
                     [lines = run.lines](const QString &line) { lines->append(line); });
    const bool byHand = starter == Starter::ByHand;
    ProcessSpec spec{.program = byHand ? QStringLiteral("/usr/bin/env") : command.first(),
                     .arguments = byHand ? QStringList{QStringLiteral("-u"), ProcessKiller::markVariable()} + command
                                         : command.mid(1),
                     .workingDirectory = folder,
                     .environment = QProcessEnvironment::systemEnvironment()};
    EXPECT_TRUE(awaitTask(run.process->start(std::move(spec))));
    EXPECT_TRUE(waitUntil([&] { return run.lines->contains(QStringLiteral("ready")); }));
    return run;
}

} // namespace qel::test
