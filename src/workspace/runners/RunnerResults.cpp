/*
 * Settles whether a run is for iOS from the first source that can answer: the mode, then the
 * listed device, then the bare id. A listed device that matches no word is final; its id is not
 * tried again.
 */
#include "workspace/runners/RunnerResults.h"

#include <algorithm>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

bool containsAny(const QString &text, std::initializer_list<QStringView> words)
{
    return std::any_of(words.begin(), words.end(), [&text](QStringView word) { return text.contains(word); });
}

} // namespace

bool isIosTarget(const QString &mode, const std::optional<QString> &deviceId, const QList<KnownDevice> &devices)
{
    const QString lowerMode = mode.toLower();
    if (lowerMode == u"ios"_s || lowerMode == u"ipa"_s)
        return true;
    if (!deviceId || deviceId->isEmpty())
        return false;
    const auto device = std::find_if(devices.cbegin(), devices.cend(),
                                     [&deviceId](const KnownDevice &known) { return known.id == *deviceId; });
    if (device != devices.cend()) {
        // Lowercased because the words are matched case-sensitively: platform "iOS", category
        // "mobile" and id "X1" give "ios mobile x1", which contains "ios".
        const QString described = (device->platform + u' ' + device->category + u' ' + device->id).toLower();
        return containsAny(described, {u"ios", u"iphone", u"ipad", u"apple"});
    }
    // "apple" counts only for a listed device.
    return containsAny(deviceId->toLower(), {u"iphone", u"ipad", u"ios"});
}

} // namespace qel::LocalXcodeRunner
