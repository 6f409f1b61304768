#pragma once

#include "workspace/files/XcodeDump.h"
#include "workspace/repair/HealOutcome.h"

#include <QString>

// Repairs, on disk and without the service, two kinds of damage in a Flutter project: Dart files
// under "lib" that hold an Xcode project instead of Dart source, and the two data services that
// reach their ApiClient through a BuildContext they do not have. Plain functions over the disk.
namespace qel::DartSourceHeal {

using qel::looksLikeXcodeDump;

// Files larger than this are passed over: no Xcode project is that large.
inline constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

// Whether an issue message carries a sign of Dart files overwritten with Xcode project text.
bool shouldTry(const QString &issueMessage);

// Rewrites every damaged file below projectRoot/"lib" and the two services that need it. A file
// counts only when its new text differs from the old and the atomic write succeeded, so a second
// pass reports nothing. Symlinks are never followed and nothing outside projectRoot is written.
// Paths in the outcome are relative to projectRoot.
HealOutcome apply(const QString &projectRoot);

// A new main entry file for the project, from the screens and services that exist under it.
QString reconstructMain(const QString &projectRoot);
// The fixed course detail screen.
QString reconstructCourseDetail();
// A screen that shows its own name; the name must be a class name (see className).
QString stubScreen(const QString &className);
// The class name for a file's stem: "home_screen" gives "HomeScreen". Only ASCII letters, digits
// and "_" are kept and the name starts with a letter, so that it compiles; a name that would
// shadow what the stub screen uses gets "Screen" appended.
QString className(const QString &fileStem);

} // namespace qel::DartSourceHeal
