#include "common/UrlOpener.h"

#include <QDesktopServices>

namespace qel {

void DesktopUrlOpener::open(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

} // namespace qel
