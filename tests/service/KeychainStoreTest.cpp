/*
 * Checks that KeychainStore writes, reads, replaces and deletes items under its own service name
 * only. Each fixture test runs inside a KeychainScope and is skipped without a session bus. The
 * raw helpers talk to libsecret directly, to plant items of another service and to see where the
 * store's items really land. Two tests hold a store call halfway to check refusals and a change of
 * service name, and the last one starts a separate program that has no Secret Service.
 */
#include "service/KeychainStore.h"
#include "service/KeychainStoreTesting.h"

#include "support/KeychainScope.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Reads and writes items directly, past the store: same schema and attributes, any service.
const SecretSchema *rawSchema()
{
    // Built once and kept for the whole run. libsecret matches on the schema's name as well as the
    // attributes, so both must equal the store's own, or the raw helpers would not find its items.
    static SecretSchema *const schema =
        secret_schema_new("revir.vesk.desktop.GenericPassword", SECRET_SCHEMA_NONE, "service",
                          SECRET_SCHEMA_ATTRIBUTE_STRING, "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return schema;
}

// A failed ASSERT only leaves this helper; the calling test is marked as failed but runs on.
void storeRaw(const char *service, const char *account, const char *value)
{
    GError *error = nullptr;
    secret_password_store_sync(rawSchema(), SECRET_COLLECTION_DEFAULT, "qel test", value, nullptr, &error, "service",
                               service, "account", account, nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
}

// An error is cleared and also gives nullopt, so a failed lookup reads the same as a missing item.
std::optional<QString> lookupRaw(const char *service, const char *account)
{
    GError *error = nullptr;
    gchar *value =
        secret_password_lookup_sync(rawSchema(), nullptr, &error, "service", service, "account", account, nullptr);
    g_clear_error(&error);
    if (!value)
        return std::nullopt;
    QString text = QString::fromUtf8(value);
    // libsecret allocated the text, so it goes back through its own function, after the QString
    // has taken a copy.
    secret_password_free(value);
    return text;
}

void clearRaw(const char *service, const char *account)
{
    secret_password_clear_sync(rawSchema(), nullptr, nullptr, "service", service, "account", account, nullptr);
}

class KeychainStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp, so no scope is made and the test body does not run.
        if (!hasSessionBus())
            GTEST_SKIP() << kNoSessionBus;
        m_scope.emplace();
    }

    // Optional, so that it is created only after the bus check; a plain member would be built
    // before SetUp.
    std::optional<KeychainScope> m_scope;
};

} // namespace

TEST_F(KeychainStoreTest, AnAccountNeverWrittenOrDeletedIsAbsent)
{
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), std::nullopt);

    // The value comes first and the account second. Both are strings, so swapping them would still
    // compile.
    KeychainStore::Testing::set(u"token-1"_s, u"access_token"_s);
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), u"token-1"_s);
    KeychainStore::Testing::deleteItem(u"access_token"_s);
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), std::nullopt);
}

TEST_F(KeychainStoreTest, ASecondSetReplacesTheFirst)
{
    KeychainStore::Testing::set(u"first"_s, u"email"_s);
    KeychainStore::Testing::set(u"zweite Adresse ü😀"_s, u"email"_s);
    EXPECT_EQ(KeychainStore::Testing::get(u"email"_s), u"zweite Adresse ü😀"_s);
    KeychainStore::Testing::deleteItem(u"email"_s);
    EXPECT_EQ(KeychainStore::Testing::get(u"email"_s), std::nullopt) << "one delete leaves no older item behind";
}

TEST_F(KeychainStoreTest, AnEmptyTextIsStoredAndPresent)
{
    KeychainStore::Testing::set(u"something"_s, u"refresh_token"_s);
    // A null QString must come back as a present, empty text: nullopt is kept for items that do
    // not exist. The text set before it shows that the empty one really replaces something.
    KeychainStore::Testing::set(QString(), u"refresh_token"_s);
    const auto value = KeychainStore::Testing::get(u"refresh_token"_s);
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(value->isEmpty());
}

TEST_F(KeychainStoreTest, DeletingNothingChangesNothing)
{
    KeychainStore::Testing::set(u"keep"_s, u"vercel_token"_s);
    KeychainStore::Testing::deleteItem(u"access_token"_s);
    // An empty account must not work as a match for everything: the vercel_token item has to
    // survive it.
    KeychainStore::Testing::deleteItem(QString());
    EXPECT_EQ(KeychainStore::Testing::get(u"vercel_token"_s), u"keep"_s);
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), std::nullopt);
}

