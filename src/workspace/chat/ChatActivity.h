#pragma once

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>

namespace qel {

// One entry of the agents' activity feed. Its text and kind never change once made; it is
// settled once the request that was under way when it came has ended.
struct ChatActivity {
    // The kinds the feed colours its entries by.
    static constexpr QLatin1StringView statusKind{"status"};
    static constexpr QLatin1StringView thinkingKind{"thinking"};
    static constexpr QLatin1StringView fileKind{"file"};
    static constexpr QLatin1StringView planKind{"plan"};
    static constexpr QLatin1StringView buildKind{"build"};
    static constexpr QLatin1StringView fixKind{"fix"};
    static constexpr QLatin1StringView errorKind{"error"};

    QString id;
    QString text;
    QString kind;
    QDateTime at;
    // The work it told of has ended: a "thinking" entry no longer shows as in progress.
    bool settled = false;

    // A new entry made now, with a new UUID text as its id.
    static ChatActivity make(const QString &text, const QString &kind);

    friend bool operator==(const ChatActivity &, const ChatActivity &) = default;
};

} // namespace qel
