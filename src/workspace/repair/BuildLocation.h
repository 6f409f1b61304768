#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where build output places an error, by one rule for every reader (the classifier, the editor
// diagnostics, the Issues list, the fix request): a located path is relative to the project with
// "/" between its folders, lies inside the project (no "..", "." or empty segment; an absolute path
// or a "file://" address only when it lies under the project's folder, and then relative to it;
// never another address), keeps blanks and letters of any script, and ends with a source file's
// extension; a line number is at least 1. A leading "./" is dropped.
//
// `projectRoot` is the folder the project's working copy (and its builds) live in; without it no
// absolute path is a location. Plain functions that read the disk only as isGenerated says: may run
// on any thread. A line is read once, whatever its length.
namespace qel::BuildLocation {

struct Location {
    QString path;               // project-relative, as above
    std::optional<qint64> line; // none when not printed, 0, or too large for an integer

    friend bool operator==(const Location &, const Location &) = default;
};

// The first file reference in the line that lies inside the project: "path:line" (a ":column" may
// follow), or TypeScript's "path(line,column): error". A path ends with a known extension; it
// begins where the line or a word holding a "/" begins ("src/my app/page.tsx:3" at the start of
// a line, "  error - lib/main.dart:12:7 - …", "(/home/u/app/x.ts:3:7)").
std::optional<Location> in(const QString &line, const QString &projectRoot = {});
// The line holds a file reference and nothing else, with or without its line ("./app/page.tsx:3:7",
// "./app/page.tsx"), as Next.js and webpack print it above their message.
std::optional<Location> bare(const QString &line, const QString &projectRoot = {});
// The bare reference above the last line that begins with the message; blank lines between the two
// are passed over, a few at most.
std::optional<Location> above(const QString &message, const QStringList &logs, const QString &projectRoot = {});

// Where the error a line tells of lies: the line's own reference (in), else the bare one the log
// prints above it (above).
std::optional<Location> of(const QString &line, const QStringList &logs, const QString &projectRoot = {});

// Whether a located path lies in a folder a toolchain generates or installs into: ".next",
// "node_modules" and ".dart_tool" anywhere; "build", "out", "dist" and "coverage" at the project's
// top or beside a "package.json", "pubspec.yaml" or "build.gradle(.kts)" (looked up below
// projectRoot, the one look at the disk here). An error there is the tool's output, made anew by
// the next build, and never an issue's place or a repair's target.
bool isGenerated(const QString &path, const QString &projectRoot = {});

// A path as a tool printed it ("./app/page.tsx", "src\\app\\page.tsx", "/home/u/app/lib/a.dart",
// "file:///home/u/app/lib/a.dart") as the project-relative path it names; none when it lies
// outside the project or is no path of this computer.
std::optional<QString> projectRelative(const QString &printed, const QString &projectRoot = {});

} // namespace qel::BuildLocation
