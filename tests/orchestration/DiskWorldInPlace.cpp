// The disk world's step across the swap of a streamed reply: while a chat reply streams one file,
// another program opens that file to read and write, reads it and writes in place once the app
// swapped the reply's next text in (an append, or a same-size change by pwrite), or writes nothing.
// Its open took write access before the swap, or began before it and took write access only after
// the app looked at what came out; it closes at once or after the reply. What it wrote is kept in a
// backup folder and named; no copy of a text the app wrote itself is kept or named (a text of the
// reply it could not write, where memory held a folder, is kept aside as any such text is).
#include "DiskWorld.h"

#include "workspace/chat/ChatCallbacks.h"
#include "workspace/files/WorkingCopyTesting.h"
#include "workspace/files/WorkingCopyWalk.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel::test {

namespace {

using standin::ScriptedReply;
using standin::StreamEvent;

// The reply's texts of the file, one after another: the program meets the swap of the second.
constexpr int kStreamedTexts = 3;
constexpr int kSwapMet = 2;

enum class InPlace { Append, SameSize, Nothing, Count };
// When its open took write access: before the swap, or after the app's look at what came out (an
// open that found the file before the swap and ended after that look).
enum class Access { BeforeTheSwap, AfterTheLook, Count };

// The other program, on the thread that writes; read here once the probes are cleared.
class InPlaceWriter
{
public:
    InPlaceWriter(QString file, InPlace how, Access access, bool closesAtOnce, QByteArray change)
        : m_file(QFile::encodeName(file)), m_how(how), m_access(access), m_closesAtOnce(closesAtOnce),
          m_change(std::move(change))
    {
    }

    ~InPlaceWriter() { close(); }

