/*
 * Turns a request into a signal that carries a channel name; listeners ask reaches() whether that
 * name means them.
 */
#include "workspace/editor/SelectAllLogs.h"

namespace qel {

SelectAllLogs::SelectAllLogs(QObject *parent) : QObject(parent) {}

void SelectAllLogs::post(const std::optional<QString> &channel)
{
    Q_EMIT posted(channel.value_or(kOutput.toString()));
}

bool SelectAllLogs::reaches(const QString &target, const QString &listener)
{
    return target == listener || target == kEveryView;
}

} // namespace qel
