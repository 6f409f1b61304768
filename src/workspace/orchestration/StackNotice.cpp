#include "workspace/orchestration/StackNotice.h"

#include "workspace/orchestration/ChatPort.h"
#include "workspace/orchestration/ProjectFilesPort.h"
#include "workspace/orchestration/WorkspaceState.h"

using namespace Qt::StringLiterals;

namespace qel::StackNotice {

namespace {

// What on disk shows the stack.
QString evidence(FrameworkKind kind)
{
    switch (kind) {
    case FrameworkKind::Flutter:
        return u"pubspec.yaml"_s;
    case FrameworkKind::NextJs:
        return u"package.json"_s;
    case FrameworkKind::Swift:
        return u"an Xcode project"_s;
    case FrameworkKind::Android:
        return u"an android folder"_s;
    }
    return {};
}

} // namespace

std::optional<FrameworkKind> labelled(const QString &label)
{
    const QString lower = label.toLower();
    if (lower.contains("flutter"_L1))
        return FrameworkKind::Flutter;
    if (lower.contains("next"_L1) || lower.contains("react"_L1) || lower == "web"_L1)
        return FrameworkKind::NextJs;
    if (lower.contains("swift"_L1))
        return FrameworkKind::Swift;
    if (lower.contains("android"_L1))
        return FrameworkKind::Android;
    return std::nullopt;
}

void sayOnce(FrameworkKind kind, const ProjectFilesPort &files, ChatPort &chat, WorkspaceState &state)
{
    const std::optional<FrameworkKind> named = labelled(state.framework());
    if (state.stackNoticeGiven() || !named || *named == kind)
        return;
    // The disk alone: with no label, no kind is suggested for a copy that shows none.
    const QList<FrameworkKind> onDisk = files.detectAll(QString());
    if (onDisk.contains(*named) || !onDisk.contains(kind))
        return;
    state.setStackNoticeGiven(true);
    chat.pushActivity(u"Files say "_s + label(kind) + u" — the project is labelled "_s + label(*named), u"build"_s);
    chat.appendAssistantLine(u"This project is labelled "_s + label(*named) + u", but its files are a "_s + label(kind)
                             + u" app ("_s + evidence(kind) + u", no "_s + evidence(*named)
                             + u"). The files decide: Qel builds and repairs it as "_s + label(kind) + u'.');
}

} // namespace qel::StackNotice
