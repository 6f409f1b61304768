#pragma once

#include "common/UrlOpener.h"
#include "widgets/AlertPresenter.h"

#include <QList>
#include <QUrl>

namespace qel::test {

// Records every alert and answers each with the button chosen beforehand.
class ScriptedAlertPresenter final : public AlertPresenter
{
public:
    QCoro::Task<int> present(Alert alert) override
    {
        shown.append(std::move(alert));
        co_return answer;
    }

    QList<Alert> shown;
    int answer = 0;
};

// Records the addresses it is asked to open instead of opening them.
class RecordingUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return browserStarts;
    }

    QList<QUrl> opened;
    // Whether a browser came up for the address.
    bool browserStarts = true;
};

// The application's alerts and links in a test process: the crash guard keeps the presenter of its
// first install for the life of the process.
inline ScriptedAlertPresenter &processAlerts()
{
    static ScriptedAlertPresenter presenter;
    return presenter;
}

inline RecordingUrlOpener &processUrls()
{
    static RecordingUrlOpener opener;
    return opener;
}

} // namespace qel::test
