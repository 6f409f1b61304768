#include "workspace/runners/ServerHost.h"

#include "common/FileIO.h"
#include "common/PrivateFolder.h"
#include "workspace/run/OutsideCause.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel::ServerHost {
namespace {

// Node's listen(): ([port][, host][, backlog][, callback]), (options[, callback]), (path…) or
// (handle…). Only the forms that name no address are given the loopback one.
constexpr QByteArrayView kGuard{
    R"(// Written by Qel for the development servers it starts: a server that names no address to
// listen on listens on this computer's loopback address instead of every network address. An
// address, socket file or handle the server names itself is kept.
'use strict';
const net = require('net');
const listen = net.Server.prototype.listen;
const loopback = '127.0.0.1';
net.Server.prototype.listen = function (...args) {
  const first = args[0];
  if (typeof first === 'object' && first !== null) {
    if (!(first._handle || first.handle || typeof first.fd === 'number' || first.path || first.host))
      args[0] = Object.assign({}, first, { host: loopback });
  } else if (typeof first === 'function') {
    args.unshift(0, loopback);
  } else if (typeof first !== 'string' || Number(first) >= 0) {
    if (args.length < 2 || args[1] === undefined || args[1] === null || args[1] === '')
      args[1] = loopback;
    else if (typeof args[1] !== 'string')
      args.splice(1, 0, loopback);
  }
  return listen.apply(this, args);
};
)"};

const QString kFolder = u"qel-desktop-dev-servers"_s;
const QString kFile = u"loopback-only.cjs"_s;
const QString kBin = u"bin"_s;
const QString kNode = u"node"_s;
constexpr mode_t kPrivateFolder = 0700;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the open folder cannot hold what every dev server runs; none when it can. A folder of ours
// that others may only read is made private.
std::optional<QString> untrusted(const FileIO::Descriptor &folder, const QString &path)
{
    struct stat status = {};
    if (::fstat(folder.get(), &status) != 0)
        return u"Cannot look at %1: %2"_s.arg(path, systemError(errno));
    if (status.st_uid != ::getuid())
        return u"%1 belongs to another user"_s.arg(path);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return u"others can write in %1"_s.arg(path);
    if ((status.st_mode & 077) != 0 && ::fchmod(folder.get(), kPrivateFolder) != 0)
        return u"Cannot make %1 private: %2"_s.arg(path, systemError(errno));
    return std::nullopt;
}

// The folder name in the folder open at `at`, opened without following a link and made when
// `make` says so and it is missing; refused when it cannot be trusted.
Expected<FileIO::Descriptor, QString> trustedFolder(int at, const QString &name, const QString &path, bool make)
{
    const QByteArray encoded = QFile::encodeName(name);
    if (make && ::mkdirat(at, encoded.constData(), kPrivateFolder) != 0 && errno != EEXIST)
        return Unexpected(u"Cannot create %1: %2"_s.arg(path, systemError(errno)));
    FileIO::Descriptor folder(::openat(at, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) {
        if (errno == ELOOP || errno == ENOTDIR)
            return Unexpected(u"%1 is a link or a file, not a folder"_s.arg(path));
        return Unexpected(u"Cannot open %1: %2"_s.arg(path, systemError(errno)));
    }
    if (const std::optional<QString> why = untrusted(folder, path))
        return Unexpected(*why);
    return folder;
}

// NODE_OPTIONS splits at blanks; a word with one is quoted, with its quotes and backslashes escaped.
QString nodeOption(const QString &option)
{
    if (!option.contains(u' ') && !option.contains(u'"') && !option.contains(u'\\'))
        return option;
    QString escaped = option;
    escaped.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s);
    return u'"' + escaped + u'"';
}

QString requireOption(const QString &script)
{
    return nodeOption(u"--require="_s + script);
}

QString shellQuoted(QString text)
{
    return u'\'' + text.replace(u"'"_s, u"'\\''"_s) + u'\'';
}

// The `node` first on a dev script's PATH: the real one, with the guard added to whatever
// NODE_OPTIONS the process that runs it was given (once).
QByteArray nodeWrapper(const QString &realNode, const QString &script)
{
    return uR"(#!/bin/sh
# Written by Qel: the node of the development servers it starts, which loads the guard that keeps
# a server on this computer whatever NODE_OPTIONS the dev script gave this process.
guard=%1
case " $NODE_OPTIONS " in
*" $guard "*) ;;
*) NODE_OPTIONS="${NODE_OPTIONS:+$NODE_OPTIONS }$guard"; export NODE_OPTIONS ;;
esac
exec %2 "$@"
)"_s.arg(shellQuoted(requireOption(script)), shellQuoted(realNode))
        .toUtf8();
}

