#include "support/TestSupport.h"

#include "common/AppPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::test {
namespace {

QStringList &capturedMessages()
{
    static QStringList messages;
    return messages;
}

QtMessageHandler &chainedHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedMessages().append(message);
    if (chainedHandler())
        chainedHandler()(type, context, message);
}

} // namespace

RefusingAddress::RefusingAddress()
{
    m_socket.bind(QHostAddress::LocalHost, 0);
}

QString RefusingAddress::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_socket.localPort());
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    return QTest::qWaitFor(condition, int(bound.count()));
}

QString fakeToolsFolder()
{
    return qEnvironmentVariable("QEL_TEST_FAKES") + u"/bin"_s;
}

QString fakeTool(const QString &name)
{
    return fakeToolsFolder() + u'/' + name;
}

bool isProcessAlive(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // The state follows the command name, which is in parentheses and may hold blanks.
    const QByteArray fields = stat.readAll();
    const qsizetype nameEnd = fields.lastIndexOf(')');
    const char state = nameEnd >= 0 && nameEnd + 2 < fields.size() ? fields.at(nameEnd + 2) : 'X';
    return state != 'Z' && state != 'X';
}

qint64 pidInFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

QStringList fileLines(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                          : QStringList();
}

QStringList overlappingSteps(const QString &record)
{
    QStringList overlaps;
    QHash<QString, QHash<QString, QString>> running; // folder → pid → step
    for (const QString &line : fileLines(record)) {
        const QStringList words = line.split(u' ');
        if (words.size() < 4)
            continue;
        const QString folder = QFileInfo(AppPaths::workingCopyAround(words.mid(3).join(u' '))).canonicalFilePath();
        QHash<QString, QString> &inFolder = running[folder];
        if (words.at(0) == "end"_L1) {
            inFolder.remove(words.at(1));
            continue;
        }
        for (const QString &other : std::as_const(inFolder))
            overlaps.append(words.at(2) + u" beside "_s + other + u" in "_s + folder);
        inFolder.insert(words.at(1), words.at(2));
    }
    return overlaps;
}

QStringList withBackupTimesHidden(QStringList lines)
{
    static const QRegularExpression time(u"\\.qel/backup/\\d{8}-\\d{6}(?:-\\d+)?"_s);
    for (QString &line : lines)
        line.replace(time, u".qel/backup/<time>"_s);
    return lines;
}

bool noProcessAliveIn(const QString &pidFile)
{
    const QStringList pids = fileLines(pidFile);
    return std::none_of(pids.cbegin(), pids.cend(),
                        [](const QString &pid) { return isProcessAlive(pid.toLongLong()); });
}

ScopedEnv::ScopedEnv(QByteArray name, const QByteArray &value)
    : m_name(std::move(name)), m_old(qgetenv(m_name.constData())), m_had(qEnvironmentVariableIsSet(m_name.constData()))
{
    qputenv(m_name.constData(), value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}

MessageCapture::MessageCapture()
{
    capturedMessages().clear();
    chainedHandler() = qInstallMessageHandler(captureMessage);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(chainedHandler());
    chainedHandler() = nullptr;
}

QStringList MessageCapture::messages() const
{
    return capturedMessages();
}

bool MessageCapture::contains(const QString &text) const
{
    for (const QString &message : capturedMessages()) {
        if (message.contains(text))
            return true;
    }
    return false;
}

} // namespace qel::test
