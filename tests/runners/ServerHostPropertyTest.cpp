// Seeded dev scripts made of pieces: environment assignments, NODE_OPTIONS of the script's own,
// commands chained by "&&", ";" and "||", quoted text, comments, host words in other commands,
// another tool's server, `next dev` with and without its own -H or --hostname. For each, the
// command the app runs changes nothing but NODE_OPTIONS, which gains the guard, and PATH, which
// gains the app's `node` first. Each script then runs as npm runs it (sh -c, node_modules/.bin
// first on PATH), with a `next` that listens as next dev does (on its -H or --hostname, else on
// every address): its server listens on this computer only, unless next is given its host on the
// command line, which it keeps.
#include "common/ChildProcess.h"
#include "common/ListeningPorts.h"
#include "workspace/runners/RunnerEnvironment.h"
#include "workspace/runners/ServerHost.h"

#include "support/PropertyRuns.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kMostPieces = 6;
constexpr int kScriptsPerSeed = 2;

struct Piece {
    enum class Kind {
        Assignment,      // NAME=value before the next command
        Chained,         // a command, then &&, ; or ||
        Quoted,          // a command with operators and a # inside quotes, then &&
        Comment,         // a comment at the end
        OtherTool,       // the server is another tool's (a Node server of the project's own)
        NextDev,         // the server is `next dev`
        OwnHost,         // next's own -H or --hostname
        EnvironmentHost, // HOST= or HOSTNAME= before the next command, which next does not read
        NodeOptions,     // NODE_OPTIONS of the script's own before the next command
        HostWord,        // a host word in another command before it
    };
    Kind kind;
    quint32 pick;
};
using K = Piece::Kind;

const QStringList kAssignments{u"NODE_ENV=development"_s, u"FOO='a b'"_s, u"NEXT_TELEMETRY_DISABLED=1"_s};
const QStringList kCommands{u"echo starting"_s, u"node -e \"\""_s, u"prisma generate"_s, u"true"_s};
const QStringList kOperators{u" && "_s, u"; "_s, u" || "_s};
const QStringList kQuoted{u"echo \"a && b # c\""_s, u"echo 'x; y -- z'"_s, u"echo \"it's -- ready\""_s};
const QStringList kComments{u"# the shop"_s, u"# or -H 0.0.0.0"_s, u"# && next dev --hostname=0.0.0.0"_s};
const QStringList kOwnHosts{u"-H 0.0.0.0"_s, u"-H0.0.0.0"_s, u"--hostname 0.0.0.0"_s, u"--hostname=0.0.0.0"_s};
const QStringList kEnvironmentHosts{u"HOSTNAME=0.0.0.0"_s, u"HOST=0.0.0.0"_s};
const QStringList kNodeOptions{u"NODE_OPTIONS=--max-old-space-size=512"_s, u"NODE_OPTIONS='--trace-warnings'"_s,
                               u"NODE_OPTIONS=\"--no-deprecation --max-old-space-size=256\""_s, u"NODE_OPTIONS="_s};
const QStringList kHostWords{u"echo HOST=ignored && "_s, u"prisma generate --host 127.0.0.1 && "_s,
                             u"echo --hostname 0.0.0.0; "_s};

const QString &pick(const QStringList &list, quint32 pick)
{
    return list.at(qsizetype(pick % quint32(list.size())));
}

struct Script {
    QString text;
    bool hostOnServer = false; // next is given its host on the command line
};

Script scriptOf(const std::vector<Piece> &pieces)
{
    Script script;
    QString before;
    QString assigned;
    QString server = u"next dev"_s;
    QString host;
    QString comment;
    for (const Piece &piece : pieces) {
        switch (piece.kind) {
        case K::Assignment:
            assigned += pick(kAssignments, piece.pick) + u' ';
            break;
        case K::Chained:
            before += std::exchange(assigned, QString()) + pick(kCommands, piece.pick)
                      + pick(kOperators, piece.pick / quint32(kCommands.size()));
            break;
        case K::Quoted:
            before += std::exchange(assigned, QString()) + pick(kQuoted, piece.pick) + u" && "_s;
            break;
        case K::Comment:
            comment = pick(kComments, piece.pick);
            break;
        case K::OtherTool:
            server = u"node server.js"_s;
            break;
        case K::NextDev:
            server = u"next dev"_s;
            break;
        case K::OwnHost:
            host = pick(kOwnHosts, piece.pick);
            break;
        case K::EnvironmentHost:
            assigned += pick(kEnvironmentHosts, piece.pick) + u' ';
            break;
        case K::NodeOptions:
            assigned += pick(kNodeOptions, piece.pick) + u' ';
            break;
        case K::HostWord:
            before += std::exchange(assigned, QString()) + pick(kHostWords, piece.pick);
            break;
        }
    }
    script.hostOnServer = !host.isEmpty() && server.startsWith(u"next"_s);
    script.text = before + assigned + server + (host.isEmpty() ? QString() : u' ' + host)
                  + (comment.isEmpty() ? QString() : u' ' + comment);
    return script;
}

