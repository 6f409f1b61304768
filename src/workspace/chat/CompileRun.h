#pragma once

#include "common/CancelToken.h"
#include "common/RequestGuard.h"
#include "workspace/chat/ChatCallbacks.h"
#include "workspace/chat/CompileRequest.h"
#include "workspace/files/FilesStore.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace qel {

// The files a request was given, by sanitised path, in the order of first delivery; a later
// delivery of a path replaces its content.
class DeliveredFiles final
{
public:
    void put(const QString &path, const QString &content)
    {
        if (!m_contents.contains(path))
            m_order.append(path);
        m_contents.insert(path, content);
    }
    bool isEmpty() const { return m_order.isEmpty(); }
    const QStringList &paths() const { return m_order; }
    QString content(const QString &path) const { return m_contents.value(path); }
    bool contains(const QString &path) const { return m_contents.contains(path); }
    void remove(const QString &path)
    {
        m_order.removeOne(path);
        m_contents.remove(path);
    }

private:
    QStringList m_order;
    QHash<QString, QString> m_contents;
};

// One code-generation request from its start to its end: what was asked, the workspace's callbacks,
// what the stream delivered so far, and whether the request may still touch the store.
struct CompileRun {
    // Whether the request may touch the store after a wait.
    enum class Standing {
        Live,       // the latest request, not stopped
        Stopped,    // the latest request, stopped by the user or cancelled
        Superseded, // a newer request runs: only this request's own line may be closed
        Gone,       // the store is closing or gone: nothing may be touched
    };

    CompileRequest request;
    ChatCallbacks callbacks;
    QPointer<FilesStore> files;
    RequestGuard guard;
    CancelTokenPtr cancel;  // cancelled by a stop or a newer request
    CancelTokenPtr closing; // cancelled when the store starts to go

    // Built once and sent again unchanged by the non-streaming retry.
    QJsonArray filePayload = {};
    QJsonArray history = {};

    std::optional<QString> promptLineId = std::nullopt; // the user's line of the request, when shown
    std::optional<QString> streamingLineId = std::nullopt;
    DeliveredFiles delivered = {};
    QString replyText = {};
    QString replyAgent = {};
    QString replyModel = {};
    bool sawFinal = false;
    bool waitingForPlan = false;
    bool planUnreadable = false;     // the request's last plan could not be read
    bool planNotShown = false;       // the service waits for answers to a plan that could not be shown
    QSet<QString> refusedPaths = {}; // reported once each
    // The build to hand over once the request has ended.
    std::optional<ChatBuildAction> followUp = std::nullopt;

    Standing standing() const
    {
        if (!guard.ownerAlive() || closing->isCancelled())
            return Standing::Gone;
        if (!guard.isCurrent())
            return Standing::Superseded;
        // A file store that went first leaves the request nothing to do.
        if (cancel->isCancelled() || files.isNull())
            return Standing::Stopped;
        return Standing::Live;
    }
    // The request is still the store's own: it may write the shared fields.
    bool ownsStore() const
    {
        const Standing now = standing();
        return now == Standing::Live || now == Standing::Stopped;
    }
};

} // namespace qel
