#pragma once

#include <QLatin1StringView>
#include <QString>

namespace qel {

// One row of the chat transcript. Its id and role never change once made; the text grows while an
// answer streams.
struct ChatLine {
    // The roles the client gives its own lines; "system" and others come only from the history.
    static constexpr QLatin1StringView userRole{"user"};
    static constexpr QLatin1StringView assistantRole{"assistant"};
    static constexpr QLatin1StringView activityRole{"activity"};
    static constexpr QLatin1StringView systemRole{"system"};

    QString id;
    QString role;
    QString text;
    QString agent = {};
    QString model = {};
    int filesChanged = 0;
    bool isStreaming = false;

    // The one way the client makes a line: its id is a new UUID text.
    static ChatLine make(const QString &role, const QString &text, const QString &agent = {}, const QString &model = {},
                         int filesChanged = 0, bool isStreaming = false);

    friend bool operator==(const ChatLine &, const ChatLine &) = default;
};

} // namespace qel
