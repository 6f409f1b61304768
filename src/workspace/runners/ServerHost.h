#pragma once

#include "common/Expected.h"

#include <QProcessEnvironment>
#include <QString>

// Where the development server the app starts listens: on this computer only, whatever shape its
// command has. `next dev` and most Node servers listen on every network address unless given one,
// and a script may start its server after other commands, before a comment or through another
// tool, where no argument the app adds reaches it. So every Node process of the command loads a
// guard first (through NODE_OPTIONS, which each of them inherits): a server that names no address
// listens on the loopback address, one that names its own keeps it. A command that sets its own
// host is run as it is.
namespace qel::ServerHost {

// Whether a command (a package script's text, or what `npm exec` runs) sets the address its server
// listens on: next's -H or --hostname, the --host of Vite and others, a HOST or HOSTNAME it
// assigns. Words in a comment set nothing.
bool setByCommand(const QString &command);

// The environment to run the command in: `environment` with the guard at `guard` added to its
// NODE_OPTIONS, unless the command sets its own host. Nothing else is changed.
QProcessEnvironment environmentFor(const QString &command, QProcessEnvironment environment, const QString &guard);

// The guard, written into a private folder of this user's when it is not there as it should be:
// its path, or a sentence saying why it is not there.
Expected<QString, QString> guard();

} // namespace qel::ServerHost
