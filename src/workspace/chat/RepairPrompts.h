#pragma once

#include <QString>
#include <QStringList>

// The prompts that ask the agents to repair a failed build. Pure.
namespace qel::RepairPrompts {

// A repair of a whole failed build from a requirements text and the build's evidence.
struct Requirements {
    QString prompt;
    qsizetype errorCount; // error lines the prompt carries
    qsizetype logCount;   // log lines the prompt carries
};

// The requirements cut to their first 4,000 characters, then, when there are any, the last 40 error
// lines (each cut to 320 characters) and the last 120 log lines (each cut to 260) under their
// headers, then the request for an explanation of what was fixed and why.
Requirements requirements(const QString &requirements, const QStringList &errors, const QStringList &logs);

// One issue of a repair cycle.
struct SingleIssue {
    QString framework = {};
    QString issue = {};         // sent whole
    QString headline = {};      // what the chat shows of it (never the prompt's hints); issue when empty
    int index = 0;              // from 0
    int total = 0;              // issues of the cycle
    QStringList remaining = {}; // the cycle's issues; the one at `index` is this one
    QStringList logs = {};
};

// A repair of that one issue only: the issue whole, up to 12 other issues numbered by their place
// in `remaining` (each cut to 220 characters), the rules of a minimal fix and the last 80 log lines
// (each cut to 220).
QString singleIssue(const SingleIssue &fix);

// Whether a one-issue repair may change the file: its issue names the path, or its own answer
// names the path or the file's name, saying why it changes a file the issue does not name.
bool mayChange(const QString &path, const QString &issue, const QString &answer);

// Whether a repair in that framework ("nextjs", "flutter") would bring another stack's manifest into
// the project: a pubspec.yaml into a Next.js app, a package.json into a Flutter one. A file the
// project holds already (held) is its own.
bool bringsOtherStack(const QString &path, const QString &framework, bool held);

} // namespace qel::RepairPrompts
