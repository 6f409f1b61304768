#pragma once

#include "common/Expected.h"
#include "common/LineHandler.h"

#include <QProcessEnvironment>
#include <QString>

// Where the development server the app starts listens: on this computer only, whatever its script
// sets. `next dev` and most Node servers listen on every network address unless given one, and a
// script may start its server after other commands, through another tool or with NODE_OPTIONS of
// its own. So every Node process of the script loads a guard first: a server that names no address
// listens on the loopback address, one that names its own (a host the script gives it) keeps it.
// The guard reaches a process through NODE_OPTIONS, which each inherits, and through a `node` of
// the app's own first on the script's PATH, which adds the guard to whatever NODE_OPTIONS that
// process was given. Without the guard in place no server starts.
namespace qel::ServerHost {

// The guard as written for one start.
struct Guard {
    // The script that every Node process loads first.
    QString script;
    // The folder of the app's `node`, which runs `realNode` with the guard; empty when no Node was
    // found to run.
    QString nodeFolder;
};

// Writes the guard (and the `node` that runs realNode with it, when given) into this user's
// private folder for the dev servers, never through a link. When that folder cannot be trusted
// (a link, another user's, one that others can write in), a fresh private folder beside it takes
// them, and `say` gets why. Fails with a sentence when neither can hold them: the server must
// not start then.
Expected<Guard, QString> place(const QString &realNode, const LineHandler &say);

// The Node a dev script would run with this PATH, none when it finds none.
QString nodeOnPath(const QString &path);

// The environment to run a dev script in: `environment` with the guard added to its NODE_OPTIONS
// (a user's own options kept) and the app's `node` first on its PATH. Nothing else is changed.
QProcessEnvironment environmentFor(QProcessEnvironment environment, const Guard &guard);

} // namespace qel::ServerHost
