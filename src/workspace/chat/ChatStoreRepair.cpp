// The repair requests: a whole failed build, and one issue of the repair loop.
#include "workspace/chat/ChatStore.h"

#include "common/Text.h"
#include "workspace/files/FilesStore.h"

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr int kSingleIssueFiles = 14;
constexpr qsizetype kIssueActivityLength = 200;
constexpr qsizetype kIssueLineLength = 180;

// Each file's path and length: enough to tell that a request changed the project. The length is
// counted in code units, as it is only compared with itself.
QString fingerprint(const FilesStore &files)
{
    QStringList entries;
    entries.reserve(files.files().size());
    for (const WorkspaceFileItem &file : files.files())
        entries.append(file.path() + u':' + QString::number(file.contentLength()));
    return entries.join(u'|');
}

} // namespace

QCoro::Task<> ChatStore::fixFromRequirements(QString requirements, QString framework, FilesStore &files,
                                             QStringList logs, QStringList errors, ChatCallbacks callbacks)
{
    const RepairPrompts::Requirements repair = RepairPrompts::requirements(requirements, errors, logs);
    setDraft(QString());
    pushActivity(
        u"Starting AI repair with %1 issue(s) and %2 log line(s)…"_s.arg(repair.errorCount).arg(repair.logCount),
        ChatActivity::fixKind);
    CompileRequest request{.prompt = repair.prompt, .framework = framework, .compileMode = u"build"_s, .repairs = true};
    co_await startCompile(std::move(request), QPointer<FilesStore>(&files), std::move(callbacks));
}

QCoro::Task<bool> ChatStore::fixSingleIssue(RepairPrompts::SingleIssue fix, FilesStore &files, ChatCallbacks callbacks)
{
    const RequestGuard guard(this);
    const CancelTokenPtr closing = m_closing;
    const QPointer<FilesStore> fileStore(&files);
    const QString before = fingerprint(files);
    const QString number = QString::number(fix.index + 1) + u'/' + QString::number(fix.total);
    const QString &shown = fix.headline.isEmpty() ? fix.issue : fix.headline;
    pushActivity(u"Fixing issue "_s + number + u":\n• "_s + Text::leftGraphemes(shown, kIssueActivityLength),
                 ChatActivity::fixKind);
    appendLine(ChatLine::make(ChatLine::activityRole,
                              u"🔧 Issue "_s + number + u": "_s + Text::leftGraphemes(shown, kIssueLineLength)));

    // The loop validates on its own, so no build is handed over.
    callbacks.onBuildAction = {};
    CompileRequest request{.prompt = RepairPrompts::singleIssue(fix),
                           .framework = fix.framework,
                           .compileMode = u"build"_s,
                           .showUserBubble = false,
                           .maxFiles = kSingleIssueFiles,
                           .preferPathsFromPrompt = true,
                           .repairs = true,
                           .changesNamedBy = shown};
    co_await startCompile(std::move(request), fileStore, std::move(callbacks));
    if (closing->isCancelled() || !guard.ownerAlive() || fileStore.isNull())
        co_return false;
    co_return fingerprint(*fileStore) != before || !m_lastChangedPaths.isEmpty();
}

} // namespace qel