std::vector<Piece> piecesOf(QRandomGenerator &random)
{
    std::vector<Piece> pieces(size_t(random.bounded(1, kMostPieces + 1)));
    for (Piece &piece : pieces)
        piece = {K(random.bounded(int(K::HostWord) + 1)), random.generate()};
    return pieces;
}

// The project npm would run the script in: a `next` that listens as next dev does, a `prisma`
// that only prints, and a Node server of the project's own that names no address.
const QByteArray kNext = R"(#!/usr/bin/env node
const argv = process.argv.slice(2);
let host;
for (let i = 0; i < argv.length; ++i) {
  if (argv[i] === '-H' || argv[i] === '--hostname') host = argv[++i];
  else if (argv[i].startsWith('--hostname=')) host = argv[i].slice('--hostname='.length);
  else if (argv[i].startsWith('-H')) host = argv[i].slice(2);
}
const server = require('http').createServer((request, response) => response.end('ok'));
server.listen(0, host, () => console.log('ready on ' + server.address().port));
)";
const QByteArray kPrisma = "#!/bin/sh\necho generated\n";
const QByteArray kServer =
    "require('http').createServer((q, r) => r.end('ok')).listen(0, () => console.log('listening'));\n";

class ServerHostProperty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString node = QStandardPaths::findExecutable(u"node"_s);
        if (node.isEmpty())
            GTEST_SKIP() << "the scripts' servers need node";
        const Expected<ServerHost::Guard, QString> written = ServerHost::place(node, {});
        ASSERT_TRUE(written) << written.error().toStdString();
        m_guard = *written;
        write(u"node_modules/.bin/next"_s, kNext, true);
        write(u"node_modules/.bin/prisma"_s, kPrisma, true);
        write(u"package.json"_s, R"({"name": "shop", "private": true})", false);
        write(u"server.js"_s, kServer, false);
    }

    // What breaks the rule for the script, none when it holds.
    std::optional<std::string> check(const Script &script, bool inheritedOptions)
    {
        QProcessEnvironment base = RunnerEnvironment::node();
        base.remove(u"NODE_OPTIONS"_s);
        if (inheritedOptions)
            base.insert(u"NODE_OPTIONS"_s, u"--max-old-space-size=2048"_s);
        const QProcessEnvironment run = ServerHost::environmentFor(base, m_guard);

        QProcessEnvironment rest = run;
        QProcessEnvironment baseRest = base;
        for (const QString &name : {u"NODE_OPTIONS"_s, u"PATH"_s}) {
            rest.remove(name);
            baseRest.remove(name);
        }
        if (rest != baseRest)
            return "the environment changed beyond NODE_OPTIONS and PATH";
        const QString guarded =
            (inheritedOptions ? u"--max-old-space-size=2048 "_s : QString()) + u"--require="_s + m_guard.script;
        if (run.value(u"NODE_OPTIONS"_s) != guarded)
            return "NODE_OPTIONS is \"" + run.value(u"NODE_OPTIONS"_s).toStdString() + "\", not \""
                   + guarded.toStdString() + '"';
        if (run.value(u"PATH"_s) != m_guard.nodeFolder + u':' + base.value(u"PATH"_s))
            return "the app's node is not first on PATH: " + run.value(u"PATH"_s).toStdString();

        const std::optional<QList<ListeningPorts::Listener>> listeners = serve(script.text, run);
        if (!listeners)
            return "the script could not be run";
        for (const ListeningPorts::Listener &listener : *listeners) {
            const bool loopback = listener.address.isLoopback();
            if (!script.hostOnServer && !loopback)
                return "its server listens on " + listener.address.toString().toStdString();
            if (script.hostOnServer && loopback)
                return "the script's own host was not kept";
        }
        return std::nullopt;
    }

