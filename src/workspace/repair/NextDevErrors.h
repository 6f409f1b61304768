#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the Next.js development server prints when the page it was asked for fails: a compile error
// ("⨯ ./app/page.tsx", the code frame ",-[/abs/app/page.tsx:1:16]", "Import trace for requested
// module:"), an error thrown while the page renders, and the request's own line ("GET / 500 in
// 20855ms"). Pure functions: may run on any thread.
namespace qel::NextDevErrors {

// Where the server runs and the working copy it serves: printed paths are read relative to the
// first and given relative to the second.
struct Folders {
    QString server;
    QString project;
};

struct PageError {
    QString message;            // "Expression expected"
    QString path;               // project-relative; empty when the output names no project file
    std::optional<qint64> line; // in that file
    bool compiles = false;      // true: the page compiled, and failed while it rendered
    bool placeOnly = false;     // a render error's place was printed, its message not (yet)

    // The issue's line: "app/page.tsx:1: Error: Expression expected", which the classifier, the
    // issue rows and the editor all place at its file and line.
    QString issueLine() const;
};

// The first failed page the lines tell of; none when they tell of none.
std::optional<PageError> find(const QStringList &lines, const Folders &folders);

// A page request the server's line tells of: "GET /?utm=1 500 in 3ms".
struct Request {
    QString target; // as asked: "/?utm=1"
    QString path;   // without its query or hash: "/"
    int status = 0;
};
// The GET or HEAD request the line tells of; none for any other line.
std::optional<Request> request(const QString &line);

// The status the server's request line gives the page at that path, whatever the query it was
// asked with: "GET /?utm=1 500 in 20855ms" is 500 for "/"; none for any other line.
std::optional<int> requestStatus(const QString &line, const QString &path);

// Whether a path is one of the project's pages: not one of Next.js's own (/_next/…), an API
// route's or a file's ("/favicon.ico").
bool isPage(const QString &path);

} // namespace qel::NextDevErrors
