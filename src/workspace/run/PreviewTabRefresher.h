#pragma once

#include <QUrl>

namespace qel {

// Points a browser tab that shows a local page at the preview address, which reloads it. The
// address is handed over as data; no script text is ever built from it.
class PreviewTabRefresher
{
public:
    virtual ~PreviewTabRefresher() = default;
    // Only ever given an http(s) address on localhost or 127.0.0.1.
    virtual void refresh(const QUrl &previewAddress) = 0;

protected:
    PreviewTabRefresher() = default;
    PreviewTabRefresher(const PreviewTabRefresher &) = default;
    PreviewTabRefresher &operator=(const PreviewTabRefresher &) = default;
};

// Browsers on this system share no way to steer an open tab from outside, so the refresh rests on
// opening the address again, which the live run does first.
class DesktopPreviewTabRefresher final : public PreviewTabRefresher
{
public:
    void refresh(const QUrl &) override {}
};

} // namespace qel
