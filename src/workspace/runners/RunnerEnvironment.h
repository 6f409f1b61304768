#pragma once

#include <QProcessEnvironment>

// The environments the runners give their tools: this program's own, with PATH widened and a
// few variables set.
namespace qel::RunnerEnvironment {

// PATH: ~/development/flutter/bin, ~/flutter/bin, /opt/homebrew/bin, /usr/local/bin, then the
// inherited PATH; HOME; CI=true.
QProcessEnvironment flutter();

// The PATH and HOME of flutter(); FLUTTER_SUPPRESS_ANALYTICS=true instead of CI, for a
// `flutter run` that stays attached.
QProcessEnvironment flutterRun();

// PATH: /opt/homebrew/bin, /usr/local/bin, then the inherited PATH; npm runs the install
// scripts of dependencies in the foreground, so their output arrives as it is written.
QProcessEnvironment node();

// PATH as for flutter() with /usr/bin before the inherited PATH; HOME; LANG=en_US.UTF-8; CI=true.
QProcessEnvironment xcode();

} // namespace qel::RunnerEnvironment
