#pragma once

#include "workspace/repair/HealOutcome.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Repairs two package-layout faults of a generated Flutter project on disk, without a toolchain:
// a widget test that imports the app under another package name (or pumps a "MyApp" the app does
// not have), and nested app trees without a pubspec.yaml whose Dart files import packages that
// do not exist, which the analyzer is told to exclude. Synchronous; main thread.
namespace qel::FlutterPackageHeal {

// Top-level folders never taken for nested app trees (the standard Flutter folders, "integration_test"
// and "test_driver" among them), compared exactly.
bool isSkipFolder(const QString &name);

// The search for a folder's first Dart file gives up after this many entries.
inline constexpr int maxDartSearchEntries = 5000;

// Both repairs on the Flutter project folder. A repair is reported (note and path) only when its
// file was written; nothing is thrown or logged. A project without a readable pubspec.yaml naming
// a valid package changes nothing.
HealOutcome apply(const QString &projectRoot);

// Whether an issue's message is of the kind these repairs address.
bool shouldTry(QStringView issueMessage);

// The package name a pubspec.yaml declares on its own "name:" line; none when absent or invalid.
std::optional<QString> packageName(const QString &pubspec);
// The packages a pubspec.yaml lists under dependencies, dev_dependencies or dependency_overrides.
QSet<QString> listedPackages(const QString &pubspec);
// The first ".dart" file below a folder, hidden folders, "node_modules" and "build" left out,
// no symlink followed, at most maxDartSearchEntries entries looked at.
std::optional<QString> firstDart(const QString &folder);
// Adds an exclude entry "<folder>/**" under the analyzer section for each folder not yet
// excluded; returns the folders added.
QStringList appendExcludes(QString &analysisOptions, const QStringList &folders);

} // namespace qel::FlutterPackageHeal
