#include "workspace/files/WorkingCopyWalk.h"

#include <QDir>

#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr std::array kPreservedPrefixes{
    ".dart_tool/"_L1,      "build/"_L1,           "node_modules/"_L1,      ".next/"_L1, "ios/pods/"_L1,
    "ios/podfile.lock"_L1, "android/.gradle/"_L1, "android/app/build/"_L1, ".git/"_L1};

constexpr std::array kPreservedFolderNames{"node_modules"_L1, "pods"_L1, ".dart_tool"_L1, ".next"_L1};

} // namespace

PreservedTrees::PreservedTrees(std::optional<QString> flutterRoot, std::optional<QString> nodeRoot)
{
    for (const auto &root : {flutterRoot, nodeRoot}) {
        if (root && !root->isEmpty())
            m_buildFolders.append(root->toLower() + "/build/"_L1);
    }
}

bool PreservedTrees::contains(const QString &relativePath) const
{
    // A folder's own path is tested with its slash, so "ios/Pods" meets "ios/pods/".
    const QString lower = relativePath.toLower() + u'/';
    const auto startsWith = [&lower](QLatin1StringView prefix) { return lower.startsWith(prefix); };
    if (std::any_of(kPreservedPrefixes.begin(), kPreservedPrefixes.end(), startsWith))
        return true;
    for (const QString &folder : m_buildFolders) {
        if (lower.startsWith(folder))
            return true;
    }
    const QStringList segments = relativePath.toLower().split(u'/');
    return std::any_of(segments.begin(), segments.end(), [](const QString &segment) {
        return std::find(kPreservedFolderNames.begin(), kPreservedFolderNames.end(), segment)
               != kPreservedFolderNames.end();
    });
}

bool walkWorkingCopy(const QString &root, const std::function<WalkStep(const WalkEntry &)> &visit)
{
    const QFileInfo rootInfo(root);
    if (!rootInfo.isDir() || !rootInfo.isReadable())
        return false;

    const QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    struct Pending {
        QFileInfo info;
        QString relativePath;
    };
    std::vector<Pending> stack;
    const auto pushChildren = [&stack, filters](const QString &folder, const QString &relativeFolder) {
        const QFileInfoList children = QDir(folder).entryInfoList(filters, QDir::Name);
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            // QDir leaves out hidden entries already; the test also covers "." names it lists.
            if (it->fileName().startsWith(u'.'))
                continue;
            stack.push_back({*it, relativeFolder.isEmpty() ? it->fileName() : relativeFolder + u'/' + it->fileName()});
        }
    };

    pushChildren(root, QString());
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        const WalkStep step = visit(WalkEntry{next.info, next.relativePath});
        if (step == WalkStep::Stop)
            break;
        if (step == WalkStep::Continue && !next.info.isSymLink() && next.info.isDir())
            pushChildren(next.info.filePath(), next.relativePath);
    }
    return true;
}

} // namespace qel
