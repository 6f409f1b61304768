#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace qel {

// Lets a "Select All" button reach a log view it does not own: posting names a channel, and every
// log view listening on that channel (or every one, for "*") selects all of its text. One per
// open project. Main thread only.
class SelectAllLogs final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectAllLogs)

public:
    static constexpr QStringView kOutput = u"output";
    static constexpr QStringView kTerminal = u"terminal";
    static constexpr QStringView kEveryView = u"*";

    explicit SelectAllLogs(QObject *parent = nullptr);

    // No channel means "output".
    void post(const std::optional<QString> &channel = std::nullopt);

    // Whether a view listening on listener answers a post to target.
    static bool reaches(const QString &target, const QString &listener);

Q_SIGNALS:
    void posted(const QString &channel);
};

} // namespace qel
