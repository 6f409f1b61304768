/*
 * Judges a project's database setup from its files in memory, then asks the web server on this
 * machine for its API routes, and gathers log lines and issues into one report. The database part
 * runs first and never waits; the stop switch is read next, and the probes are awaited only when
 * there is a Node root. Both parts return their own lines and issues, which are joined in that
 * order. The joined issue list alone decides whether the report is ok, so a finding that should
 * not fail the check must stay a plain line.
 */
#include "agents/ProjectHealthAgent.h"

#include "agents/AgentCancelGate.h"
#include "agents/ProjectHealthProbes.h"
#include "workspace/run/LiveRunSession.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qel::ProjectHealthAgent {

namespace {

// Expects a path that is already lower case. These are suffix tests, so "apps/web/.env" counts
// while ".env.production" does not. A Prisma schema is included because its content is searched
// for the same assignments.
bool isEnvironmentCandidate(const QString &lowerPath)
{
    return lowerPath.endsWith(".env"_L1) || lowerPath.endsWith(".env.local"_L1) || lowerPath.endsWith(".env.example"_L1)
           || lowerPath.contains("prisma/schema"_L1);
}

// The key words are searched file by file: none of them holds a line feed, so no match can span
// two files of the joined contents.
bool anyContentContains(const QStringList &lowerContents, QLatin1StringView word)
{
    return std::any_of(lowerContents.begin(), lowerContents.end(),
                       [word](const QString &content) { return content.contains(word); });
}

std::optional<QString> livePreviewUrl()
{
    return LiveRunSession::shared().previewURL();
}

// The live run's preview address, when it is one that may be probed.
std::optional<QUrl> previewServer(const std::optional<QString> &preview)
{
    if (!preview)
        return std::nullopt;
    // Strict parsing makes a malformed address invalid instead of repairing it, so it counts as no
    // preview at all.
    const QUrl url(*preview, QUrl::StrictMode);
    // Only a loopback preview is probed: the check never reaches another machine.
    if (url.isValid() && ProjectHealthProbes::isLoopback(url))
        return url;
    return std::nullopt;
}

// The preview has to come first: the probes grant their long start-up wait to the first server
// only. The ports follow in the order given, so a preview and ports 3000 and 3001 give three
// candidates.
QList<QUrl> serverCandidates(const std::optional<QUrl> &preview, const QList<quint16> &ports)
{
    QList<QUrl> candidates;
    if (preview)
        candidates.append(*preview);
    for (const quint16 port : ports) {
        QUrl url;
        url.setScheme(u"http"_s);
        url.setHost(u"127.0.0.1"_s);
        url.setPort(port);
        candidates.append(url);
    }
    return candidates;
}

void log(const LineHandler &onLog, const QString &line)
{
    // The handler may be empty; the lines are then found in the report alone.
    if (onLog)
        onLog(line);
}

} // namespace

Settings standardSettings()
{
    Settings settings;
    // The function itself is stored, not its result, so the address is read when a run asks for it
    // and not when the settings are made.
    settings.previewUrl = &livePreviewUrl;
    return settings;
}

