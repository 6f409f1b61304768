/*
 * Gives the path of the local agents' private folder and creates it on request; both functions
 * share one name, so they agree on the folder.
 */
#include "environment/AgentsFolder.h"

#include "common/PrivateFolder.h"

using namespace Qt::StringLiterals;

namespace qel::AgentsFolder {
namespace {

const QString kName = u"qel-desktop-agents"_s;

} // namespace

QString path()
{
    return PrivateFolder::path(kName);
}

Expected<QString, QString> ensure()
{
    return PrivateFolder::ensure(kName, u"the local agents"_s);
}

} // namespace qel::AgentsFolder
