#include "workspace/files/ProjectSnapshotMeta.h"

#include "common/JsonRead.h"

using namespace Qt::StringLiterals;

namespace qel {

std::optional<ProjectSnapshotMeta> ProjectSnapshotMeta::fromJson(const QJsonObject &object,
                                                                 const ProjectSnapshotMeta &defaults)
{
    auto id = JsonRead::text(object, "id"_L1);
    if (!id)
        return std::nullopt;
    return ProjectSnapshotMeta{std::move(*id), JsonRead::string(object, "label"_L1, defaults.label),
                               JsonRead::string(object, "createdAt"_L1, defaults.createdAt),
                               JsonRead::integer(object, "fileCount"_L1).value_or(defaults.fileCount)};
}

} // namespace qel
