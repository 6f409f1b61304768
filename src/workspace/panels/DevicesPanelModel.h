#pragma once

#include "devices/FlutterDeviceItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace qel {

// What the device panel shows of the device store: the online header, the Rescan button, the
// status line (full panel only) and the device rows or the text that stands in for them. A web
// project runs on no device: the device scan (Flutter's) shows neither its rows nor its words.
struct DevicesPanelModel {
    struct Input {
        bool online = false;
        std::optional<QString> hostName = std::nullopt;
        bool connecting = false;
        QString status = {};
        QList<FlutterDeviceItem> devices = {};
        std::optional<QString> lastScanError = std::nullopt;
        QString selectedId = {};
        bool compact = false;
        // The project's files are a web project (Next.js without Flutter).
        bool webProject = false;
    };

    struct Row {
        QString id;
        QString name;
        QString icon;
        bool selected = false;
        friend bool operator==(const Row &, const Row &) = default;
    };

    bool online = false;
    QString onlineText;
    QString hostText; // empty: not shown
    QString rescanTitle;
    bool rescanEnabled = true;
    bool showStatus = false;
    QString status;
    // Shown instead of the rows while there are no devices.
    QString emptyText;
    QList<Row> rows;

    static DevicesPanelModel make(const Input &input);
    // "rectangle.dashed" for an emulator, "laptopcomputer" for a desktop target, else "iphone".
    static QString deviceIcon(const FlutterDeviceItem &device);

    static const QString kNoDevices;
    static const QString kWebProject;
};

} // namespace qel
