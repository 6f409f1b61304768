#include "workspace/runners/LocalNextRunner.h"

#include "common/FileIO.h"
#include "workspace/runners/LocalNextRunnerInternal.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace Qt::StringLiterals;

namespace qel::LocalNextRunner {

using Internal::kMaxPackageJsonBytes;

namespace {

QSet<QString> packageNames(const QJsonObject &package)
{
    QSet<QString> names;
    for (const QLatin1StringView member : {"dependencies"_L1, "devDependencies"_L1}) {
        const QStringList keys = package.value(member).toObject().keys();
        names.unite(QSet<QString>(keys.cbegin(), keys.cend()));
    }
    return names;
}

// The scripts object and the notes of what changed in it.
struct ScriptEdit {
    QJsonObject scripts;
    QStringList notes;

    bool has(const QString &name) const { return !scripts.value(name).toString().isEmpty(); }
    void set(const QString &name, const QString &command) { scripts.insert(name, command); }
};

// The first framework of the package set that matches chooses the scripts.
void applyFrameworkRule(ScriptEdit &edit, const QSet<QString> &packages, bool force)
{
    const bool hasDev = edit.has(u"dev"_s);
    const bool hasBuild = edit.has(u"build"_s);
    if (packages.contains(u"next"_s)) {
        if (!hasDev || force) {
            edit.set(u"dev"_s, u"next dev"_s);
            edit.notes.append(u"dev=next dev"_s);
        }
        if (!hasBuild || force) {
            edit.set(u"build"_s, u"next build"_s);
            edit.notes.append(u"build=next build"_s);
        }
        if (!edit.scripts.contains(u"start"_s)) {
            edit.set(u"start"_s, u"next start"_s);
            edit.notes.append(u"start=next start"_s);
        }
    } else if (packages.contains(u"vite"_s)) {
        if (!hasDev) {
            edit.set(u"dev"_s, u"vite"_s);
            edit.notes.append(u"dev=vite"_s);
        }
        if (!hasBuild) {
            edit.set(u"build"_s, u"vite build"_s);
            edit.notes.append(u"build=vite build"_s);
        }
    } else if (packages.contains(u"react-scripts"_s)) {
        if (!hasDev) {
            edit.set(u"dev"_s, u"react-scripts start"_s);
            edit.set(u"start"_s, u"react-scripts start"_s);
            edit.notes.append(u"dev=react-scripts start"_s);
        }
        if (!hasBuild) {
            edit.set(u"build"_s, u"react-scripts build"_s);
            edit.notes.append(u"build=react-scripts build"_s);
        }
    } else if (!hasDev) {
        // Only a next the project installed runs: npm may not fetch one from the registry.
        edit.set(u"dev"_s, u"npm exec --no -- next dev"_s);
        if (!edit.scripts.value(u"build"_s).isString())
            edit.set(u"build"_s, u"npm exec --no -- next build"_s);
        edit.notes.append(u"dev=npm exec next dev (fallback)"_s);
    }
}

} // namespace

std::optional<QString> healPackageScriptsIfNeeded(const QString &appRoot, const LineHandler &onLine, bool force)
{
    const QString path = QDir(appRoot).filePath(u"package.json"_s);
    // Writing through a link would change a file that may lie outside the working copy.
    if (QFileInfo(path).isSymLink())
        return std::nullopt;
    const Expected<QByteArray, QString> bytes = FileIO::readWhole(path, kMaxPackageJsonBytes);
    if (!bytes)
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;

    QJsonObject package = document.object();
    ScriptEdit edit{.scripts = package.value(u"scripts"_s).toObject(), .notes = {}};
    if (edit.has(u"dev"_s) && edit.has(u"build"_s) && !force)
        return std::nullopt;
    applyFrameworkRule(edit, packageNames(package), force);
    if (edit.notes.isEmpty())
        return std::nullopt;

    package.insert(u"scripts"_s, edit.scripts);
    QJsonObject devDependencies = package.value(u"devDependencies"_s).toObject();
    if (package.value(u"devDependencies"_s).isObject() && devDependencies.contains(u"@types/next"_s)) {
        devDependencies.remove(u"@types/next"_s);
        package.insert(u"devDependencies"_s, devDependencies);
        edit.notes.append(u"removed @types/next stub"_s);
    }

    // QJsonObject keeps its keys sorted, so every level is written in ascending key order.
    const Expected<Done, QString> written =
        FileIO::writeAtomically(path, QJsonDocument(package).toJson(QJsonDocument::Indented));
    if (!written) {
        sendLine(onLine, u"[qel] Failed to write package.json: "_s + written.error());
        return std::nullopt;
    }
    sendLine(onLine, u"[qel] Wrote healed package.json scripts"_s);
    return edit.notes.join(u", "_s);
}

} // namespace qel::LocalNextRunner
