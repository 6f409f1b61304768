#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// Where build output places an error. Pure functions: may run on any thread.
namespace qel::BuildLocation {

struct Location {
    QString path;               // as printed
    std::optional<qint64> line; // none when not printed, or too large for an integer

    friend bool operator==(const Location &, const Location &) = default;
};

// A file reference "path:line" (a ":column" may follow) anywhere in a line, for the kinds of
// source files builds name: the path is capture 1, the line capture 2.
const QRegularExpression &fileReference();

// The first file reference in the line.
std::optional<Location> in(const QString &line);
// The line holds a file reference and nothing else, with or without its line ("./app/page.tsx:3:7",
// "./app/page.tsx"), as Next.js and webpack print it above their message.
std::optional<Location> bare(const QString &line);
// The bare reference on the log line just above the last line that begins with the message.
std::optional<Location> above(const QString &message, const QStringList &logs);

} // namespace qel::BuildLocation