private:
    void write(const QString &relative, const QByteArray &content, bool executable)
    {
        const QString path = m_project.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        if (executable) {
            ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        }
    }

    // The sockets the script's processes listen on once its server is up, none when it exits
    // without one (its server skipped by "||").
    std::optional<QList<ListeningPorts::Listener>> serve(const QString &script, QProcessEnvironment environment)
    {
        environment.insert(u"PATH"_s, m_project.filePath(u"node_modules/.bin"_s) + u':' + environment.value(u"PATH"_s));
        ChildProcessPtr shell = ChildProcess::create();
        const bool started = awaitTask(shell->start({.program = u"/bin/sh"_s,
                                                     .arguments = {u"-c"_s, script},
                                                     .workingDirectory = m_project.path(),
                                                     .environment = environment}));
        if (!started)
            return std::nullopt;
        const qint64 group = shell->processId();
        QList<ListeningPorts::Listener> listeners;
        const bool settled = waitUntil([&] {
            listeners = ListeningPorts::listenersOf(group);
            return !listeners.isEmpty() || !shell->isRunning();
        });
        ChildProcess::stop(std::move(shell), std::chrono::seconds(2));
        if (!settled)
            return std::nullopt;
        return listeners;
    }

    QTemporaryDir m_project;
    ServerHost::Guard m_guard;
};

std::string describe(const Script &script)
{
    return '`' + script.text.toStdString() + '`';
}

} // namespace

TEST_F(ServerHostProperty, SeededScriptsServeThisComputerOnlyUnlessTheySetTheirHost)
{
    for (const quint32 seed : propertySeeds({1, 2, 3, 4, 5, 6, 7, 8})) {
        QRandomGenerator random(seed);
        for (int round = 0; round < kScriptsPerSeed; ++round) {
            const Script script = scriptOf(piecesOf(random));
            const bool inheritedOptions = random.bounded(2) == 1;
            if (const std::optional<std::string> broken = check(script, inheritedOptions))
                ADD_FAILURE() << "seed " << seed << ", script " << round << " " << describe(script) << ": " << *broken;
        }
    }
}

namespace {

// The scripts the seeded runs and the outside checks found, each a fault once.
struct FoundScript {
    std::string name;
    std::vector<Piece> pieces;
};

class FoundScripts : public ServerHostProperty, public ::testing::WithParamInterface<FoundScript>
{
};

} // namespace

TEST_P(FoundScripts, HoldTheRule)
{
    const Script script = scriptOf(GetParam().pieces);
    const std::optional<std::string> broken = check(script, false);
    EXPECT_FALSE(broken) << describe(script) << ": " << *broken;
}

INSTANTIATE_TEST_SUITE_P(Rows, FoundScripts,
                         ::testing::Values(
                             // "echo starting && next dev": no host reached a chained server.
                             FoundScript{"echo_then_next", {{K::Chained, 0}, {K::NextDev, 0}}},
                             // `node -e "" && next dev`, the shape of "prisma generate && next dev".
                             FoundScript{"node_then_next", {{K::Chained, 1}, {K::NextDev, 0}}},
                             // "next dev # the shop": the host went into the comment.
                             FoundScript{"next_then_a_comment", {{K::NextDev, 0}, {K::Comment, 0}}},
                             // "next dev -H0.0.0.0": the script's own host was overridden.
                             FoundScript{"own_host_glued_to_its_flag", {{K::OwnHost, 1}}},
                             FoundScript{"a_host_in_a_comment_only", {{K::NextDev, 0}, {K::Comment, 1}}},
                             FoundScript{"operators_inside_quotes", {{K::Quoted, 0}, {K::NextDev, 0}}},
                             FoundScript{"another_tools_server", {{K::Assignment, 0}, {K::OtherTool, 0}}},
                             // "NODE_OPTIONS=--max-old-space-size=512 next dev": the script's own
                             // options took the place of the guard.
                             FoundScript{"its_own_node_options", {{K::NodeOptions, 0}, {K::NextDev, 0}}},
                             FoundScript{"its_own_quoted_node_options", {{K::NodeOptions, 1}, {K::NextDev, 0}}},
                             FoundScript{"emptied_node_options", {{K::NodeOptions, 3}, {K::OtherTool, 0}}},
                             // "echo HOST=ignored && next dev": a host word anywhere turned the
                             // guard off.
                             FoundScript{"a_host_word_echoed", {{K::HostWord, 0}, {K::NextDev, 0}}},
                             FoundScript{"another_tools_host", {{K::HostWord, 1}, {K::NextDev, 0}}},
                             FoundScript{"an_environment_host", {{K::EnvironmentHost, 0}, {K::NextDev, 0}}}),
                         CaseName());
