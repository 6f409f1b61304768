/*
 * Makes unsettled feed entries, stamped in UTC and with a fresh id.
 */
#include "workspace/chat/ChatActivity.h"

#include "common/Uuid.h"

namespace qel {

ChatActivity ChatActivity::make(const QString &text, const QString &kind)
{
    return ChatActivity{newUuidText(), text, kind, QDateTime::currentDateTimeUtc()};
}

} // namespace qel