    // Opens the file as the app is about to swap its own text in, on the second such look.
    void atLastLook()
    {
        const std::lock_guard lock(m_mutex);
        if (++m_looks != kSwapMet)
            return;
        m_fd = ::open(m_file.constData(), (m_access == Access::BeforeTheSwap ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    }

    // Once the written file took the place: write access where the open had none, then the read and
    // the write in place.
    void afterSwap()
    {
        std::unique_lock lock(m_mutex);
        if (m_fd < 0 || m_done)
            return;
        m_done = true;
        writeInPlace();
        lock.unlock();
        if (m_closesAtOnce)
            close();
    }

    void close()
    {
        const std::lock_guard lock(m_mutex);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // What it left in the file; empty when it did not get that far, or wrote nothing.
    QByteArray left() const
    {
        const std::lock_guard lock(m_mutex);
        return m_left;
    }

private:
    void writeInPlace()
    {
        if (m_access == Access::AfterTheLook) {
            const QByteArray reopened = "/proc/self/fd/" + QByteArray::number(m_fd);
            const int writable = ::open(reopened.constData(), O_RDWR | O_CLOEXEC);
            ::close(m_fd);
            m_fd = writable;
            if (m_fd < 0)
                return;
        }
        QByteArray read(1 << 16, '\0');
        const ssize_t got = ::pread(m_fd, read.data(), size_t(read.size()), 0);
        if (got < 0)
            return;
        read.resize(got);
        QByteArray left = read;
        off_t at = off_t(read.size());
        if (m_how == InPlace::SameSize && read.size() >= m_change.size()) {
            left.replace(0, m_change.size(), m_change);
            at = 0;
        } else if (m_how != InPlace::Nothing) {
            left += m_change;
        }
        if (m_how != InPlace::Nothing
            && ::pwrite(m_fd, m_change.constData(), size_t(m_change.size()), at) == m_change.size())
            m_left = left;
    }

    mutable std::mutex m_mutex;
    const QByteArray m_file;
    const InPlace m_how;
    const Access m_access;
    const bool m_closesAtOnce;
    const QByteArray m_change;
    int m_looks = 0;
    int m_fd = -1;
    bool m_done = false;
    QByteArray m_left;
};

StreamEvent replyEvent(const QJsonObject &event)
{
    return {"data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n"};
}

// The texts of the files in the working copy's backup folders.
QSet<QByteArray> textsInBackups(const QString &root)
{
    QSet<QByteArray> texts;
    walkWorkingCopy(
        root + u"/.qel/backup"_s,
        [&](const WalkEntry &entry) {
            QFile file(entry.info.filePath());
            if (!entry.info.isSymLink() && entry.info.isFile() && file.open(QIODevice::ReadOnly))
                texts.insert(file.readAll());
            return WalkStep::Continue;
        },
        HiddenEntries::Include);
    return texts;
}

// The texts the app put in a file, noted on the thread that writes as each took its place. A text
// a backup folder held already then was kept aside before it was written (where memory held a
// folder): not one the app wrote and then kept.
class WrittenTexts
{
public:
    explicit WrittenTexts(QString root) : m_root(std::move(root)) {}

    void noteFile(const QString &path)
    {
        QFile written(m_root + u'/' + path);
        if (!written.open(QIODevice::ReadOnly))
            return;
        const QByteArray text = written.readAll();
        if (textsInBackups(m_root).contains(text))
            return;
        const std::lock_guard lock(m_mutex);
        m_texts.insert(text);
    }

    bool contains(const QByteArray &text) const
    {
        const std::lock_guard lock(m_mutex);
        return m_texts.contains(text);
    }

private:
    const QString m_root;
    mutable std::mutex m_mutex;
    QSet<QByteArray> m_texts;
};

// The text of path the last of the requests carried, if any.
std::optional<QByteArray> textCarried(const QList<standin::RecordedRequest> &requests, const QString &path)
{
    if (requests.isEmpty())
        return std::nullopt;
    for (const QJsonValue &file : requests.constLast().json.value("files"_L1).toArray()) {
        if (file["path"_L1].toString() == path)
            return file["content"_L1].toString().toUtf8();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> DiskWorld::writeInPlaceAcrossReply(quint32 pick)
{
    // A reply for a project the service no longer has brings nothing, also where the window has
    // not learned that yet (one reopened since).
    const QStringList readable = readableProjectFiles();
    QList<WorkspaceFileItem> held = heldFiles();
    held.removeIf([&readable](const WorkspaceFileItem &file) { return !readable.contains(file.path()); });
    if (store().onlyOnDisk() || !standIn().state().ownsProject(demo, u"p1"_s) || held.isEmpty())
        return std::nullopt;
    const auto how = InPlace(pick % quint32(InPlace::Count));
    const auto access = Access(pick / 3 % quint32(Access::Count));
    const bool closesAtOnce = pick / 6 % 2 == 0;
    const QString path = held.at(qsizetype(pick / 12 % held.size())).path();

    QList<QByteArray> streamed;
    QList<StreamEvent> reply;
    for (int part = 1; part <= kStreamedTexts; ++part) {
        // Long enough for the program's same-size change.
        streamed.append(newText("streamed by a chat reply, a text long enough to change in place"));
        const QJsonObject file{{u"path"_s, path}, {u"content"_s, QString::fromUtf8(streamed.last())}};
        reply.append(
            replyEvent({{u"type"_s, u"file"_s}, {u"file"_s, file}, {u"index"_s, part}, {u"total"_s, kStreamedTexts}}));
    }
    const QJsonObject last{{u"path"_s, path}, {u"content"_s, QString::fromUtf8(streamed.last())}};
    reply.append(replyEvent(
        {{u"type"_s, u"done"_s}, {u"explanation"_s, u"Rewrote one file."_s}, {u"files"_s, QJsonArray{last}}}));
    standIn().enqueue(kCompile, ScriptedReply::events(reply));

    const QSet<QByteArray> keptBefore = textsInBackups(root);
    const auto writer =
        std::make_shared<InPlaceWriter>(root + u'/' + path, how, access, closesAtOnce, newText("written in place"));
    WorkingCopyTesting::setAfterLastLook([writer, path](const QString &written) {
        if (written == path)
            writer->atLastLook();
    });
    // The reply's texts the app put in the file, noted as each takes its place.
    const auto wroteItself = std::make_shared<WrittenTexts>(root);
    WorkingCopyTesting::setAfterMove([writer, wroteItself, path](const QString &written) {
        if (written != path)
            return;
        wroteItself->noteFile(path);
        writer->afterSwap();
    });
    supersede(store().files().at(indexOfPath(store().files(), path)).contentUtf8());
    m_outsideTexts.insert(streamed.last());

    // The chat's own road, less the build that follows a reply.
    ChatCallbacks callbacks{
        .onFileUpdated =
            [this](QString file, QString content) {
                return orchestrator().openAIFile(std::move(file), std::move(content));
            },
        .onFilesChanged = [this] { return store().reloadFromLocal(true); },
    };
    chat().setDraft(u"rewrite "_s + path);
    awaitTask(chat().send(state().framework(), store(), std::move(callbacks)), kBigProjectBound);
    settle();
    // The reply rewrote the text its request carried: memory may have taken it from the disk since
    // the step began.
    if (const auto carried = textCarried(standIn().requests(kCompile), path))
        supersede(*carried);
    WorkingCopyTesting::setAfterLastLook({});
    WorkingCopyTesting::setAfterMove({});
    writer->close();
    // What came out waits until a write that begins once the program closed it settles it, or,
    // behind what earlier writes left waiting, until the disk is quiet.
    awaitTask(store().save());
    settle();
    if (!waitUntil([&] {
            return QDir(root + u"/.qel/swapped-out"_s)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                .isEmpty();
        }))
        return "what came out of a swap still waits once no program has it open";

    const QByteArray left = writer->left();
    if (!left.isEmpty()) {
        m_outsideTexts.insert(left);
        m_keptOnDisk.insert(left);
        if (!textsInBackups(root).contains(left))
            return "what another program wrote in place across the swap of " + path.toStdString()
                   + " is in no backup folder";
        // The disk's quiet turn says what it kept once back on this thread, after the folder emptied.
        const bool named = waitUntil([&] {
            const QString said = store().status() + u'\n' + store().notice().lines().join(u'\n');
            return said.contains(path);
        });
        if (!named)
            return "what another program wrote in place across the swap of " + path.toStdString() + " is not named";
    }
    const QSet<QByteArray> kept = textsInBackups(root) - keptBefore;
    for (const QByteArray &text : std::as_const(streamed)) {
        if (kept.contains(text) && wroteItself->contains(text))
            return "a text the reply wrote itself was kept in a backup folder: " + text.toStdString();
    }
    return std::nullopt;
}

} // namespace qel::test
