/*
 * Checks the parts that stop or outdate asynchronous work: a token that can be cancelled, a slot
 * that cancels the work it replaces, a guard that tells whether a request is still the latest of a
 * living owner, and a sleep that a token can cut short. Cancelling is lasting and is read from the
 * token, so the tests keep their own handles to it. Guards work by comparison with a shared
 * RequestGeneration instead, and need no token.
 */
#include "common/CancelToken.h"
#include "common/RequestGuard.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace std::chrono_literals;

TEST(CancelToken, CancelsOnceAndTellsListeners)
{
    const CancelTokenPtr token = CancelToken::create();
    QSignalSpy spy(token.get(), &CancelToken::cancelled);
    EXPECT_FALSE(token->isCancelled());
    token->cancel();
    token->cancel();
    EXPECT_TRUE(token->isCancelled());
    EXPECT_EQ(spy.count(), 1);
}

TEST(CancelToken, SlotCancelsThePreviousWorkOnRenewAndOnDestruction)
{
    // Declared outside the block so that they outlive the slot, whose destruction must cancel the
    // second one.
    CancelTokenPtr first;
    CancelTokenPtr second;
    {
        CancelSlot slot;
        first = slot.renew();
        second = slot.renew();
        EXPECT_TRUE(first->isCancelled());
        EXPECT_FALSE(second->isCancelled());
    }
    EXPECT_TRUE(second->isCancelled());
}

TEST(RequestGuard, OnlyTheLatestRequestOfALiveOwnerIsCurrent)
{
    auto owner = std::make_unique<QObject>();
    RequestGeneration generation;
    const RequestGuard older(owner.get(), generation);
    // Building a second guard on the same generation is what makes the first one stale.
    const RequestGuard newer(owner.get(), generation);
    EXPECT_FALSE(older.isCurrent());
    EXPECT_TRUE(older.ownerAlive());
    EXPECT_TRUE(newer.isCurrent());

    // Outdates the latest request without starting a new one.
    generation.invalidate();
    EXPECT_FALSE(newer.isCurrent());

    // Without a generation, this guard can depend on the owner alone.
    const RequestGuard ownerOnly(owner.get());
    owner.reset();
    EXPECT_FALSE(ownerOnly.ownerAlive());
    EXPECT_FALSE(ownerOnly.isCurrent());
}

TEST(SleepFor, WaitsTheWholeDelayUnlessCancelled)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(test::awaitTask(sleepFor(30ms, CancelToken::create())));
    EXPECT_GE(clock.elapsed(), 30);
    // A null token is allowed: the wait cannot be cancelled and ends with true.
    EXPECT_TRUE(test::awaitTask(sleepFor(1ms, nullptr)));

    const CancelTokenPtr early = CancelToken::create();
    early->cancel();
    EXPECT_FALSE(test::awaitTask(sleepFor(1h, early)));

    // A cancel ends the wait at once, not when the delay would have passed.
    const CancelTokenPtr token = CancelToken::create();
    // Runs on a turn of the event loop, so the cancel comes while the sleep is already waiting,
    // unlike the case above.
    QTimer::singleShot(0, token.get(), &CancelToken::cancel);
    EXPECT_FALSE(test::awaitTask(sleepFor(1h, token), 5s));
}
