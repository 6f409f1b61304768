#pragma once

#include "common/CancelToken.h"
#include "common/RequestGuard.h"
#include "environment/EnvironmentStore.h"

#include <QPointer>

#include <utility>

namespace qel {

namespace EnvironmentRun {

// After a co_await: the store is gone or the operation was cancelled, and it must touch nothing.
inline bool ended(const RequestGuard &guard, const CancelTokenPtr &cancel)
{
    return !guard.ownerAlive() || cancel->isCancelled();
}

} // namespace EnvironmentRun

// Lowers a flag an operation raised on every way out, unless the store is gone or was closed
// meanwhile (close() lowers the flags itself, and a later operation may own them by then).
class EnvironmentStore::FlagHold final
{
    Q_DISABLE_COPY_MOVE(FlagHold)

public:
    using Setter = void (EnvironmentStore::*)(bool);

    FlagHold(EnvironmentStore *store, Setter set, CancelTokenPtr session)
        : m_store(store), m_set(set), m_session(std::move(session))
    {
        (store->*set)(true);
    }
    ~FlagHold() { lower(); }

    void lower()
    {
        if (!std::exchange(m_lowered, true) && m_store && !m_session->isCancelled())
            (m_store->*m_set)(false);
    }

private:
    QPointer<EnvironmentStore> m_store;
    Setter m_set;
    CancelTokenPtr m_session;
    bool m_lowered = false;
};

} // namespace qel
