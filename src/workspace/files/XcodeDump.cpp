/*
 * Recognises Xcode project text by any one of four signs: a leading marker comment, either of two
 * string pairs, or a product name setting.
 */
#include "workspace/files/XcodeDump.h"

using namespace Qt::StringLiterals;

namespace qel {

bool looksLikeXcodeDump(const QString &text)
{
    if (text.trimmed().startsWith("// !$*UTF8*$!"_L1))
        return true;
    if (text.contains("archiveVersion = 1"_L1) && text.contains("PBXBuildFile"_L1))
        return true;
    if (text.contains("isa = PBX"_L1) && text.contains("$(inherited)"_L1))
        return true;
    return text.contains(R"x(PRODUCT_NAME = "$(TARGET_NAME)")x"_L1);
}

} // namespace qel
