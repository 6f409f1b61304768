/*
 * Takes the text from QUuid, which writes lower-case digits, hence toUpper.
 */
#include "common/Uuid.h"

#include <QUuid>

namespace qel {

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace qel
