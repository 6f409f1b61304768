#include "workspace/files/FileNode.h"

#include "workspace/files/ProjectPath.h"

#include <QCollator>
#include <QHash>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// The builder's working node; children are keyed by their name in canonical form, so names
// that differ only in Unicode normalisation meet in one node.
struct Node {
    QString name;
    QString path;
    bool isFolder = false;
    std::vector<std::unique_ptr<Node>> children;
    QHash<QString, Node *> childByName;

    Node *child(const QString &component) const
    {
        return childByName.value(component.normalized(QString::NormalizationForm_C), nullptr);
    }

    Node *addChild(const QString &component, const QString &childPath, bool folder)
    {
        children.push_back(std::make_unique<Node>(Node{component, childPath, folder, {}, {}}));
        Node *added = children.back().get();
        childByName.insert(component.normalized(QString::NormalizationForm_C), added);
        return added;
    }

    FileNode toFileNode(const QCollator &collator) const
    {
        // The children are ordered as pointers and converted once in place: a folder of thousands
        // of files would otherwise move whole nodes at every step of the sort.
        std::vector<const Node *> ordered;
        ordered.reserve(children.size());
        for (const auto &child : children)
            ordered.push_back(child.get());
        std::stable_sort(ordered.begin(), ordered.end(), [&collator](const Node *a, const Node *b) {
            if (a->isFolder != b->isFolder)
                return a->isFolder;
            return collator.compare(a->name, b->name) < 0;
        });
        FileNode node{path.isEmpty() ? u"__root__"_s : path, name, path, isFolder, {}};
        node.children.reserve(qsizetype(ordered.size()));
        for (const Node *child : ordered)
            node.children.append(child->toFileNode(collator));
        return node;
    }
};

void addPath(Node &root, const QString &path)
{
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    // The nodes are converted recursively: a path deeper than any the store accepts is left out.
    if (components.size() > ProjectPath::maxSegments)
        return;
    Node *current = &root;
    QString runningPath;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString &component = components.at(i);
        runningPath = runningPath.isEmpty() ? component : runningPath + u'/' + component;
        Node *existing = current->child(component);
        if (i == components.size() - 1) {
            if (!existing)
                current->addChild(component, runningPath, false);
            return;
        }
        if (existing && !existing->isFolder)
            return;
        current = existing ? existing : current->addChild(component, runningPath, true);
    }
}

} // namespace

bool operator==(const FileNode &a, const FileNode &b)
{
    return a.id == b.id && a.name == b.name && a.path == b.path && a.isFolder == b.isFolder
           && std::equal(a.children.begin(), a.children.end(), b.children.begin(), b.children.end());
}

size_t qHash(const FileNode &node, size_t seed) noexcept
{
    seed = qHashMulti(seed, node.id, node.name, node.path, node.isFolder);
    for (const FileNode &child : node.children)
        seed = qHash(child, seed);
    return seed;
}

QList<FileNode> buildFileTree(const QStringList &paths)
{
    Node root;
    root.isFolder = true;
    for (const QString &path : paths)
        addPath(root, path);

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return root.toFileNode(collator).children;
}

} // namespace qel
