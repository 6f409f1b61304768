#include "workspace/orchestration/StackNotice.h"

#include "workspace/orchestration/ChatPort.h"
#include "workspace/orchestration/ProjectFilesPort.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/repair/FrameworkDetection.h"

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

void sayOnce(FrameworkKind kind, const ProjectFilesPort &files, ChatPort &chat, WorkspaceState &state)
{
    // A label that names no stack ("auto") disagrees with no file.
    const std::optional<FrameworkKind> named = FrameworkDetection::kindNamedBy(state.framework());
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
