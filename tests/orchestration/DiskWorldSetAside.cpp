// The disk world's step at the instant of a set-aside: a tool appending to a file (as a shell's
// ">>" does, making it where nothing stands) just as the app sets the file's text aside to write the
// user's over it. The tool meets a file, never an empty path, and its line stays with the text kept.
#include "DiskWorld.h"

#include "workspace/files/WorkingCopyTesting.h"

#include <QFile>

#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel::test {

namespace {

// What the tool met, on the thread that writes; read here once the probe is cleared.
struct AppendMet {
    std::mutex mutex;
    bool appended = false;
    bool pathWasEmpty = false;
    QByteArray left; // the file's text with the tool's line

    // The first call appends; the others do nothing.
    void appendOnce(const QString &file, const QByteArray &line)
    {
        const std::lock_guard lock(mutex);
        if (appended)
            return;
        appended = true;
        const QByteArray name = QFile::encodeName(file);
        struct stat info {
        };
        pathWasEmpty = ::lstat(name.constData(), &info) != 0;
        QFile in(file);
        const QByteArray was = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        if (::write(fd, line.constData(), size_t(line.size())) == line.size())
            left = was + line;
        ::close(fd);
    }
};

} // namespace

std::optional<std::string> DiskWorld::appendAtSetAside(quint32 pick)
{
    const QStringList readable = readableProjectFiles();
    QList<WorkspaceFileItem> held = heldFiles();
    held.removeIf([&readable](const WorkspaceFileItem &file) { return !readable.contains(file.path()); });
    if (held.isEmpty())
        return std::nullopt;
    const WorkspaceFileItem file = held.at(qsizetype(pick % held.size()));
    const QString path = file.path();

    // A tool changed the file since the app last saw it: the user's edit sets that text aside.
    const QByteArray before = fileContent(root, path);
    const QByteArray outside = before + newText("appended before the edit");
    {
        QFile out(root + u'/' + path);
        if (!out.open(QIODevice::Append) || out.write(outside.mid(before.size())) != outside.size() - before.size())
            return "the tool could not append to " + path.toStdString();
    }
    supersede(before);
    m_outsideTexts.insert(outside);

    const auto met = std::make_shared<AppendMet>();
    const QByteArray line = newText("appended with create during the set-aside");
    WorkingCopyTesting::setAfterLastLook(
        [met, path, absolute = QString(root + u'/' + path), line](const QString &written) {
            if (written == path)
                met->appendOnce(absolute, line);
        });
    supersede(file.contentUtf8());
    const QByteArray typed = newText("typed over a tool's change");
    m_outsideTexts.insert(typed);
    store().updateFile(path, QString::fromUtf8(typed));
    settle();
    if (pick / 2 % 2 == 1)
        awaitTask(store().save());
    settle();
    WorkingCopyTesting::setAfterLastLook({});

    const std::lock_guard lock(met->mutex);
    if (!met->appended)
        return std::nullopt;
    if (met->pathWasEmpty)
        return "the path of " + path.toStdString() + " stood empty while its text was set aside";
    if (met->left.isEmpty())
        return "the tool could not append to " + path.toStdString();
    // The tool's line went into the text the write took out: that text is kept, whole.
    supersede(met->left.left(met->left.size() - line.size()));
    m_outsideTexts.insert(met->left);
    m_keptOnDisk.insert(met->left);
    const QString said = store().status() + u'\n' + store().notice().lines().join(u'\n');
    if (!said.contains(path))
        return "what a tool appended at the set-aside of " + path.toStdString() + " is not named";
    return std::nullopt;
}

} // namespace qel::test
