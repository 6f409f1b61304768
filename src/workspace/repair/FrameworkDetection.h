#pragma once

#include "workspace/files/WorkingCopy.h"
#include "workspace/repair/FrameworkKind.h"

#include <QList>
#include <QString>

#include <optional>

// Which project trees a working copy holds. Reads the disk only (fixed places, one listing of the
// root, and the working copy's bounded search for a Flutter project); writes nothing and never
// fails. Plain functions over a WorkingCopy value, so a caller may run them on a worker thread.
namespace qel::FrameworkDetection {

// Every tree present, in allFrameworkKinds order; with none on disk, the kind the project's
// framework text suggests, or nothing for an empty text.
QList<FrameworkKind> detectAll(const WorkingCopy &copy, const QString &projectFramework = {});

// The kind a text names ("nextjs", "Flutter", "ios", "APK"); none for a text that names none.
std::optional<FrameworkKind> kindNamedBy(const QString &text);

// The one tree to act on: the files decide. A hint (the source or target of a run or repair)
// decides first when it names a kind whose tree is on disk (or while the disk shows none);
// otherwise the project's framework text picks among several trees.
FrameworkKind detect(const WorkingCopy &copy, const QString &projectFramework = {},
                     const std::optional<QString> &preferSource = std::nullopt);

} // namespace qel::FrameworkDetection
