#include "workspace/runners/NodeModulesRecord.h"

#include "common/FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel::NodeModulesRecord {
namespace {

// A lockfile of a large app is a few MiB; a bigger file is read as none.
constexpr qint64 kMaxRecordBytes = 64 * 1024 * 1024;
const QString kUnfinished = u"node_modules/.qel-install-unfinished"_s;
const QString kNpmRecord = u"node_modules/.package-lock.json"_s;

// A pipe or a device is read as no file: it would block the window, or never end.
QJsonObject jsonObjectAt(const QString &path)
{
    Expected<QByteArray, QString> bytes = FileIO::readRegularFile(path, kMaxRecordBytes);
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

// One package's name ("next", "@next/env"): none of it leads out of its folder in node_modules.
bool isPackageName(QStringView name)
{
    const QList<QStringView> parts = name.split(u'/');
    if (parts.size() > 2 || (parts.size() == 2 && !parts.first().startsWith(u'@')))
        return false;
    return std::all_of(parts.cbegin(), parts.cend(), [](QStringView part) {
        return !part.isEmpty() && part != u"." && part != u".." && !part.contains(u'\\') && !part.contains(QChar());
    });
}

// "node_modules/<name>", also nested ("node_modules/next/node_modules/postcss"), with every name
// a package's: the path stays inside node_modules.
bool isPackageKey(const QString &key)
{
    static const QString top = u"node_modules/"_s;
    if (!key.startsWith(top))
        return false;
    const QStringList names = key.mid(top.size()).split(u"/node_modules/"_s);
    return std::all_of(names.cbegin(), names.cend(), [](const QString &name) { return isPackageName(name); });
}

bool isLink(const QJsonObject &entry)
{
    return entry.value(u"link"_s).toBool();
}

// npm records a linked package ("file:../lib") by where it leads, without a version: it is in
// place while node_modules' entry for it leads there (also to a folder that is gone, which no
// install brings back).
bool linkStands(const QString &appRoot, const QString &key, const QJsonObject &entry)
{
    const QString target = entry.value(u"resolved"_s).toString();
    if (target.isEmpty())
        return false;
    const QDir root(appRoot);
    const QFileInfo installed(root.filePath(key));
    const QFileInfo wanted(root.filePath(target));
    if (installed.isSymLink()
        && QDir::cleanPath(installed.symLinkTarget()) == QDir::cleanPath(wanted.absoluteFilePath()))
        return true;
    const QString reached = installed.canonicalFilePath();
    return !reached.isEmpty() && reached == wanted.canonicalFilePath();
}

// "packages" of a lockfile (npm 7 on): "node_modules/<name>" → its entry.
QJsonObject packagesOf(const QString &path)
{
    return jsonObjectAt(path).value(u"packages"_s).toObject();
}

using Version = std::array<int, 3>;

// "14.2.35", "v1.0.0", "1.2.3-canary.4" (the prerelease is left out); partial ones ("14", "14.2",
// "14.x") give what they hold and the number of parts given.
std::optional<std::pair<Version, int>> versionIn(QStringView text)
{
    static const QRegularExpression pattern(uR"(^[=v]*(\d+)(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:[-+].*)?$)"_s);
    const QRegularExpressionMatch match = pattern.match(text.trimmed().toString());
    if (!match.hasMatch())
        return std::nullopt;
    Version version{0, 0, 0};
    int given = 0;
    for (int part = 0; part < 3; ++part) {
        bool number = false;
        const int value = match.capturedView(part + 1).toInt(&number);
        if (!number)
            break;
        version[size_t(part)] = value;
        given = part + 1;
    }
    return std::pair{version, given};
}

// Whether an installed version meets a declared range, for the forms package.json files hold
// most ("14.2.35", "^14.2.5", "~1.2.0", ">=1.0.0", "14", "14.x", "*", "latest"). A form not read
// here (a git address, a tag, a range of several parts) is taken as met: what decides is then the
// lockfile.
bool meets(const QString &range, const QString &installed)
{
    const QString spec = range.trimmed();
    const std::optional<std::pair<Version, int>> have = versionIn(installed);
    if (!have || spec.isEmpty() || spec == "*"_L1 || spec.contains(u' ') || spec.contains(u'|'))
        return true;
    const QChar op = spec.front();
    const qsizetype skip = spec.startsWith(u">=") ? 2 : (op == u'^' || op == u'~') ? 1 : 0;
    const std::optional<std::pair<Version, int>> want = versionIn(QStringView(spec).mid(skip));
    if (!want)
        return true;
    const auto [wanted, given] = *want;
    const Version &version = have->first;
    if (skip == 2)
        return version >= wanted;
    if (op == u'^') {
        // The leftmost non-zero part stays.
        const int fixed = wanted[0] != 0 ? 1 : wanted[1] != 0 ? 2 : 3;
        for (int part = 0; part < std::min(fixed, given); ++part) {
            if (version[size_t(part)] != wanted[size_t(part)])
                return false;
        }
        return version >= wanted;
    }
    if (op == u'~') {
        for (int part = 0; part < std::min(2, given); ++part) {
            if (version[size_t(part)] != wanted[size_t(part)])
                return false;
        }
        return version >= wanted;
    }
    // An exact or partial version: the parts given are the installed one's.
    for (int part = 0; part < given; ++part) {
        if (version[size_t(part)] != wanted[size_t(part)])
            return false;
    }
    return true;
}

// The version node_modules holds of a package: npm's record, else the package's own file.
QString installedVersion(const QString &appRoot, const QJsonObject &record, const QString &key)
{
    if (!record.isEmpty())
        return record.value(key).toObject().value(u"version"_s).toString();
    return jsonObjectAt(QDir(appRoot).filePath(key + u"/package.json"_s)).value(u"version"_s).toString();
}

QString differs(const QString &name, const QString &declared, const QString &installed)
{
    return u"%1 %2 is declared, node_modules holds %3"_s.arg(name, declared,
                                                             installed.isEmpty() ? u"none"_s : installed);
}

QString linkDiffers(const QString &name, const QJsonObject &entry)
{
    return u"%1 is linked to %2, node_modules does not lead there"_s.arg(name, entry.value(u"resolved"_s).toString());
}

// A lockfile entry a complete install may leave out: a package for another platform, or an
// optional peer.
bool mayBeAbsent(const QJsonObject &entry)
{
    return entry.value(u"optional"_s).toBool() || entry.value(u"devOptional"_s).toBool()
           || entry.value(u"peer"_s).toBool() || entry.value(u"version"_s).toString().isEmpty();
}

std::optional<QString> lockfileDiffers(const QString &appRoot, const QJsonObject &record)
{
    const QJsonObject locked = packagesOf(QDir(appRoot).filePath(u"package-lock.json"_s));
    for (auto entry = locked.constBegin(); entry != locked.constEnd(); ++entry) {
        // A name that leads out of node_modules is no package of it: nothing there is read.
        if (!isPackageKey(entry.key()))
            continue;
        const QJsonObject wanted = entry.value().toObject();
        if (isLink(wanted)) {
            if (!linkStands(appRoot, entry.key(), wanted))
                return linkDiffers(entry.key().section(u"node_modules/"_s, -1), wanted);
            continue;
        }
        const QString version = installedVersion(appRoot, record, entry.key());
        if (mayBeAbsent(wanted) && version.isEmpty())
            continue;
        if (version != wanted.value(u"version"_s).toString()) {
            const QString name = entry.key().section(u"node_modules/"_s, -1);
            return differs(name, wanted.value(u"version"_s).toString(), version);
        }
    }
    return std::nullopt;
}

std::optional<QString> manifestDiffers(const QString &appRoot, const QJsonObject &record)
{
    const QJsonObject manifest = jsonObjectAt(QDir(appRoot).filePath(u"package.json"_s));
    for (const QString &kind : {u"dependencies"_s, u"devDependencies"_s}) {
        const QJsonObject declared = manifest.value(kind).toObject();
        for (auto entry = declared.constBegin(); entry != declared.constEnd(); ++entry) {
            const QString key = u"node_modules/"_s + entry.key();
            if (!isPackageName(entry.key()))
                continue;
            const QJsonObject installed = record.value(key).toObject();
            if (isLink(installed)) {
                if (!linkStands(appRoot, key, installed))
                    return linkDiffers(entry.key(), installed);
                continue;
            }
            const QString range = entry.value().toString();
            const QString version = installedVersion(appRoot, record, key);
            if (version.isEmpty() || !meets(range, version))
                return differs(entry.key(), range, version);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> installNeeded(const QString &appRoot)
{
    const QDir root(appRoot);
    const QFileInfo modules(root.filePath(u"node_modules"_s));
    if (!modules.exists() && !modules.isSymLink())
        return u"node_modules is missing"_s;
    if (!modules.isDir())
        return std::nullopt;
    if (QFileInfo::exists(root.filePath(kUnfinished)))
        return u"the last install did not finish"_s;
    const QJsonObject record = packagesOf(root.filePath(kNpmRecord));
    if (std::optional<QString> why = lockfileDiffers(appRoot, record))
        return why;
    return manifestDiffers(appRoot, record);
}

void installStarting(const QString &appRoot)
{
    const QDir root(appRoot);
    root.mkpath(u"node_modules"_s);
    QFile mark(root.filePath(kUnfinished));
    // A disk too full for this mark is also marked after the install (installFailed()).
    if (mark.open(QIODevice::WriteOnly | QIODevice::Truncate))
        mark.close();
}

void installFinished(const QString &appRoot)
{
    QFile::remove(QDir(appRoot).filePath(kUnfinished));
}

void installFailed(const QString &appRoot)
{
    // Removing frees room, so it works on a full disk too.
    QFile::remove(QDir(appRoot).filePath(kNpmRecord));
    installStarting(appRoot);
}

} // namespace qel::NodeModulesRecord
