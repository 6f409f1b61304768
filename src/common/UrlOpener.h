#pragma once

#include <QUrl>

namespace qel {

// Opens addresses in the user's default browser; tests put a recording one in its place.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl &url) = 0;

protected:
    UrlOpener() = default;
    UrlOpener(const UrlOpener &) = default;
    UrlOpener &operator=(const UrlOpener &) = default;
};

class DesktopUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl &url) override;
};

} // namespace qel
