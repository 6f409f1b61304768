// One request at a time for a project's files at the service: turns go in the order asked, a
// cancelled or overlong wait gives its place up, and a request waits for the reply of the one
// before it, so the service has taken that one when the next arrives.
#include "WorkspaceServiceTest.h"

#include "service/APIClient.h"
#include "workspace/files/ServiceFilesQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::StoredFile;
using Turn = ServiceFilesQueue::Turn;

namespace {

// What one waiter got: its turn, kept until the test lets it go, or nothing.
struct Waiter {
    std::optional<Turn> turn;
    bool answered = false;
};

// Notes in order the name of each waiter that got its turn, and "<name> gave up" for one that did not.
QCoro::Task<> waitForTurn(std::shared_ptr<ServiceFilesQueue> queue, QString name, CancelTokenPtr cancel, Waiter *waiter,
                          QStringList *order)
{
    waiter->turn = co_await ServiceFilesQueue::take(std::move(queue), std::move(cancel));
    waiter->answered = true;
    order->append(waiter->turn ? name : name + u" gave up"_s);
}

class ServiceFilesQueueTest : public ::testing::Test
{
protected:
    std::shared_ptr<ServiceFilesQueue> queue = std::make_shared<ServiceFilesQueue>();
    QStringList order;
};

} // namespace

TEST_F(ServiceFilesQueueTest, TurnsGoInTheOrderAskedFor)
{
    std::optional<Turn> first = awaitTask(ServiceFilesQueue::take(queue));
    ASSERT_TRUE(first);
    EXPECT_TRUE(queue->isBusy());
    Waiter b, c, d;
    waitForTurn(queue, u"b"_s, {}, &b, &order);
    waitForTurn(queue, u"c"_s, {}, &c, &order);
    waitForTurn(queue, u"d"_s, {}, &d, &order);
    EXPECT_EQ(queue->waitingCount(), 3);

    first.reset();
    ASSERT_TRUE(waitUntil([&] { return b.answered; }));
    EXPECT_EQ(order, QStringList{u"b"_s}) << "one turn at a time";
    b.turn.reset();
    ASSERT_TRUE(waitUntil([&] { return c.answered; }));
    c.turn.reset();
    ASSERT_TRUE(waitUntil([&] { return d.answered; }));
    EXPECT_EQ(order, (QStringList{u"b"_s, u"c"_s, u"d"_s}));
    d.turn.reset();
    EXPECT_FALSE(queue->isBusy());
}

TEST_F(ServiceFilesQueueTest, ACancelledWaitGivesItsPlaceUp)
{
    std::optional<Turn> first = awaitTask(ServiceFilesQueue::take(queue));
    const CancelTokenPtr cancel = CancelToken::create();
    Waiter cancelled, next;
    waitForTurn(queue, u"cancelled"_s, cancel, &cancelled, &order);
    waitForTurn(queue, u"next"_s, {}, &next, &order);
    cancel->cancel();
    ASSERT_TRUE(waitUntil([&] { return cancelled.answered; }));
    EXPECT_EQ(queue->waitingCount(), 1);

    first.reset();
    ASSERT_TRUE(waitUntil([&] { return next.answered; }));
    EXPECT_EQ(order, (QStringList{u"cancelled gave up"_s, u"next"_s}));
}

TEST_F(ServiceFilesQueueTest, AWaitPastItsBoundTakesNoTurnAndBlocksNoOne)
{
    queue->setWaitBound(50ms);
    std::optional<Turn> stuck = awaitTask(ServiceFilesQueue::take(queue));
    Waiter late;
    waitForTurn(queue, u"late"_s, {}, &late, &order);
    ASSERT_TRUE(waitUntil([&] { return late.answered; }));
    EXPECT_EQ(order, QStringList{u"late gave up"_s});
    EXPECT_EQ(queue->waitingCount(), 0);

    stuck.reset();
    EXPECT_TRUE(awaitTask(ServiceFilesQueue::take(queue))) << "the next turn is free at once";
}

