#pragma once

#include <QUrl>

namespace qel {

// Opens addresses in the user's default browser; tests put a recording one in its place.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // True when a program that shows the address was started.
    virtual bool open(const QUrl &url) = 0;

protected:
    UrlOpener() = default;
    UrlOpener(const UrlOpener &) = default;
    UrlOpener &operator=(const UrlOpener &) = default;
};

class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override;
};

} // namespace qel
