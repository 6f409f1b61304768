#pragma once

#include "common/ToolPaths.h"

#include <QCoro/QCoroTask>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The host report: this computer (system, architecture, name, memory) and its developer tools
// (Git, Node.js, npm, the Flutter and Dart SDKs, Xcode, CocoaPods, a Java JDK), each with
// whether it is installed, its version and where it was found. Keeps nothing between scans.
namespace qel::HostToolScanner {

struct Tool {
    QString id = {};
    QString label = {};
    bool installed = false;
    QString version = {};
    QString path = {}; // the executable, or for Xcode the developer folder
    bool compatible = false;
    QString detail = {};

    QJsonObject toJson() const;
    friend bool operator==(const Tool &, const Tool &) = default;
};

// Where the Flutter tool is, if anywhere.
using FlutterLocator = std::function<QCoro::Task<std::optional<QString>>()>;

struct ScanSetup {
    FlutterLocator locateFlutter = {};          // none: the tool look-up for "flutter"
    std::chrono::milliseconds runLimit{12'000}; // per version run
    std::chrono::milliseconds lookupLimit = ToolPaths::kLoginShellLimit;
};

// The report with its ten keys and always eight tool rows, in the order git, node, npm, flutter,
// dart, xcode, cocoapods, java. Never fails. A scan asked for while one runs shares its report.
QCoro::Task<QJsonObject> scan(ScanSetup setup = {});

// The first version number ("20.11.0" of "v20.11.0", "1.2.3" of "1.2.3.4") in the text.
std::optional<QString> firstVersion(const QString &text);

} // namespace qel::HostToolScanner
