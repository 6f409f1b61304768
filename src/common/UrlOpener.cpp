/*
 * Passes the address to the desktop's own handler through QDesktopServices.
 */
#include "common/UrlOpener.h"

#include <QDesktopServices>

namespace qel {

bool DesktopUrlOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace qel
