/*
 * Exercises TransferHandler, which holds one transfer's status, result, response, done and
 * progress callbacks, waiters, part handlers and cancel flag, along with CopyStreamWithProgress
 * and the AsyncContext wrapper. Status changes go through ChangeStatus and its variants. These may
 * refuse a change, and a refused change keeps the stored result. Reaching a final status runs the
 * done callback once and only then wakes WaitForFinalStatus callers. Bytes from AdvanceProgress,
 * on the handler or on its part handlers, feed one serialized progress callback whose reported
 * count stays below the total until the transfer completes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "request/ObjectReq.h"
#include "support/RefusingBuf.h"
#include "trsf/AsyncContext.h"
#include "trsf/TransferHandler.h"

using namespace zuzezi_zid;

namespace {

std::shared_ptr<TransferHandler> MakeHandler() { return std::make_shared<TransferHandler>(); }

ZidResult ResultWithMessage(const std::string& msg) {
    ZidResult r;
    r.SetErrorMsg(msg);
    return r;
}

}  // namespace

// Each row sets two statuses on a fresh handler and names the one that must remain. A final status
// refuses a later different final one, so FAILED then COMPLETED keeps FAILED, except that CANCELED
// gives way to ABORTED. A non-final status such as IN_PROGRESS or RETRY_ON_BACKUP_DOMAIN is taken
// even after a final one.
TEST(TransferHandlerTest, StatusChangeRules) {
    struct Case {
        TransferStatus from, to, stored;
    };
    const Case cases[] = {
        {FAILED, COMPLETED, FAILED},
        {CANCELED, ABORTED, ABORTED},
        {COMPLETED, COMPLETED, COMPLETED},
        {FAILED, IN_PROGRESS, IN_PROGRESS},
        {ABORTED, CANCELED, ABORTED},
        {COMPLETED, FAILED, COMPLETED},
        {NOT_START, COMPLETED, COMPLETED},
        {RETRY_ON_BACKUP_DOMAIN, FAILED, FAILED},
        {COMPLETED, RETRY_ON_BACKUP_DOMAIN, RETRY_ON_BACKUP_DOMAIN},
    };
    for (const auto& c : cases) {
        auto h = MakeHandler();
        h->ChangeStatus(c.from);
        h->ChangeStatus(c.to);
        EXPECT_EQ(h->GetStatus(), c.stored) << c.from << "->" << c.to;
    }
    // Casting raw numbers pins the enum values: 2, 3, 4 and 6 are final, and StatusNames maps them
    // to CANCELED, FAILED, COMPLETED and ABORTED; 0, 1, 5 and 7 are not final.
    for (int s : {2, 3, 4, 6}) {
        EXPECT_TRUE(TransferHandler::IsFinalStatus(static_cast<TransferStatus>(s))) << s;
    }
    for (int s : {0, 1, 5, 7}) {
        EXPECT_FALSE(TransferHandler::IsFinalStatus(static_cast<TransferStatus>(s))) << s;
    }
}

TEST(TransferHandlerTest, StatusNames) {
    // The index is the enum value; 5 and 7 have no name of their own and must print UNKNOWN.
    const char* names[] = {"NOT_START", "IN_PROGRESS", "CANCELED", "FAILED",
                           "COMPLETED", "UNKNOWN",     "ABORTED",  "UNKNOWN"};
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(TransferHandler::StatusName(static_cast<TransferStatus>(s)), names[s]);
    }
    auto h = MakeHandler();
    EXPECT_EQ(h->GetStatusName(), "NOT_START");
}

TEST(TransferHandlerTest, RefusedChangeKeepsTheResult) {
    auto h = MakeHandler();
    // COMPLETED is stored with its result, headers and body. The later FAILED calls are refused
    // and must leave all three as they were, so a late error cannot overwrite a finished
    // transfer's response.
    h->ChangeStatusWithResponse(COMPLETED, ResultWithMessage("first"), {{"ETag", "e"}}, "body");
    h->ChangeStatusWithResult(FAILED, ResultWithMessage("late failure"));
    EXPECT_EQ(h->GetStatus(), COMPLETED);
    EXPECT_EQ(h->GetResult().GetErrorMsg(), "first");
    h->ChangeStatusWithResponse(FAILED, ResultWithMessage("x"), {}, "other");
    EXPECT_EQ(h->GetRespBody(), "body");
    EXPECT_EQ(h->GetRespHeaders().at("ETag"), "e");
    // An allowed change stores the result.
    h->ChangeStatusWithResult(IN_PROGRESS, ResultWithMessage("again"));
    EXPECT_EQ(h->GetResult().GetErrorMsg(), "again");
}

TEST(TransferHandlerTest, DoneCallbackRunsOnceAfterTheFinalStatusIsStored) {
    auto h = MakeHandler();
    int calls = 0;
    TransferStatus seen = NOT_START;
    int user = 0;
    void* seen_user = nullptr;
    std::shared_ptr<TransferHandler> seen_handler;
    h->SetUserData(&user);
    // The callback receives an AsyncContext wrapping this same handler, plus the user data set
    // before. Reading the status inside it proves the final status was stored before the call.
    h->SetDoneCallback([&](const std::shared_ptr<AsyncContext>& ctx, void* data) {
        ++calls;
        seen = ctx->GetTransferHandler()->GetStatus();
        seen_handler = ctx->GetTransferHandler();
        seen_user = data;
    });
    h->ChangeStatus(IN_PROGRESS);
    h->ChangeStatus(RETRY_ON_BACKUP_DOMAIN);
    EXPECT_EQ(calls, 0);
    h->ChangeStatus(FAILED);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, FAILED);
    EXPECT_EQ(seen_handler, h);
    EXPECT_EQ(seen_user, &user);
    h->ChangeStatus(COMPLETED);  // refused
    h->ChangeStatus(FAILED);     // stored again
    // The second FAILED is stored but does not run the callback again.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(h->GetStatus(), FAILED);
}

TEST(TransferHandlerTest, WaiterWakesOnlyOnAFinalStatus) {
    auto h = MakeHandler();
    // Starting in a non-final status makes the waiter block instead of returning at once.
    h->ChangeStatus(RETRY_ON_BACKUP_DOMAIN);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        h->WaitForFinalStatus();
        woke = true;
    });
    // The sleeps let the waiter block and show that the non-final IN_PROGRESS does not wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h->ChangeStatus(IN_PROGRESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(woke.load());
    h->ChangeStatusWithResult(COMPLETED, ResultWithMessage("done"));
    waiter.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(h->GetResult().GetErrorMsg(), "done");
    h->WaitForFinalStatus();  // already final: returns at once
}

// The callbacks dawdle so that a waiter woken too early would see them unfinished.
TEST(TransferHandlerTest, WaitersWakeOnlyAfterTheDoneCallbackReturned) {
    auto h = MakeHandler();
    std::atomic<bool> callback_returned{false};
    std::atomic<int> calls{0};
    TransferStatus status_inside = NOT_START;
    std::string result_inside;
    // Inside the callback, the getters must already see COMPLETED and the stored result, and
    // WaitUntilFinish on its own context must return. None of these may block on the change that
    // is still running the callback.
    h->SetDoneCallback([&](const std::shared_ptr<AsyncContext>& ctx, void*) {
        ++calls;
        // Its own getters and a wait on its own transfer must not block it.
        status_inside = ctx->GetStatus();
        ctx->WaitUntilFinish();
        result_inside = ctx->GetResult().GetErrorMsg();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        callback_returned = true;
    });
    std::atomic<int> waiting{0};
    std::vector<int> saw_callback_returned(4, -1);
    std::vector<std::thread> waiters;
    for (size_t i = 0; i < saw_callback_returned.size(); ++i) {
        waiters.emplace_back([&, i] {
            ++waiting;
            h->WaitForFinalStatus();
            // Records whether the callback had fully returned when this waiter woke; every waiter
            // must record 1.
            saw_callback_returned[i] = callback_returned.load() ? 1 : 0;
        });
    }
    while (waiting.load() < 4) std::this_thread::yield();
    // The final change runs on its own thread because it stays inside the dawdling callback while
    // the waiters are parked.
    std::thread finisher([&] { h->ChangeStatusWithResult(COMPLETED, ResultWithMessage("done")); });
    for (auto& w : waiters) w.join();
    finisher.join();
    EXPECT_EQ(saw_callback_returned, std::vector<int>(4, 1));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(status_inside, COMPLETED);
    EXPECT_EQ(result_inside, "done");
}

TEST(TransferHandlerTest, NoProgressCallbackRunsOnceAWaiterWoke) {
    auto h = MakeHandler();
    h->SetTotalSize(100);
    std::atomic<bool> entered{false};
    std::atomic<bool> progress_returned{false};
    std::atomic<int> progress_calls{0};
    // The callback stays inside the reporting path until the status is COMPLETED, then dawdles. If
    // WaitForFinalStatus returned before the callback finished, progress_returned would still be
    // false.
    h->SetTransferProgressCallback([&](uint64_t, uint64_t, void*) {
        ++progress_calls;
        entered = true;
        while (h->GetStatus() != COMPLETED) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        progress_returned = true;
    });
    std::thread mover([&] { h->AdvanceProgress(10); });
    while (!entered.load()) std::this_thread::yield();
    h->ChangeStatus(COMPLETED);
    h->WaitForFinalStatus();
    EXPECT_TRUE(progress_returned.load());
    mover.join();
    h->AdvanceProgress(10);  // counted, but no callback once final
    // Bytes after the final status still count, 10 + 10 = 20, but they report nothing.
    EXPECT_EQ(h->GetTransferred(), 20u);
    EXPECT_EQ(progress_calls.load(), 1);
}

TEST(TransferHandlerTest, ProgressIsCappedAtTheTotal) {
    auto h = MakeHandler();
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    h->SetTransferProgressCallback(
        [&](uint64_t done, uint64_t total, void*) { calls.emplace_back(done, total); });
    // Before any total is set the call reports (0, 0). The 10 bytes also do not show in the next
    // report, which is 60 rather than 70.
    h->AdvanceProgress(10);
    h->SetTotalSize(100);
    // 60 + 60 = 120 passes the total of 100, so the count stops at 100 and the report at 99 until
    // COMPLETED adds the final (100, 100).
    h->AdvanceProgress(60);
    h->AdvanceProgress(60);
    EXPECT_EQ(h->GetTransferred(), 100u);
    // The total itself waits for the completion.
    std::vector<std::pair<uint64_t, uint64_t>> expected = {{0, 0}, {60, 100}, {99, 100}};
    EXPECT_EQ(calls, expected);
    h->ChangeStatus(COMPLETED);
    expected.emplace_back(100, 100);
    EXPECT_EQ(calls, expected);
}

// Whatever moved the bytes, the total is reported by a completed transfer only, once.
TEST(TransferHandlerTest, OnlyACompletedTransferReportsItsTotal) {
    const TransferStatus ends[] = {COMPLETED, FAILED, CANCELED};
    for (TransferStatus end : ends) {
        SCOPED_TRACE(TransferHandler::StatusName(end));
        auto h = MakeHandler();
        h->SetTotalSize(50);
        std::vector<uint64_t> seen;
        h->SetTransferProgressCallback([&](uint64_t done, uint64_t, void*) { seen.push_back(done); });
        // Traced: 20 reports 20; 20 + 30 = 50 reaches the total and reports 49; the third advance
        // adds no new report; only COMPLETED then reports 50.
        h->AdvanceProgress(20);
        h->AdvanceProgress(30);
        h->AdvanceProgress(30);  // a repeat beyond the total
        h->ChangeStatus(end);
        h->ChangeStatus(COMPLETED);  // refused after another final status
        std::vector<uint64_t> expected = {20, 49};
        if (end == COMPLETED) expected.push_back(50);
        EXPECT_EQ(seen, expected);
    }
}

// Several threads move bytes at once; the one callback sees a rising count and the last
// value is the full count.
TEST(TransferHandlerTest, ProgressNeverStepsBackAcrossThreads) {
    auto h = MakeHandler();
    const uint64_t kThreads = 8, kSteps = 5000;
    // The total is one byte above the full count, so the last report, 40000, is shown as is and
    // not held back to total minus one.
    h->SetTotalSize(kThreads * kSteps + 1);
    std::mutex mu;
    std::vector<uint64_t> seen;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // The inside counter catches two threads in the callback at once, which the handler must
    // prevent by serializing the calls. The mutex guards only the test's vector.
    h->SetTransferProgressCallback([&](uint64_t done, uint64_t, void*) {
        if (++inside > 1) overlapped = true;
        {
            std::lock_guard<std::mutex> lock(mu);
            seen.push_back(done);
        }
        --inside;
    });
    std::vector<std::thread> threads;
    for (uint64_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (uint64_t i = 0; i < kSteps; ++i) h->AdvanceProgress(1);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlapped.load());
    ASSERT_FALSE(seen.empty());
    // Strictly rising means no thread may report an older count after a newer one, and no count
    // may be reported twice.
    for (size_t i = 1; i < seen.size(); ++i) {
        ASSERT_LT(seen[i - 1], seen[i]) << "at call " << i;
    }
    EXPECT_EQ(seen.back(), kThreads * kSteps);
}

// A part sent again counts only the bytes past what an earlier attempt of it moved, and
// the whole transfer's cancel reaches it.
TEST(TransferHandlerTest, PartSentAgainCountsItsBytesOnce) {
    auto whole = MakeHandler();
    whole->SetTotalSize(1000);
    // Each part handler adds into the whole transfer's count and sees the whole transfer's cancel
    // flag.
    auto part = whole->NewPartHandler();
    auto other = whole->NewPartHandler();
    part->AdvanceProgress(300);
    // After StartAgain, the part's bytes count only past the 300 its earlier attempt moved. The
    // next 200 adds nothing, and 200 + 150 = 350 adds 50, giving 350.
    part->StartAgain();
    part->AdvanceProgress(200);
    EXPECT_EQ(whole->GetTransferred(), 300u);
    part->AdvanceProgress(150);
    EXPECT_EQ(whole->GetTransferred(), 350u);
    other->AdvanceProgress(100);  // another part counts on its own
    EXPECT_EQ(whole->GetTransferred(), 450u);
    EXPECT_TRUE(part->IsNotCancelled());
    whole->Cancel();
    EXPECT_FALSE(part->IsNotCancelled());
}

// A transfer run again from its first byte (on the backup domain) counts only what goes
// past its first run, and its parts' bytes too.
TEST(TransferHandlerTest, PassRunAgainCountsItsBytesOnce) {
    auto whole = MakeHandler();
    whole->SetTotalSize(1000);
    std::vector<uint64_t> seen;
    whole->SetTransferProgressCallback([&](uint64_t done, uint64_t, void*) { seen.push_back(done); });
    whole->NewPartHandler()->AdvanceProgress(300);
    // StartAgain on the whole restarts the pass. The new part's 200 stays under the first run's
    // 300 and reports nothing. The whole's own 250 then brings the pass to 450, adding 150.
    whole->StartAgain();
    whole->NewPartHandler()->AdvanceProgress(200);
    EXPECT_EQ(whole->GetTransferred(), 300u);
    whole->AdvanceProgress(250);
    EXPECT_EQ(whole->GetTransferred(), 450u);
    EXPECT_EQ(seen, (std::vector<uint64_t>{300, 450}));
}

// The task holding the final status lets the waiters, the done callback and GetStatus()
// learn of it only when it publishes it.
TEST(TransferHandlerTest, HeldFinalStatusIsShownOnlyWhenPublished) {
    auto h = MakeHandler();
    int done_calls = 0;
    h->SetDoneCallback([&](const std::shared_ptr<AsyncContext>&, void*) { ++done_calls; });
    int progress_calls = 0;
    h->SetTransferProgressCallback([&](uint64_t, uint64_t, void*) { ++progress_calls; });
    // While held, a final status is stored but hidden from GetStatus, the done callback and
    // waiters; non-final changes still show at once.
    h->HoldFinalStatus();
    h->ChangeStatus(IN_PROGRESS);
    EXPECT_EQ(h->GetStatus(), IN_PROGRESS);  // what is not final shows at once
    h->ChangeStatusWithResult(FAILED, ResultWithMessage("held"));
    EXPECT_EQ(h->GetStatus(), IN_PROGRESS);
    EXPECT_EQ(done_calls, 0);
    h->AdvanceProgress(1);  // the outcome is decided: no progress is reported
    EXPECT_EQ(progress_calls, 0);
    h->ChangeStatus(COMPLETED);  // refused after the held failure
    // PublishFinalStatus returns true when a final status is held, then shows it, runs the done
    // callback and frees waiters. With only RETRY_ON_BACKUP_DOMAIN held, as below, it returns
    // false and the status stays as it is.
    EXPECT_TRUE(h->PublishFinalStatus());
    EXPECT_EQ(h->GetStatus(), FAILED);
    EXPECT_EQ(done_calls, 1);
    h->WaitForFinalStatus();
    EXPECT_EQ(h->GetResult().GetErrorMsg(), "held");

    auto open = MakeHandler();
    open->HoldFinalStatus();
    open->ChangeStatus(RETRY_ON_BACKUP_DOMAIN);
    EXPECT_FALSE(open->PublishFinalStatus());
    EXPECT_EQ(open->GetStatus(), RETRY_ON_BACKUP_DOMAIN);
}

TEST(TransferHandlerTest, ConcurrentProgressCountsEveryByte) {
    auto h = MakeHandler();
    // A total of 2^40 keeps the cap out of reach, so the check is only that concurrent adds are
    // not lost: 8 × 10000 × 3 = 240000.
    h->SetTotalSize(1ULL << 40);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                h->AdvanceProgress(3);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(h->GetTransferred(), 8u * 10000u * 3u);
}

TEST(TransferHandlerTest, BindRequestCopiesNamesAndCallbacks) {
    GetObjectByFileReq req("bucket-1", "dir/obj", "/tmp/local.bin");
    int user = 0;
    int progress_calls = 0;
    req.SetUserData(&user);
    req.SetTransferProgressCallback([&](uint64_t, uint64_t, void*) { ++progress_calls; });
    auto h = MakeHandler();
    // Copies the bucket, object name, local path, user data and progress callback from the request
    // into the handler.
    h->BindRequest(req);
    EXPECT_EQ(h->GetBucketName(), "bucket-1");
    EXPECT_EQ(h->GetObjectName(), req.GetObjectName());
    EXPECT_EQ(h->GetLocalFilePath(), "/tmp/local.bin");
    EXPECT_EQ(h->GetUserData(), &user);
    h->AdvanceProgress(1);
    EXPECT_EQ(progress_calls, 1);
    req.SetUserData(nullptr);  // later changes do not reach the handler
    EXPECT_EQ(h->GetUserData(), &user);
}

TEST(CopyStreamTest, BlocksProgressAndTotal) {
    const std::string data(20000, 'q');
    auto h = MakeHandler();
    h->SetTotalSize(data.size());
    std::vector<uint64_t> seen;
    h->SetTransferProgressCallback([&](uint64_t done, uint64_t, void*) { seen.push_back(done); });
    std::istringstream in(data);
    std::ostringstream out;
    // Traced: 20000 bytes in 8192-byte blocks are 8192, 8192 and 3616. The third report reaches
    // the total and shows 19999 because the transfer is not COMPLETED.
    EXPECT_EQ(CopyStreamWithProgress(h, in, out, 8192), 20000u);
    EXPECT_EQ(out.str(), data);
    EXPECT_EQ(seen, (std::vector<uint64_t>{8192, 16384, 19999}));

    std::istringstream in2(data);
    std::ostringstream out2;
    // A null handler is accepted; the copy then runs in 7-byte blocks and moves all 20000 bytes.
    EXPECT_EQ(CopyStreamWithProgress(nullptr, in2, out2, 7), 20000u);
    EXPECT_EQ(out2.str(), data);
}

TEST(CopyStreamTest, CancelledCopyWritesNothing) {
    auto h = MakeHandler();
    h->Cancel();
    EXPECT_FALSE(h->IsNotCancelled());
    EXPECT_EQ(h->GetStatus(), NOT_START);  // cancel only sets the flag
    std::istringstream in("some bytes");
    std::ostringstream out;
    // A set cancel flag makes the copy throw UserCancelException before any byte is written.
    EXPECT_THROW(CopyStreamWithProgress(h, in, out, 4), UserCancelException);
    EXPECT_EQ(out.str(), "");

    std::istringstream empty("");
    // With empty input the cancelled copy returns 0 instead of throwing.
    EXPECT_EQ(CopyStreamWithProgress(h, empty, out, 4), 0u);
}

TEST(CopyStreamTest, ShortOrFailedWriteFails) {
    const std::string data(100, 'w');
    // For each limit, copying 100 bytes in 32-byte blocks must end in std::ios_base::failure.
    for (size_t limit : {size_t(0), size_t(10), size_t(64)}) {
        zid_test::RefusingBuf buf(limit);
        std::ostream out(&buf);
        std::istringstream in(data);
        EXPECT_THROW(CopyStreamWithProgress(nullptr, in, out, 32), std::ios_base::failure) << limit;
    }
}

TEST(CopyStreamTest, ZeroBufferSizeIsRefused) {
    std::istringstream in("x");
    std::ostringstream out;
    // A block size of zero must throw before anything is written.
    EXPECT_ANY_THROW(CopyStreamWithProgress(nullptr, in, out, 0));
    EXPECT_EQ(out.str(), "");
}

TEST(AsyncContextTest, ForwardsToItsHandler) {
    auto h = MakeHandler();
    // The context holds the same handler and forwards status, cancel, wait and result to it.
    // Cancel only sets the flag, so CANCELED is stored by hand before the wait can return.
    AsyncContext ctx(h);
    EXPECT_EQ(ctx.GetTransferHandler(), h);
    EXPECT_EQ(ctx.GetStatus(), NOT_START);
    ctx.Cancel();
    EXPECT_FALSE(h->IsNotCancelled());
    h->ChangeStatusWithResult(CANCELED, ResultWithMessage("Request canceled by user"));
    ctx.WaitUntilFinish();
    EXPECT_EQ(ctx.GetResult().GetErrorMsg(), "Request canceled by user");
}
