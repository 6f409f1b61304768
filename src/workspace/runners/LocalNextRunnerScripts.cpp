#include "workspace/runners/LocalNextRunner.h"

#include "common/JsonTextEdit.h"
#include "workspace/runners/LocalNextRunnerInternal.h"
#include "workspace/runners/ProjectFolder.h"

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

// The scripts object, the scripts that changed in it and the notes of what changed.
struct ScriptEdit {
    QJsonObject scripts;
    QStringList changed;
    QStringList notes;

    bool has(const QString &name) const { return !scripts.value(name).toString().isEmpty(); }
    // A script already running the command is left as it is, and noted nowhere.
    void set(const QString &name, const QString &command, const QString &note = {})
    {
        if (scripts.value(name) == QJsonValue(command))
            return;
        scripts.insert(name, command);
        changed.append(name);
        if (!note.isEmpty())
            notes.append(note);
    }
};

// The first framework of the package set that matches chooses the scripts.
void applyFrameworkRule(ScriptEdit &edit, const QSet<QString> &packages, bool force)
{
    const bool hasDev = edit.has(u"dev"_s);
    const bool hasBuild = edit.has(u"build"_s);
    if (packages.contains(u"next"_s)) {
        if (!hasDev || force)
            edit.set(u"dev"_s, u"next dev"_s, u"dev=next dev"_s);
        if (!hasBuild || force)
            edit.set(u"build"_s, u"next build"_s, u"build=next build"_s);
        // Only beside a change the file must have: scripts that are right are not rewritten for it.
        if (!edit.changed.isEmpty() && !edit.scripts.contains(u"start"_s))
            edit.set(u"start"_s, u"next start"_s, u"start=next start"_s);
    } else if (packages.contains(u"vite"_s)) {
        if (!hasDev)
            edit.set(u"dev"_s, u"vite"_s, u"dev=vite"_s);
        if (!hasBuild)
            edit.set(u"build"_s, u"vite build"_s, u"build=vite build"_s);
    } else if (packages.contains(u"react-scripts"_s)) {
        if (!hasDev) {
            edit.set(u"dev"_s, u"react-scripts start"_s, u"dev=react-scripts start"_s);
            edit.set(u"start"_s, u"react-scripts start"_s);
        }
        if (!hasBuild)
            edit.set(u"build"_s, u"react-scripts build"_s, u"build=react-scripts build"_s);
    } else if (!hasDev) {
        // Only a next the project installed runs: npm may not fetch one from the registry.
        edit.set(u"dev"_s, u"npm exec --no -- next dev"_s, u"dev=npm exec next dev (fallback)"_s);
        if (!edit.scripts.value(u"build"_s).isString())
            edit.set(u"build"_s, u"npm exec --no -- next build"_s);
    }
}

// The file with the changes made in its own text, so that its key order and indentation stay; the
// whole object written anew only when the text cannot be edited so (QJsonObject sorts its keys).
QByteArray editedPackage(const QByteArray &original, const QJsonObject &package, const ScriptEdit &edit,
                         bool removesTypesStub)
{
    QList<JsonTextEdit::Edit> edits;
    for (const QString &name : edit.changed)
        edits.append({{u"scripts"_s, name}, edit.scripts.value(name)});
    if (removesTypesStub)
        edits.append({{u"devDependencies"_s, u"@types/next"_s}, std::nullopt});
    const std::optional<QByteArray> edited = JsonTextEdit::apply(original, edits);
    if (edited && QJsonDocument::fromJson(*edited).object() == package)
        return *edited;
    return QJsonDocument(package).toJson(QJsonDocument::Indented);
}

} // namespace

std::optional<QString> healPackageScriptsIfNeeded(const QString &appRoot, const LineHandler &onLine, bool force)
{
    const ProjectFolder project(appRoot);
    const QString path = u"package.json"_s;
    // Writing through a link would change a file that may lie outside the working copy.
    if (QFileInfo(project.absolute(path)).isSymLink())
        return std::nullopt;
    const std::optional<QString> read = project.readText(path, kMaxPackageJsonBytes);
    if (!read)
        return std::nullopt;
    const QByteArray bytes = read->toUtf8();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;

    QJsonObject package = document.object();
    ScriptEdit edit{.scripts = package.value(u"scripts"_s).toObject(), .changed = {}, .notes = {}};
    if (edit.has(u"dev"_s) && edit.has(u"build"_s) && !force)
        return std::nullopt;
    applyFrameworkRule(edit, packageNames(package), force);
    // The file is written only when its content must change.
    if (edit.changed.isEmpty())
        return std::nullopt;

    package.insert(u"scripts"_s, edit.scripts);
    QJsonObject devDependencies = package.value(u"devDependencies"_s).toObject();
    const bool removesTypesStub =
        package.value(u"devDependencies"_s).isObject() && devDependencies.contains(u"@types/next"_s);
    if (removesTypesStub) {
        devDependencies.remove(u"@types/next"_s);
        package.insert(u"devDependencies"_s, devDependencies);
        edit.notes.append(u"removed @types/next stub"_s);
    }

    // Only over the text read here, which is kept: a script the rule rewrites may be the user's own.
    const Expected<QString, QString> kept = project.replace(
        path, read, editedPackage(bytes, package, edit, removesTypesStub), ProjectFolder::EarlierText::Kept);
    if (!kept) {
        sendLine(onLine, u"[qel] Failed to write package.json: "_s + kept.error());
        return std::nullopt;
    }
    sendLine(onLine, u"[qel] Wrote healed package.json scripts"_s);
    if (!kept->isEmpty())
        sendLine(onLine, u"[qel] Kept the earlier package.json in "_s + *kept);
    return edit.notes.join(u", "_s);
}

} // namespace qel::LocalNextRunner
