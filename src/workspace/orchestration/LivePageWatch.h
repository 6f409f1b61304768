#pragma once

#include "workspace/repair/NextDevErrors.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qel {

// The project's pages asked for again after a run's check passed (the preview reloaded after an
// edit), as the live server's lines tell: a page of the project that answers a server error, at
// any path and whatever its query, fails the run; at its root any error does, as a missing page.
// What failed is said with the error the server printed for it, at its file where the lines name
// one. Next.js prints a compile error before the request's line and an error thrown while the page
// renders right after it: the lines since the last request's are kept, and those after a failed
// request's until the next request's. Main thread.
class LivePageWatch final
{
public:
    // The most lines kept around one request.
    static constexpr qsizetype kKeptLines = 400;

    struct Word {
        enum class Kind {
            Failed,  // a page failed: the run fails
            Located, // the page that failed is located by a later line: its errors are these
        };
        Kind kind = Kind::Failed;
        QString asked; // the request's target, as asked: "/?utm=1"
        int status = 0;
        // The failed page's located error, else the server's error for the request.
        QStringList errors;
    };

    // A line of the live server of the run; checked says whether a check of the run passed, whose
    // pages are then watched. What the line tells of the run's pages, when it tells something.
    std::optional<Word> note(const QString &run, const QString &line, const NextDevErrors::Folders &folders,
                             bool checked);

private:
    std::optional<Word> failed(const NextDevErrors::Request &request, const NextDevErrors::Folders &folders);
    void keep(const QString &line);

    QString m_run;
    QStringList m_lines;
    // The failed request whose error is still to be located.
    std::optional<Word> m_unlocated;
};

} // namespace qel
