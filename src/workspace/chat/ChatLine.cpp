/*
 * Fills a transcript line by position, so the arguments must follow the order of ChatLine's
 * fields.
 */
#include "workspace/chat/ChatLine.h"

#include "common/Uuid.h"

namespace qel {

ChatLine ChatLine::make(const QString &role, const QString &text, const QString &agent, const QString &model,
                        int filesChanged, bool isStreaming)
{
    return ChatLine{newUuidText(), role, text, agent, model, filesChanged, isStreaming};
}

} // namespace qel
