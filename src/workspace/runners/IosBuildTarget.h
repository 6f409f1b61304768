#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qel::LocalXcodeRunner {

// Where an iOS build goes: the Simulator (a chosen one, or the default without an id) or a
// physical iPhone or iPad.
class IosBuildTarget final
{
public:
    static IosBuildTarget simulator(std::optional<QString> deviceId = std::nullopt);
    static IosBuildTarget device(QString deviceId);

    const std::optional<QString> &deviceId() const { return m_deviceId; }
    bool isSimulator() const { return m_simulator; }
    QString logLabel() const;
    // The Simulator build never names the device: one build serves every simulator.
    QStringList flutterBuildArgs() const;

    bool operator==(const IosBuildTarget &) const = default;

private:
    IosBuildTarget(bool simulator, std::optional<QString> deviceId);

    bool m_simulator;
    std::optional<QString> m_deviceId;
};

// The target for the device the user chose; the mode takes no part in it.
IosBuildTarget resolveIosBuildTarget(const std::optional<QString> &deviceId, const QString &mode,
                                     std::optional<bool> deviceIsSimulator, const std::optional<QString> &deviceName);

// Whether an id (with its display name) names a physical iPhone or iPad rather than a simulator
// or another platform.
bool isPhysicalIosDeviceId(const QString &deviceId, const std::optional<QString> &deviceName);

} // namespace qel::LocalXcodeRunner
