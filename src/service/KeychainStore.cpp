#include "service/KeychainStore.h"
#include "service/KeychainStoreTesting.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace qel::KeychainStore {
namespace {

constexpr auto kDefaultService = "revir.vesk.desktop";

QString &currentService()
{
    static QString service = QString::fromLatin1(kDefaultService);
    return service;
}

// Read on the queue's thread.
std::atomic<bool> &storesRefused()
{
    static std::atomic<bool> refused{false};
    return refused;
}

// Set once the keyring refused a store (none running, its password prompt cancelled): it is not
// asked again in this run.
std::atomic<bool> &storesDeclined()
{
    static std::atomic<bool> declined{false};
    return declined;
}

std::atomic<int> &storesAsked()
{
    static std::atomic<int> asked{0};
    return asked;
}

// Keeps stores waiting on the queue's thread, as a keyring does while it asks the user.
struct StoreHold {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    bool waiting = false;
};

StoreHold &storeHold()
{
    static StoreHold hold;
    return hold;
}

void waitWhileHeld()
{
    StoreHold &hold = storeHold();
    std::unique_lock lock(hold.mutex);
    hold.waiting = hold.held;
    hold.released.wait(lock, [&hold] { return !hold.held; });
    hold.waiting = false;
}

const SecretSchema *schema()
{
    static const SecretSchema value = [] {
        SecretSchema schema{};
        schema.name = "revir.vesk.desktop.GenericPassword";
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &value;
}

struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};

// The service's own errors (none running, locked, refused) are not the caller's concern.
struct ErrorSink {
    GError *error = nullptr;
    ~ErrorSink() { g_clear_error(&error); }
};

// Only service and account select an item. The service is the one current when the call was
// made: the queue may run it later.
Attributes itemAttributes(const QString &service, const QString &account)
{
    const QByteArray serviceName = service.toUtf8();
    const QByteArray name = account.toUtf8();
    return Attributes(
        secret_attributes_build(schema(), "service", serviceName.constData(), "account", name.constData(), nullptr));
}

void clear(const Attributes &attributes)
{
    ErrorSink sink;
    // Talks to the Secret Service itself, never to libsecret's file backend.
    secret_service_clear_sync(nullptr, schema(), attributes.get(), nullptr, &sink.error);
}

// One thread, so the calls keep their order: a read after a store finds what it stored.
QThreadPool &queue()
{
    struct SerialPool {
        SerialPool() { pool.setMaxThreadCount(1); }
        QThreadPool pool;
    };
    static SerialPool serial;
    return serial.pool;
}

bool storeNow(const QString &service, const QString &value, const QString &account)
{
    if (storesDeclined())
        return false;
    ++storesAsked();
    waitWhileHeld();
    bool stored = false;
    if (!storesRefused()) {
        const Attributes attributes = itemAttributes(service, account);
        clear(attributes);

        const QByteArray bytes = value.toUtf8();
        const std::unique_ptr<SecretValue, ValueUnref> secret(
            secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
        const QByteArray label = "Qel desktop: " + account.toUtf8();
        ErrorSink sink;
        stored = secret_service_store_sync(nullptr, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                           label.constData(), secret.get(), nullptr, &sink.error);
    }
    if (!stored)
        storesDeclined() = true;
    return stored;
}

std::optional<QString> readNow(const QString &service, const QString &account)
{
    const Attributes attributes = itemAttributes(service, account);
    ErrorSink sink;
    const std::unique_ptr<SecretValue, ValueUnref> secret(
        secret_service_lookup_sync(nullptr, schema(), attributes.get(), nullptr, &sink.error));
    if (!secret)
        return std::nullopt;

    gsize length = 0;
    const gchar *bytes = secret_value_get(secret.get(), &length);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void removeNow(const QString &service, const QString &account)
{
    clear(itemAttributes(service, account));
}

} // namespace

QCoro::Task<bool> store(QString value, QString account)
{
    co_return co_await QtConcurrent::run(&queue(), storeNow, currentService(), std::move(value), std::move(account));
}

QCoro::Task<std::optional<QString>> read(QString account)
{
    co_return co_await QtConcurrent::run(&queue(), readNow, currentService(), std::move(account));
}

QCoro::Task<> remove(QString account)
{
    co_await QtConcurrent::run(&queue(), removeNow, currentService(), std::move(account));
}

namespace Testing {

QString defaultService()
{
    return QString::fromLatin1(kDefaultService);
}

QString service()
{
    return currentService();
}

void setService(const QString &service)
{
    currentService() = service;
}

void setStoresRefused(bool refused)
{
    queue().waitForDone();
    storesRefused() = refused;
    storesDeclined() = false;
}

void holdStores()
{
    const std::lock_guard lock(storeHold().mutex);
    storeHold().held = true;
}

void releaseStores(bool refused)
{
    StoreHold &hold = storeHold();
    {
        const std::lock_guard lock(hold.mutex);
        storesRefused() = refused;
        hold.held = false;
    }
    hold.released.notify_all();
}

bool isStoreWaiting()
{
    const std::lock_guard lock(storeHold().mutex);
    return storeHold().waiting;
}

int storesAskedCount()
{
    return storesAsked();
}

void reset()
{
    releaseStores(false);
    setStoresRefused(false);
    currentService() = defaultService();
    storesAsked() = 0;
}

// Waiting on a queued call's future would run it at once on the waiting thread, ahead of the
// calls queued before it: the queue is let run dry first.
void deleteAll()
{
    queue().waitForDone();
    const QByteArray service = currentService().toUtf8();
    clear(Attributes(secret_attributes_build(schema(), "service", service.constData(), nullptr)));
}

bool set(const QString &value, const QString &account)
{
    queue().waitForDone();
    return storeNow(currentService(), value, account);
}

std::optional<QString> get(const QString &account)
{
    queue().waitForDone();
    return readNow(currentService(), account);
}

void deleteItem(const QString &account)
{
    queue().waitForDone();
    removeNow(currentService(), account);
}

} // namespace Testing
} // namespace qel::KeychainStore