TEST_F(ServiceFilesQueueTest, AWaitingTurnOutlivesTheQueuesOwner)
{
    std::optional<Turn> first = awaitTask(ServiceFilesQueue::take(queue));
    Waiter next;
    waitForTurn(queue, u"next"_s, {}, &next, &order);
    queue.reset();
    first.reset();
    ASSERT_TRUE(waitUntil([&] { return next.answered; }));
    EXPECT_EQ(order, QStringList{u"next"_s});
}

namespace {

class ServiceFilesQueueRequestTest : public WorkspaceServiceTest
{
protected:
    static ServiceCall upload(const QString &text)
    {
        const QJsonObject file{{u"path"_s, u"a.ts"_s}, {u"content"_s, text}};
        return {.path = u"/api/workspace/files"_s,
                .method = u"PUT"_s,
                .body = QJsonObject{{u"projectId"_s, u"p1"_s}, {u"files"_s, QJsonArray{file}}}};
    }

    static ServiceCall download()
    {
        ServiceCall call{.path = u"/api/workspace/files"_s};
        call.query.append({u"projectId"_s, u"p1"_s});
        return call;
    }

    std::shared_ptr<ServiceFilesQueue> queue = std::make_shared<ServiceFilesQueue>();
};

} // namespace

TEST_F(ServiceFilesQueueRequestTest, ADownloadGoesOutOnlyOnceTheUploadBeforeItWasAnswered)
{
    setCloudFiles({{u"a.ts"_s, u"old"_s}});
    // The service takes the upload only when the test lets it.
    holdNext(kUpload, standin::ScriptedReply::route());
    QCoro::Task<ServiceResult<QJsonObject>> uploading =
        ServiceFilesQueue::request(queue, APIClient::shared(), upload(u"new"_s), ServiceFilesQueue::Change::Backup);
    waitForHeldReply();
    QCoro::Task<ServiceResult<QJsonObject>> downloading =
        ServiceFilesQueue::request(queue, APIClient::shared(), download(), ServiceFilesQueue::Change::Backup);
    ASSERT_TRUE(waitUntil([this] { return queue->waitingCount() == 1; }));
    EXPECT_EQ(count(kDownload), 0);

    EXPECT_EQ(standIn().releaseHeld(), 1);
    EXPECT_TRUE(awaitTask(std::move(uploading)));
    const ServiceResult<QJsonObject> downloaded = awaitTask(std::move(downloading));
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->value("files"_L1).toArray().first().toObject().value("content"_L1).toString(), u"new"_s);
}

TEST_F(ServiceFilesQueueRequestTest, WithoutAQueueARequestGoesAtOnce)
{
    setCloudFiles({{u"a.ts"_s, u"old"_s}});
    const ServiceResult<QJsonObject> downloaded = awaitTask(
        ServiceFilesQueue::request(nullptr, APIClient::shared(), download(), ServiceFilesQueue::Change::Backup));
    EXPECT_TRUE(downloaded);
    EXPECT_EQ(count(kDownload), 1);
}

TEST_F(ServiceFilesQueueRequestTest, ARequestWhoseTurnDoesNotComeIsNotSent)
{
    queue->setWaitBound(50ms);
    std::optional<Turn> stuck = awaitTask(ServiceFilesQueue::take(queue));
    const ServiceResult<QJsonObject> refused = awaitTask(
        ServiceFilesQueue::request(queue, APIClient::shared(), upload(u"new"_s), ServiceFilesQueue::Change::Backup));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), ServiceFilesQueue::notTakenError().errorDescription());
    EXPECT_EQ(count(kUpload), 0);
    EXPECT_EQ(cloudFiles(), QList<StoredFile>());
}

