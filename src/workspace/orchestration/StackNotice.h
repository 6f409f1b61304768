#pragma once

#include "workspace/repair/FrameworkKind.h"

namespace qel {

class ChatPort;
class ProjectFilesPort;
class WorkspaceState;

// The files on disk pick the toolchain, not the project's label. When the label names a stack
// whose files the working copy lacks while its files show another, the build or repair acts on
// the files' stack and the chat says so, once per open project.
namespace StackNotice {

// Said before a build or repair of that kind begins.
void sayOnce(FrameworkKind kind, const ProjectFilesPort &files, ChatPort &chat, WorkspaceState &state);

} // namespace StackNotice

} // namespace qel
