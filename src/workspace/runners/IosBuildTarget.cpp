/*
 * Decides whether an iOS build goes to the Simulator or to a physical device, from what is known
 * of the chosen device. resolveIosBuildTarget weighs the caller's flag, the name and the id,
 * asking isPhysicalIosDeviceId about the last two, and builds the target through one of the two
 * factories. The target then supplies its log label and its Flutter build arguments.
 */
#include "workspace/runners/IosBuildTarget.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

bool mentionsAny(const QString &lowered, std::initializer_list<QLatin1StringView> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&lowered](QLatin1StringView word) { return lowered.contains(word); });
}

} // namespace

IosBuildTarget::IosBuildTarget(bool simulator, std::optional<QString> deviceId)
    : m_simulator(simulator), m_deviceId(std::move(deviceId))
{
}

IosBuildTarget IosBuildTarget::simulator(std::optional<QString> deviceId)
{
    return IosBuildTarget(true, std::move(deviceId));
}

IosBuildTarget IosBuildTarget::device(QString deviceId)
{
    return IosBuildTarget(false, std::move(deviceId));
}

QString IosBuildTarget::logLabel() const
{
    if (!m_simulator)
        return u"Physical iOS device · "_s + m_deviceId.value_or(QString());
    return m_deviceId ? u"iOS Simulator · "_s + *m_deviceId : u"iOS Simulator (default)"_s;
}

QStringList IosBuildTarget::flutterBuildArgs() const
{
    if (m_simulator)
        return {u"build"_s, u"ios"_s, u"--simulator"_s, u"--debug"_s, u"--no-codesign"_s};
    return {u"build"_s, u"ios"_s, u"--debug"_s};
}

IosBuildTarget resolveIosBuildTarget(const std::optional<QString> &deviceId, const QString &mode,
                                     std::optional<bool> deviceIsSimulator, const std::optional<QString> &deviceName)
{
    Q_UNUSED(mode)
    if (!deviceId || deviceId->isEmpty())
        return IosBuildTarget::simulator();
    const QString id = deviceId->toLower();
    const QString name = deviceName.value_or(QString()).toLower();
    // An empty optional equals neither true nor false, so an unknown flag passes both comparisons
    // by and the name and id decide. The word "simulator" in either one wins even over a flag of
    // false.
    if (deviceIsSimulator == true || name.contains("simulator"_L1) || id.contains("simulator"_L1))
        return IosBuildTarget::simulator(deviceId);
    if (deviceIsSimulator == false || isPhysicalIosDeviceId(*deviceId, deviceName)
        || mentionsAny(name, {"iphone"_L1, "ipad"_L1}))
        return IosBuildTarget::device(*deviceId);
    // Nothing marked the device as physical, so the build takes the Simulator form, which needs no
    // code signing, and keeps the id.
    return IosBuildTarget::simulator(deviceId);
}

bool isPhysicalIosDeviceId(const QString &deviceId, const std::optional<QString> &deviceName)
{
    const QString id = deviceId.toLower();
    const QString name = deviceName.value_or(QString()).toLower();
    if (id.contains("simulator"_L1) || name.contains("simulator"_L1))
        return false;
    // Tested before the name, so a desktop or browser id is refused even when its display name
    // mentions an iPad.
    if (mentionsAny(id, {"macos"_L1, "chrome"_L1, "linux"_L1, "windows"_L1}))
        return false;
    if (mentionsAny(name, {"iphone"_L1, "ipad"_L1}) || mentionsAny(id, {"iphone"_L1, "ipad"_L1}))
        return true;
    // Eight hex digits, a hyphen and sixteen more make 25 characters, the shortest length that
    // matches; a 40-digit id matches too.
    static const QRegularExpression hardwareId(u"^[0-9A-Fa-f-]{25,}$"_s);
    return hardwareId.match(deviceId).hasMatch();
}

} // namespace qel::LocalXcodeRunner
