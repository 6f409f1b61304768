#pragma once

#include <QString>

namespace qel {

// What the project's environment is asked to get ready on this computer: the install plan's target
// and the words the panel and the status line use for its tools. The project's files decide it.
struct EnvironmentTarget {
    // The plan's target as the service names it.
    QString id;
    // "Scanning <tools> tools…", "install <tools> requirements".
    QString tools;
    // The status while the plan's tools install.
    QString installing;
    // The requirements the permission asks to install, as examples.
    QString examples;
    // What the plan can install once allowed.
    QString installable;

    // A Flutter app, with the iOS toolchain it builds with; also what a project with no files yet
    // is asked for.
    static EnvironmentTarget flutterIos();
    static EnvironmentTarget nextJs();

    friend bool operator==(const EnvironmentTarget &, const EnvironmentTarget &) = default;
};

} // namespace qel