TEST_F(KeychainStoreTest, ItemsOfOtherServicesAreNeitherReadNorDeleted)
{
    const QByteArray ours = KeychainStore::Testing::service().toUtf8();
    // The process id keeps test runs going on at the same time out of each other's items.
    const QByteArray other = "qel.test.other-" + QByteArray::number(QCoreApplication::applicationPid());
    storeRaw(other.constData(), "access_token", "foreign");

    // The foreign item has the same account name, so only the service name tells the two apart.
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), std::nullopt);
    KeychainStore::Testing::set(u"ours"_s, u"access_token"_s);
    EXPECT_EQ(lookupRaw(other.constData(), "access_token"), u"foreign"_s);
    EXPECT_EQ(lookupRaw(ours.constData(), "access_token"), u"ours"_s);
    KeychainStore::Testing::deleteItem(u"access_token"_s);
    // Deleting everything stops at the store's own service as well.
    KeychainStore::Testing::deleteAll();
    EXPECT_EQ(lookupRaw(other.constData(), "access_token"), u"foreign"_s);
    // This item lies outside the store's service, where deleteAll() does not reach, so the test
    // removes it itself.
    clearRaw(other.constData(), "access_token");
}

// A keyring that asks for its password, and whose prompt is cancelled.
TEST_F(KeychainStoreTest, AStoreTheKeyringRefusedIsNotAskedAgainInThisRun)
{
    KeychainStore::Testing::holdStores();
    QCoro::Task<bool> first = KeychainStore::store(u"a"_s, u"access_token"_s);
    // The store has to be under way before it is released, or the refusal would have no call to
    // act on.
    ASSERT_TRUE(waitUntil([] { return KeychainStore::Testing::isStoreWaiting(); }));
    // True lets the held store end as refused; the next test passes false to let it succeed.
    KeychainStore::Testing::releaseStores(true);
    EXPECT_FALSE(awaitTask(std::move(first)));
    // Fails without asking the keyring again, even for another account; the count of one below
    // shows it.
    EXPECT_FALSE(awaitTask(KeychainStore::store(u"b"_s, u"email"_s)));
    EXPECT_EQ(KeychainStore::Testing::storesAskedCount(), 1);
    EXPECT_EQ(KeychainStore::Testing::get(u"email"_s), std::nullopt);
    EXPECT_FALSE(KeychainStore::Testing::isStoreWaiting());
}

// The calls run in turn, some later than asked: each keeps the service of its time, so an item
// never lands among another service's.
TEST_F(KeychainStoreTest, ACallActsOnTheServiceOfItsTimeThoughItRunsLater)
{
    const QString ours = KeychainStore::Testing::service();
    KeychainStore::Testing::holdStores();
    QCoro::Task<bool> stored = KeychainStore::store(u"late"_s, u"access_token"_s);
    ASSERT_TRUE(waitUntil([] { return KeychainStore::Testing::isStoreWaiting(); }));
    // The name changes while the store is still held, so the call was made under one service and
    // completes under another.
    KeychainStore::Testing::setService(ours + u"-next"_s);
    KeychainStore::Testing::releaseStores(false);
    EXPECT_TRUE(awaitTask(std::move(stored)));
    // Nothing under the new name; the item turns up once the old name is set again.
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), std::nullopt);
    KeychainStore::Testing::setService(ours);
    EXPECT_EQ(KeychainStore::Testing::get(u"access_token"_s), u"late"_s);
}

TEST_F(KeychainStoreTest, TheProgramsItemsLiveUnderItsServiceName)
{
    // This test writes under the program's real service name, so the account must be one that no
    // real item uses.
    const QString account = u"qel-test-account-"_s + QString::number(QCoreApplication::applicationPid());
    const QString testService = KeychainStore::Testing::service();
    KeychainStore::Testing::reset();
    KeychainStore::Testing::set(u"value"_s, account);
    const auto stored = lookupRaw("revir.vesk.desktop", account.toUtf8().constData());
    KeychainStore::Testing::deleteItem(account);
    const auto afterDelete = lookupRaw("revir.vesk.desktop", account.toUtf8().constData());
    // The item is deleted and the test's service put back before the results are checked, so the
    // real name is in use no longer than needed.
    KeychainStore::Testing::setService(testService);
    EXPECT_EQ(stored, u"value"_s);
    EXPECT_EQ(afterDelete, std::nullopt);
}

TEST(KeychainWithoutSecretService, StoresNothingAnywhere)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = withoutSecretService(home.path());
    // Even when asked for libsecret's file backend, nothing may land in a file.
    environment.insert(u"SECRET_BACKEND"_s, u"file"_s);

    // A text of its own for this process, so that finding it in a file can only mean the probe
    // wrote it there.
    const QString secret = u"secret-"_s + QString::number(QCoreApplication::applicationPid());
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // The probe wants exactly a service and a value, and exits with 2 otherwise, which the exit
    // code check below would catch.
    probe.start(QStringLiteral(QEL_KEYCHAIN_PROBE), {u"qel.test.nobus"_s, secret});
    ASSERT_TRUE(probe.waitForFinished(int(underLoad(30s).count())));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "absent");

    // Without the Hidden flag, files and folders whose names begin with a dot would be passed
    // over, and programs often keep their data in those.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << file.fileName().toStdString();
    }
}
