#pragma once

#include <QString>
#include <QWidget>

class QLabel;

#include <functional>
#include <optional>

namespace qel {

// The centred placeholder of an empty area: an icon on an accent disc, a title, an
// explanation and, only when both a title and a callback are given, an action button.
class EmptyStateView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmptyStateView)

public:
    struct Content {
        QString icon; // a platform symbol name, see SymbolIcon
        QString title;
        QString message;
        std::optional<QString> actionTitle = std::nullopt;
        std::function<void()> action = {};
    };

    explicit EmptyStateView(const Content &content, QWidget *parent = nullptr);

    // For a message that follows a store, e.g. its status line.
    void setMessage(const QString &message);

private:
    QLabel *m_message = nullptr;
};

} // namespace qel