// One pass over the files collects the environment files and the lowered contents; the stack is
// then detected from all contents, the assignments from the environment files only. Without a
// database stack it returns early with a line and no issue.
DatabaseCheck inspectDatabaseConfig(const QList<WorkspaceFileItem> &files, const QProcessEnvironment &environment)
{
    DatabaseCheck check;
    // Pointers into the caller's list, which stays unchanged for the whole call.
    QList<const WorkspaceFileItem *> candidates;
    QStringList lowerContents;
    lowerContents.reserve(files.size());
    bool prismaInPath = false;
    bool schemaPresent = false;
    for (const WorkspaceFileItem &file : files) {
        const QString lowerPath = file.path().toLower();
        if (isEnvironmentCandidate(lowerPath)) {
            candidates.append(&file);
            // A schema found by its path marks the project as a Prisma one even when no content
            // holds the word.
            prismaInPath = prismaInPath || lowerPath.contains("prisma"_L1);
        }
        schemaPresent = schemaPresent || lowerPath.contains("prisma/schema"_L1);
        lowerContents.append(file.content().toLower());
    }

    const bool prisma = anyContentContains(lowerContents, "prisma"_L1) || prismaInPath;
    const bool supabase = anyContentContains(lowerContents, "supabase"_L1);
    // One word in one file is enough, whatever the kind of file: a dependency entry or a mention
    // in a text counts as much as an environment file.
    const bool database = prisma || supabase || anyContentContains(lowerContents, "database_url"_L1)
                          || anyContentContains(lowerContents, "postgres"_L1)
                          || anyContentContains(lowerContents, "drizzle"_L1);
    if (!database) {
        check.lines.append(u"[health] No database stack detected — skipping DB checks"_s);
        return check;
    }
    check.lines.append(u"[health] Database stack detected ("_s + (prisma ? u"Prisma"_s : QString())
                       + (supabase ? u" Supabase"_s : QString()) + u')');

    // Matched against the original content with its case kept, unlike the key words above. Spaces
    // before the equals sign are allowed.
    static const QRegularExpression assignment(uR"(DATABASE_URL\s*=)"_s);
    static const QRegularExpression directAssignment(uR"(DIRECT_URL\s*=)"_s);
    static const QRegularExpression placeholder(
        uR"(DATABASE_URL\s*=\s*["']?(postgres(ql)?:\/\/)?(user|password|changeme|your-|xxx))"_s,
        QRegularExpression::CaseInsensitiveOption);
    bool found = false;
    for (const WorkspaceFileItem *candidate : std::as_const(candidates)) {
        // A sample file shows what to fill in and proves no configuration. Its content has still
        // counted in the detection of the stack.
        if (candidate->path().toLower().endsWith(".example"_L1))
            continue;
        const QString content = candidate->content();
        // Either of the two names is enough for the file to count as configured.
        if (!content.contains(assignment) && !content.contains(directAssignment))
            continue;
        found = true;
        if (content.contains(placeholder)) {
            check.issues.append(u"DATABASE_URL looks like a placeholder in "_s + candidate->path());
            check.lines.append(u"[health] ✗ DATABASE_URL placeholder in "_s + candidate->path());
        } else {
            check.lines.append(u"[health] ✓ DATABASE_URL present in "_s + candidate->path());
        }
    }
    // The process environment is asked only when no file holds an assignment. Its value is not
    // examined, only whether the name is there.
    if (!found) {
        if (environment.contains(u"DATABASE_URL"_s)) {
            check.lines.append(u"[health] ✓ DATABASE_URL present in this computer's process environment"_s);
        } else {
            check.issues.append(
                u"DATABASE_URL missing — add it in Environment / .env before APIs that need Postgres will work"_s);
            check.lines.append(u"[health] ✗ DATABASE_URL missing"_s);
        }
    }
    if (prisma) {
        // Presence is judged by the path, at any depth: "packages/db/prisma/schema.prisma" is
        // accepted too.
        if (schemaPresent) {
            check.lines.append(u"[health] ✓ prisma schema present"_s);
        } else {
            check.issues.append(u"Prisma referenced but prisma/schema.prisma not found"_s);
            check.lines.append(u"[health] ✗ prisma schema missing"_s);
        }
    }
    return check;
}

// The files, root, handler and settings are taken by value because the coroutine outlives the call
// expression that started it. A stop switch given in the settings is only pointed to and must live
// until the task ends.
QCoro::Task<Report> run(QList<WorkspaceFileItem> files, std::optional<QString> nodeRoot, LineHandler onLog,
                        Settings settings)
{
    AgentCancelGate &stopSwitch = settings.stopSwitch ? *settings.stopSwitch : AgentCancelGate::shared();
    Report report;
    // This line goes to the handler only and the next one to the report only.
    log(onLog, u"[health] ProjectHealthAgent — DB + API checks…"_s);
    report.lines.append(u"[health] Starting professional DB / API checks"_s);

    const DatabaseCheck database = inspectDatabaseConfig(files, settings.environment);
    // The contents are no longer needed, and the probes may wait for many seconds: releasing them
    // here keeps a large project out of memory meanwhile.
    files.clear();
    report.lines += database.lines;
    report.issues += database.issues;
    for (const QString &line : database.lines)
        log(onLog, line);

    // A Stop this early returns with ok still false, its default, and with "Cancelled" ahead of
    // the database issues already found.
    if (stopSwitch.isCancelled()) {
        report.issues.prepend(u"Cancelled"_s);
        co_return report;
    }

    if (!nodeRoot) {
        const QString line = u"[health] No Node/Next root — skipping HTTP API probes"_s;
        report.lines.append(line);
        log(onLog, line);
    } else {
        // The function may be empty, which means the same as having no preview.
        const std::optional<QUrl> preview = previewServer(settings.previewUrl ? settings.previewUrl() : std::nullopt);
        // The start limit is zero without a usable preview. The first candidate is then just a
        // guessed port, and waiting up to 20 seconds for it by default would delay the other ports
        // for nothing.
        ProjectHealthProbes::ProbeTargets targets{.servers = serverCandidates(preview, settings.serverPorts),
                                                  .serverTimeout = settings.serverTimeout,
                                                  .routeTimeout = settings.routeTimeout,
                                                  .liveServerStartLimit = preview ? settings.liveServerStartLimit
                                                                                  : std::chrono::milliseconds(0)};
        // Named before the co_await (CONTRIBUTING.md).
        QCoro::Task<ProjectHealthProbes::ProbeRun> probes =
            ProjectHealthProbes::probeLocalApis(*nodeRoot, std::move(targets), stopSwitch, onLog);
        const ProjectHealthProbes::ProbeRun probed = co_await std::move(probes);
        report.lines += probed.lines;
        report.issues += probed.issues;
    }

    // Set only after both parts have added their issues; a missing database address fails the
    // report even when all routes answer.
    report.ok = report.issues.isEmpty();
    const QString summary =
        report.ok ? u"[health] ✓ DB config + API probes look healthy"_s
                  : u"[health] %1 health issue(s) — agents should fix or guide"_s.arg(report.issues.size());
    report.lines.append(summary);
    log(onLog, summary);
    co_return report;
}

} // namespace qel::ProjectHealthAgent
