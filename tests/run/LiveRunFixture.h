#pragma once

#include "workspace/run/LiveRunSession.h"
#include "workspace/run/PreviewTabRefresher.h"

#include "run/RunTestSupport.h"
#include "support/AppFakes.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

namespace qel::test {

// Records the addresses it is asked to point a browser tab at.
class RecordingTabRefresher final : public PreviewTabRefresher
{
public:
    void refresh(const QUrl &previewAddress) override { refreshed.append(previewAddress); }

    QList<QUrl> refreshed;
};

// A live run of its own, with the browser recorded and the session's own lines kept.
class LiveRunFixture : public ::testing::Test
{
protected:
    LineHandler sink()
    {
        return [this](const QString &line) { m_log.append(line); };
    }

    RecordingUrlOpener m_urls;
    RecordingTabRefresher m_tabs;
    LiveRunSession m_session{m_urls, m_tabs};
    QStringList m_log;
};

} // namespace qel::test
