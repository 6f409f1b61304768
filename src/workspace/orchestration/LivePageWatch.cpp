/*
 * Follows a live server's output line by line and reports a failed page at its request's line.
 * When the lines before it do not locate the error, the report is kept in m_unlocated and each
 * later line is tried, until one locates it, another request arrives or the run changes.
 */
#include "workspace/orchestration/LivePageWatch.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// The located error the lines tell of, once they tell why the page failed.
std::optional<QString> locatedError(const QStringList &lines, const NextDevErrors::Folders &folders)
{
    const std::optional<NextDevErrors::PageError> error = NextDevErrors::find(lines, folders);
    // A place without a reason is not enough yet; the search runs again when the next line comes.
    if (!error || error->placeOnly)
        return std::nullopt;
    return error->issueLine();
}

// "/" fails with 404 as well as 500; "/about" does not fail with 404, but does with 500 if isPage
// accepts it.
bool failsThePage(const NextDevErrors::Request &request)
{
    if (request.path == u"/"_s)
        return request.status >= 400;
    return request.status >= 500 && NextDevErrors::isPage(request.path);
}

} // namespace

std::optional<LivePageWatch::Word> LivePageWatch::note(const QString &run, const QString &line,
                                                       const NextDevErrors::Folders &folders, bool checked)
{
    if (run != m_run) {
        m_run = run;
        m_lines.clear();
        m_unlocated.reset();
    }
    const std::optional<NextDevErrors::Request> request = NextDevErrors::request(line);
    if (request) {
        m_unlocated.reset();
        std::optional<Word> word;
        // An unchecked run reports nothing, yet its request lines still clear the kept lines, so
        // old errors are not blamed on a later page.
        if (checked && failsThePage(*request))
            word = failed(*request, folders);
        // The next request's lines begin after this one.
        m_lines.clear();
        return word;
    }
    keep(line);
    if (!m_unlocated)
        return std::nullopt;
    const std::optional<QString> located = locatedError(m_lines, folders);
    if (!located)
        return std::nullopt;
    // Taking the word out of m_unlocated means a failure is located once at most; its target and
    // status stay those of the failed request.
    Word word = *std::exchange(m_unlocated, std::nullopt);
    word.kind = Word::Kind::Located;
    word.errors = {*located};
    return word;
}

std::optional<LivePageWatch::Word> LivePageWatch::failed(const NextDevErrors::Request &request,
                                                         const NextDevErrors::Folders &folders)
{
    Word word{.kind = Word::Kind::Failed,
              .asked = request.target,
              .status = request.status,
              .errors = {u"Server error: GET %1 answered HTTP %2 after the run's page check"_s.arg(request.target)
                             .arg(request.status)}};
    // m_lines holds only what was printed before this request's line, since note() has not cleared
    // it yet.
    if (const std::optional<QString> located = locatedError(m_lines, folders))
        word.errors = {*located};
    else
        m_unlocated = word;
    return word;
}

void LivePageWatch::keep(const QString &line)
{
    // At the bound the oldest line goes, so the newest kKeptLines remain.
    if (m_lines.size() >= kKeptLines)
        m_lines.removeFirst();
    m_lines.append(line);
}

} // namespace qel
