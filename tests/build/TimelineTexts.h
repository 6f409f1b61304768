#pragma once

#include "workspace/build/BuildSessionStore.h"

namespace qel::test {

// The texts of the session's timeline entries of that kind, oldest first.
inline QStringList timelineTexts(const BuildSessionStore &session, const QString &kind)
{
    QStringList texts;
    for (const BuildTimelineEntry &entry : session.timeline()) {
        if (entry.kind == kind)
            texts.append(entry.text);
    }
    return texts;
}

} // namespace qel::test