TEST(ServiceFilesQueuesTest, EveryHolderOfAProjectSharesOneQueueUntilNoneHoldsIt)
{
    ServiceFilesQueues queues;
    std::shared_ptr<ServiceFilesQueue> first = queues.forProject(u"p1"_s);
    EXPECT_EQ(queues.forProject(u"p1"_s), first);
    EXPECT_NE(queues.forProject(u"p2"_s), first);

    // A turn outlives its taker's queue pointer: the next holder of the project waits behind it.
    std::optional<Turn> held = awaitTask(ServiceFilesQueue::take(first));
    const std::weak_ptr<ServiceFilesQueue> released = first;
    first.reset();
    EXPECT_TRUE(queues.forProject(u"p1"_s)->isBusy());
    held.reset();
    EXPECT_TRUE(released.expired());
    EXPECT_FALSE(queues.forProject(u"p1"_s)->isBusy());
}

// A request given up on without its answer may still be taken by the service until its bound has
// passed: the queue says so for that long, and the project keeps that queue meanwhile though
// nothing else holds it, so that a store of the project opened then knows, whoever gave it up.
TEST(ServiceFilesQueuesTest, ARequestGivenUpOnUnsettlesItsProjectsQueueUntilItsBoundPassed)
{
    ServiceFilesQueues queues;
    std::shared_ptr<ServiceFilesQueue> queue = queues.forProject(u"p1"_s);
    EXPECT_EQ(queue->unsettledFor(), 0ms);
    {
        const std::optional<Turn> turn = awaitTask(ServiceFilesQueue::take(queue));
        turn->noteUnanswered(300ms);
        turn->noteUnanswered(10ms);
        EXPECT_GT(turn->unsettledFor(), 10ms) << "a shorter bound does not end a longer one";
    }
    EXPECT_FALSE(queue->isBusy()) << "its turn ended";
    const std::weak_ptr<ServiceFilesQueue> kept = queue;
    queue.reset();
    EXPECT_FALSE(kept.expired());
    EXPECT_EQ(queues.forProject(u"p1"_s), kept.lock());

    ASSERT_TRUE(waitUntil([&kept] { return kept.lock()->unsettledFor() == 0ms; }));
    EXPECT_NE(queues.forProject(u"p2"_s), nullptr);
    EXPECT_TRUE(kept.expired()) << "let go once nothing given up on can land";
}

// A cancel reaches the app, not a request on its way: the service may take it all the same, so the
// queue keeps that known. One cancelled before it went out is not sent at all.
TEST_F(ServiceFilesQueueRequestTest, ARequestCancelledOnItsWayMayStillBeTaken)
{
    setCloudFiles({{u"a.ts"_s, u"old"_s}});
    holdNext(kUpload, standin::ScriptedReply::route());
    const CancelTokenPtr cancel = CancelToken::create();
    ServiceCall call = upload(u"cancelled on its way"_s);
    call.cancel = cancel;
    QCoro::Task<ServiceResult<QJsonObject>> uploading =
        ServiceFilesQueue::request(queue, APIClient::shared(), std::move(call), ServiceFilesQueue::Change::Backup);
    waitForHeldReply();
    cancel->cancel();
    EXPECT_FALSE(awaitTask(std::move(uploading)));
    EXPECT_GT(queue->unsettledFor(), 0ms);

    EXPECT_EQ(standIn().releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([this] { return cloudFiles().value(0).content == u"cancelled on its way"_s; }));
}

TEST_F(ServiceFilesQueueRequestTest, ARequestCancelledBeforeItGoesIsNotSent)
{
    std::optional<Turn> turn = awaitTask(ServiceFilesQueue::take(queue));
    ASSERT_TRUE(turn);
    const CancelTokenPtr cancel = CancelToken::create();
    cancel->cancel();
    ServiceCall call = upload(u"new"_s);
    call.cancel = cancel;
    EXPECT_FALSE(awaitTask(turn->send(APIClient::shared(), std::move(call), ServiceFilesQueue::Change::Backup)));
    EXPECT_EQ(count(kUpload), 0);
    EXPECT_EQ(queue->unsettledFor(), 0ms);
}
