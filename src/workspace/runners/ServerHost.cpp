#include "workspace/runners/ServerHost.h"

#include "common/FileIO.h"
#include "common/PrivateFolder.h"

#include <QStringList>

#include <algorithm>
#include <utility>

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

// The words as a shell splits the command, those inside quotes split too (a command handed to
// another tool, as in `concurrently "next dev -H 0.0.0.0"`), up to a comment's end of line.
// Operators end a word.
QStringList wordsOf(const QString &command)
{
    QStringList words;
    QString word;
    QChar quote;
    const auto endWord = [&words, &word] {
        if (!word.isEmpty())
            words.append(std::exchange(word, QString()));
    };
    for (qsizetype at = 0; at < command.size(); ++at) {
        const QChar c = command.at(at);
        const bool quoted = quote == u'\'' ? c != u'\'' : !quote.isNull() && c != quote && c != u'\\';
        if (quoted && c.isSpace()) {
            endWord();
        } else if (quoted) {
            word += c;
        } else if (c == u'\\' && at + 1 < command.size()) {
            word += command.at(++at);
        } else if (c == u'\'' || c == u'"') {
            quote = quote.isNull() ? c : QChar();
        } else if (c == u'#' && word.isEmpty()) {
            at = command.indexOf(u'\n', at);
            if (at < 0)
                break;
        } else if (c.isSpace() || QStringView(u";&|()<>").contains(c)) {
            endWord();
        } else {
            word += c;
        }
    }
    endWord();
    return words;
}

bool setsHost(const QString &word)
{
    for (const QString &flag : {u"-H"_s, u"--hostname"_s, u"--host"_s}) {
        if (word == flag || word.startsWith(flag + u'='))
            return true;
    }
    // next's "-H0.0.0.0"
    return (word.startsWith(u"-H") && word.size() > 2) || word.startsWith(u"HOST=") || word.startsWith(u"HOSTNAME=");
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

} // namespace

bool setByCommand(const QString &command)
{
    const QStringList words = wordsOf(command);
    return std::any_of(words.cbegin(), words.cend(), setsHost);
}

QProcessEnvironment environmentFor(const QString &command, QProcessEnvironment environment, const QString &guard)
{
    if (setByCommand(command))
        return environment;
    const QString own = environment.value(u"NODE_OPTIONS"_s).trimmed();
    const QString required = nodeOption(u"--require="_s + guard);
    environment.insert(u"NODE_OPTIONS"_s, own.isEmpty() ? required : own + u' ' + required);
    return environment;
}

Expected<QString, QString> guard()
{
    const Expected<QString, QString> folder = PrivateFolder::ensure(kFolder, u"the dev servers Qel starts"_s);
    if (!folder)
        return Unexpected(folder.error());
    const QString path = *folder + u'/' + kFile;
    const Expected<QByteArray, QString> there = FileIO::readRegularFile(path, kGuard.size() + 1);
    if (there && *there == kGuard)
        return path;
    const Expected<Done, QString> written = FileIO::writeAtomically(path, kGuard.toByteArray());
    if (!written)
        return Unexpected(written.error());
    return path;
}

} // namespace qel::ServerHost