// Whether the folder holds a file of ours under that name with these bytes and mode already, read
// without following a link.
bool holds(const FileIO::Descriptor &folder, const QString &name, const QByteArray &bytes, mode_t mode)
{
    const FileIO::Descriptor file(
        ::openat(folder.get(), QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 07777) != mode || status.st_size != bytes.size())
        return false;
    QByteArray read(bytes.size(), Qt::Uninitialized);
    return ::pread(file.get(), read.data(), size_t(read.size()), 0) == read.size() && read == bytes;
}

// The file written, unless it is there as it should be: each start of a server looks, and
// writes (and waits for the disk) only the first time.
Expected<Done, QString> put(const FileIO::Descriptor &folder, const QString &name, const QByteArray &bytes, mode_t mode,
                            const QString &path)
{
    if (holds(folder, name, bytes, mode))
        return Done{};
    return FileIO::writeAtomicallyIn(folder, name, bytes, path, mode);
}

// The guard (and the node that runs it) written into the folder.
Expected<Guard, QString> placeIn(const QString &folder, bool make, const QString &realNode)
{
    const Expected<FileIO::Descriptor, QString> top = trustedFolder(AT_FDCWD, folder, folder, make);
    if (!top)
        return Unexpected(top.error());
    const Guard guard{.script = folder + u'/' + kFile,
                      .nodeFolder = realNode.isEmpty() ? QString() : folder + u'/' + kBin};
    const Expected<Done, QString> script = put(*top, kFile, kGuard.toByteArray(), 0600, guard.script);
    if (!script)
        return Unexpected(script.error());
    if (realNode.isEmpty())
        return guard;
    const Expected<FileIO::Descriptor, QString> bin = trustedFolder(top->get(), kBin, guard.nodeFolder, true);
    if (!bin)
        return Unexpected(bin.error());
    const Expected<Done, QString> node =
        put(*bin, kNode, nodeWrapper(realNode, guard.script), 0700, guard.nodeFolder + u'/' + kNode);
    if (!node)
        return Unexpected(node.error());
    return guard;
}

} // namespace

Expected<Guard, QString> place(const QString &realNode, const LineHandler &say)
{
    const QString folder = PrivateFolder::path(kFolder);
    if (!QDir().mkpath(QFileInfo(folder).path()))
        return Unexpected(OutsideCause::guardNotWritten(u"cannot create %1"_s.arg(QFileInfo(folder).path())));
    const Expected<Guard, QString> placed = placeIn(folder, true, realNode);
    if (placed)
        return placed;
    // A fresh folder of a name nobody could have prepared.
    QByteArray fresh = QFile::encodeName(folder + u"-XXXXXX"_s);
    if (::mkdtemp(fresh.data()) == nullptr)
        return Unexpected(OutsideCause::guardNotWritten(
            placed.error() + u"; nor can a fresh folder be made beside it: "_s + systemError(errno)));
    const QString instead = QFile::decodeName(fresh);
    const Expected<Guard, QString> placedInstead = placeIn(instead, false, realNode);
    if (!placedInstead)
        return Unexpected(OutsideCause::guardNotWritten(placed.error() + u"; "_s + placedInstead.error()));
    sendLine(say, u"[qel] The dev server's guard is not written to %1 (%2); it is in %3 for this start"_s.arg(
                      folder, placed.error(), instead));
    return placedInstead;
}

QString nodeOnPath(const QString &path)
{
    for (const QString &folder : path.split(u':', Qt::SkipEmptyParts)) {
        // A relative folder is the project's own; the app's node (on a PATH inherited from one of
        // its dev servers) would run itself.
        const QFileInfo place(folder);
        if (place.isRelative() || (place.fileName() == kBin && QFileInfo(place.path()).fileName().startsWith(kFolder)))
            continue;
        const QFileInfo node(QDir(folder).filePath(kNode));
        if (node.isFile() && node.isExecutable())
            return node.absoluteFilePath();
    }
    return {};
}

QProcessEnvironment environmentFor(QProcessEnvironment environment, const Guard &guard)
{
    const QString own = environment.value(u"NODE_OPTIONS"_s).trimmed();
    const QString required = requireOption(guard.script);
    if (!QString(u' ' + own + u' ').contains(QString(u' ' + required + u' ')))
        environment.insert(u"NODE_OPTIONS"_s, own.isEmpty() ? required : own + u' ' + required);
    if (!guard.nodeFolder.isEmpty()) {
        const QString path = environment.value(u"PATH"_s);
        environment.insert(u"PATH"_s, path.isEmpty() ? guard.nodeFolder : guard.nodeFolder + u':' + path);
    }
    return environment;
}

} // namespace qel::ServerHost
