/*
 * Wraps the storage client's object operations behind one facade and runs asynchronous transfers
 * on a process-wide thread pool. Each ZidAPI copies its configuration into a shared pointer that
 * its object, bucket and service operations use, and an asynchronous job captures that pointer as
 * well. Construction and destruction count live facades under one mutex, and the HTTP and HTTPS
 * stream factories and SSL are set up on the first one. An asynchronous call builds a
 * TransferHandler, wraps the chosen operation in a closure that owns its own request copy, and
 * hands it to Dispatch. Dispatch either starts a pool task or queues the work for a running worker
 * to drain. Most synchronous calls pass their operation through WithBackupDomainRetry as a lambda
 * that takes the backup flag.
 */
#include "ZidAPI.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPSStreamFactory.h>
#include <Poco/Net/HTTPStreamFactory.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/TaskManager.h>
#include <Poco/ThreadPool.h>
#include <Poco/URIStreamOpener.h>

#include "AsyncTask.h"
#include "ClientSettings.h"
#include "trsf/AsyncContext.h"
#include "trsf/TransferHandler.h"
#include "util/LogUtil.h"

namespace zuzezi_zid {

namespace {

// Plain globals with trivial destructors: facades may be destroyed during static teardown.
std::mutex g_setup_mutex;
// Facades whose InitNetwork completed and that are not yet released; guarded by g_setup_mutex.
int g_instance_count = 0;
// True while at least one facade is counted; ReleaseNetwork clears it when the count drops to
// zero.
bool g_initialized = false;
// Set once and never cleared, so the stream factories and initializeSSL run at most once per
// process, even when every facade is destroyed and a new one is made later.
bool g_registered = false;

// A host program may have registered a scheme itself; registering it again would throw.
void RegisterStreamFactories() {
    // The process-wide default opener, shared with any other code of the host program.
    Poco::URIStreamOpener& opener = Poco::URIStreamOpener::defaultOpener();
    try {
        // The scheme check and the registration are not atomic; the ExistsException catch covers a
        // registration made in between.
        if (!opener.supportsScheme("http")) {
            Poco::Net::HTTPStreamFactory::registerFactory();
        }
    } catch (const Poco::ExistsException&) {
    }
    try {
        if (!opener.supportsScheme("https")) {
            Poco::Net::HTTPSStreamFactory::registerFactory();
        }
    } catch (const Poco::ExistsException&) {
    }
}

// Never destroyed: a transfer may still run on a pool thread while the process exits.
Poco::ThreadPool& AsyncPool() {
    // Built once, on first use, so the configured size is read only here; a later
    // SetAsynThreadPoolSize changes nothing. For example, size 1 gives a maximum of 2, size 8
    // gives 8, and a value above INT_MAX is clamped to INT_MAX.
    static Poco::ThreadPool* pool = [] {
        uint32_t size = ClientSettings::GetAsynThreadPoolSize();
        // The pool keeps two threads; a smaller maximum trips Poco's min <= max check.
        int max_capacity = static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(size, 2), INT_MAX));
        // Poco's arguments are name, minimum threads, maximum threads, idle seconds before an
        // extra thread is stopped, and stack size (0 for the default). The pool is never deleted.
        return new Poco::ThreadPool("aysnc_pool", 2, max_capacity, 60, 0);
    }();
    return *pool;
}

// Work that found every pool thread busy waits here; a finishing worker picks it up, so a
// caller is never refused and no more than the pool's capacity runs at once.
struct PendingWork {
    // Guards both the queue and the running count; Dispatch and RunQueued change them only while
    // holding it.
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    // Slots claimed by Dispatch, meaning workers started or about to start. A slot is handed back
    // only by a worker that finds the queue empty, or by Dispatch when starting fails.
    int running = 0;
};

// Allocated and never freed, like the pool, so workers still draining the queue during exit never
// touch a destroyed object.
PendingWork& Pending() {
    static PendingWork* pending = new PendingWork();
    return *pending;
}

// Runs on a pool thread. It executes the job, then keeps taking queued work until the queue is
// empty. The emptiness check and the decrement of running happen under the same lock Dispatch uses
// to decide whether to queue, so queued work is always picked up by some worker.
void RunQueued(std::function<void()> job) {
    PendingWork& pending = Pending();
    for (;;) {
        try {
            // Runs without the lock held, so other callers can queue work while a transfer runs.
            job();
        } catch (...) {
            // Each job reports its own failure to its handler; nothing may stop the queue.
        }
        std::lock_guard<std::mutex> lock(pending.mutex);
        if (pending.queue.empty()) {
            --pending.running;
            return;
        }
        // Replaces the finished job; the worker keeps its slot, so running does not change.
        job = std::move(pending.queue.front());
        pending.queue.pop_front();
    }
}

// Logs the message, then gives the handler a failed result carrying it and the FAILED status.
void FailHandler(const std::shared_ptr<TransferHandler>& handler, const std::string& message) {
    ZID_LOG_ERR("%s", message.c_str());
    ZidResult result;
    result.SetFail();
    result.SetErrorMsg(message);
    handler->ChangeStatusWithResult(TransferStatus::FAILED, result);
}

// Returns false when the work could not be handed to a thread.
bool Dispatch(const std::function<void()>& job) {
    // The manager starts its tasks on AsyncPool, so capacity here and in the pool are the same.
    Poco::TaskManager* manager = ZidAPI::AsyncTaskManager();
    PendingWork& pending = Pending();
    {
        std::lock_guard<std::mutex> lock(pending.mutex);
        // For example, with capacity 2 and two slots taken, a third job is queued and true is
        // returned at once; the job runs when either worker finishes its current job.
        if (pending.running >= AsyncPool().capacity()) {
            pending.queue.push_back(job);
            return true;
        }
        // The slot is claimed before the thread is started, so a concurrent Dispatch already
        // counts it.
        ++pending.running;
    }
    // A worker that just gave up its slot may not be back in the pool yet: wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        try {
            // Each started task runs RunQueued, so the new worker also drains jobs queued after
            // this one.
            manager->start(new AsyncTask([job] { RunQueued(job); }));
            return true;
        } catch (const Poco::NoThreadAvailableException&) {
            // Gives up after about 10 seconds of finding no free pool thread, polling every
            // millisecond.
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } catch (...) {
            // Any other failure to start ends the attempts at once, with no wait.
            break;
        }
    }
    // No worker will release the claimed slot, so it is handed back here; otherwise capacity would
    // shrink for good.
    std::lock_guard<std::mutex> lock(pending.mutex);
    --pending.running;
    return false;
}

// One transfer on a pool thread. The closure owns everything it touches (configuration,
// request copy, handler), so the facade may be gone by the time it runs.
template <typename Req, typename Resp>
using AsyncPass = std::function<ZidResult(ObjectOp&, const Req&, Resp*,
                                          const std::shared_ptr<TransferHandler>&, bool)>;

// Returns an AsyncContext on the handler at once, before the job runs. The request is copied into
// the closure, so the caller's request may go out of scope. When dispatch fails, the handler is
// already failed by the time the context is returned.
template <typename Req, typename Resp>
std::shared_ptr<AsyncContext> StartAsync(const std::shared_ptr<ZidConfig>& config, const Req& req,
                                         const std::shared_ptr<TransferHandler>& handler,
                                         AsyncPass<Req, Resp> pass,
                                         std::function<void(const Req&)> before_backup_pass) {
    // Everything is captured by value. The shared config means SetCredentials on the facade also
    // reaches jobs not yet run.
    auto job = [config, req_copy = Req(req), handler, pass, before_backup_pass]() {
        // The operation decides the outcome, but only this task announces it, once the
        // operation's files, locks and threads are let go: a waiter may reuse them at once.
        handler->HoldFinalStatus();
        try {
            // A fresh operation is built on the worker thread from the shared configuration, not
            // the facade's own ObjectOp.
            ObjectOp op(config);
            Resp resp;
            // The pass's return value is ignored; the outcome is read from the handler's status
            // and result.
            pass(op, req_copy, &resp, handler, false);
            // A second pass is made only when the first one left the handler in
            // RETRY_ON_BACKUP_DOMAIN. It reuses the same operation and response.
            if (handler->GetStatus() == TransferStatus::RETRY_ON_BACKUP_DOMAIN) {
                if (before_backup_pass) {
                    // The per-type hook runs before the handler is restarted; for stream uploads
                    // it rewinds the stream to 0.
                    before_backup_pass(req_copy);
                }
                handler->StartAgain();
                pass(op, req_copy, &resp, handler, true);
            }
        } catch (const std::exception& e) {
            // An exception from either pass becomes a FAILED status with its text, so it never
            // leaves the pool thread.
            FailHandler(handler, std::string("Asynchronous transfer stopped by an exception: ") + e.what());
        } catch (...) {
            FailHandler(handler, "Asynchronous transfer stopped by an unknown exception");
        }
        // Asked for, a cancel is no error: named once here, before any waiter wakes.
        if (!handler->IsNotCancelled() && !handler->GetResult().IsSucc()) {
            // Logged only when the handler reports a cancel and the result is not a success.
            ZID_LOG_INFO("transfer of %s/%s cancelled by user", handler->GetBucketName().c_str(),
                         handler->GetObjectName().c_str());
        }
        // A waiter must always wake up.
        if (!handler->PublishFinalStatus()) {
            FailHandler(handler, "Asynchronous transfer ended without a final status");
        }
    };
    // When no thread could be had, the handler is failed on the caller's thread, and the job never
    // runs.
    if (!Dispatch(job)) {
        FailHandler(handler, "No thread of the asynchronous pool became free for the transfer");
    }
    return std::make_shared<AsyncContext>(handler);
}

// Binds the request to the handler; the asynchronous put calls then set the total size on it
// before starting.
std::shared_ptr<TransferHandler> NewHandler(const ObjectReq& req) {
    auto handler = std::make_shared<TransferHandler>();
    handler->BindRequest(req);
    return handler;
}

// A file that cannot be opened reports -1: it must not become a total of 2^64-1.
uint64_t FileTotal(const PutObjectByFileReq& req) {
    // For example, -1 (unreadable) and 0 both give 0, and 1024 gives 1024.
    int64_t size = req.GetLocalFileSize();
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// The flags are cleared first: an eof or fail bit left by an earlier read would make seekg fail.
void RewindInput(std::istream& is, std::streampos start) {
    is.clear();
    is.seekg(start);
    // A stream that cannot seek is sent from where it stands rather than not at all.
    if (is.fail()) {
        // Clears the failure of the seek itself so later reads are not refused.
        is.clear();
    }
}

}  // namespace

// The region is checked before InitNetwork. A constructor that throws therefore never counts an
// instance, and since no destructor runs, no decrement is needed.
ZidAPI::ZidAPI(const ZidConfig& config)
    : m_config(std::make_shared<ZidConfig>(config)),
      m_object_op(m_config),
      m_bucket_op(m_config),
      m_service_op(m_config) {
    if (!m_config->CheckRegion()) {
        throw std::invalid_argument("Invalid region configuration in ZidConfig :" + m_config->GetRegion());
    }
    InitNetwork();
}

// Every completed constructor is matched by one ReleaseNetwork here.
ZidAPI::~ZidAPI() { ReleaseNetwork(); }

void ZidAPI::InitNetwork() {
    std::lock_guard<std::mutex> lock(g_setup_mutex);
    // Only the first facade after the count reached zero gets here; g_registered decides whether
    // the factories and SSL still need setting up.
    if (!g_initialized) {
        if (!g_registered) {
            RegisterStreamFactories();
            Poco::Net::initializeSSL();
            g_registered = true;
        }
        g_initialized = true;
    }
    // Counted only once the set-up has succeeded, so the destructor's decrement matches.
    ++g_instance_count;
}

void ZidAPI::ReleaseNetwork() {
    std::lock_guard<std::mutex> lock(g_setup_mutex);
    --g_instance_count;
    // At zero only g_initialized is cleared. The factories and SSL stay registered, and
    // g_registered keeps them from being registered twice.
    if (g_initialized && g_instance_count == 0) {
        g_initialized = false;
    }
}

int ZidAPI::GetInstanceCount() {
    std::lock_guard<std::mutex> lock(g_setup_mutex);
    return g_instance_count;
}

void ZidAPI::SetCredentials(const std::string& access_key, const std::string& secret_key,
                            const std::string& token) {
    // Changes the shared configuration, which this facade's operations and every asynchronous job
    // it started hold.
    m_config->SetCredentials(access_key, secret_key, token);
}

// One manager for the whole process over AsyncPool, created on first use and never deleted.
Poco::TaskManager* ZidAPI::AsyncTaskManager() {
    static Poco::TaskManager* manager = new Poco::TaskManager(AsyncPool());
    return manager;
}

// ---- asynchronous transfers -------------------------------------------------------

std::shared_ptr<AsyncContext> ZidAPI::AsyncPutObject(const AsyncPutObjectReq& req) {
    // The total comes from the local file size before dispatch; an unreadable file gives 0.
    auto handler = NewHandler(req);
    handler->SetTotalSize(FileTotal(req));
    return StartAsync<AsyncPutObjectReq, PutObjectByFileResp>(
        m_config, req, handler,
        [](ObjectOp& op, const AsyncPutObjectReq& r, PutObjectByFileResp* resp,
           const std::shared_ptr<TransferHandler>& h, bool backup) {
            return op.PutObject(r, resp, h, backup);
        },
        nullptr);
}

std::shared_ptr<AsyncContext> ZidAPI::AsyncPutObject(const AsyncPutObjectReq& req,
                                                     Poco::TaskManager*& task_manager) {
    // Hands the caller the shared process-wide manager, not one made for this transfer.
    task_manager = AsyncTaskManager();
    return AsyncPutObject(req);
}

std::shared_ptr<AsyncContext> ZidAPI::AsyncPutObject(const AsyncPutObjectByStreamReq& req) {
    auto handler = NewHandler(req);
    std::istream& is = req.GetStream();
    is.clear();
    // The total is the stream's end offset from 0. For example, a 500-byte stream positioned at
    // 100 gets a total of 500 and is then sent from 0, not from 100.
    is.seekg(0, std::ios::end);
    std::streamoff end = is.tellg();
    handler->SetTotalSize(end > 0 ? static_cast<uint64_t>(end) : 0);
    RewindInput(is, 0);
    return StartAsync<AsyncPutObjectByStreamReq, PutObjectByStreamResp>(
        m_config, req, handler,
        [](ObjectOp& op, const AsyncPutObjectByStreamReq& r, PutObjectByStreamResp* resp,
           const std::shared_ptr<TransferHandler>& h, bool backup) {
            return op.PutObject(r, resp, h, backup);
        },
        [](const AsyncPutObjectByStreamReq& r) { RewindInput(r.GetStream(), 0); });
}

std::shared_ptr<AsyncContext> ZidAPI::AsyncPutObject(const AsyncPutObjectByStreamReq& req,
                                                     Poco::TaskManager*& task_manager) {
    task_manager = AsyncTaskManager();
    return AsyncPutObject(req);
}

std::shared_ptr<AsyncContext> ZidAPI::AsyncMultiPutObject(const AsyncMultiPutObjectReq& req) {
    auto handler = NewHandler(req);
    handler->SetTotalSize(FileTotal(req));
    return StartAsync<AsyncMultiPutObjectReq, MultiPutObjectResp>(
        m_config, req, handler,
        [](ObjectOp& op, const AsyncMultiPutObjectReq& r, MultiPutObjectResp* resp,
           const std::shared_ptr<TransferHandler>& h, bool backup) {
            return op.MultiUploadObject(r, resp, h, backup);
        },
        nullptr);
}

std::shared_ptr<AsyncContext> ZidAPI::AsyncMultiPutObject(const AsyncMultiPutObjectReq& req,
                                                          Poco::TaskManager*& task_manager) {
    task_manager = AsyncTaskManager();
    return AsyncMultiPutObject(req);
}

// Downloads set no total here; the handler's total is left to the operation.
std::shared_ptr<AsyncContext> ZidAPI::AsyncGetObject(const AsyncGetObjectReq& req) {
    return StartAsync<AsyncGetObjectReq, GetObjectByFileResp>(
        m_config, req, NewHandler(req),
        [](ObjectOp& op, const AsyncGetObjectReq& r, GetObjectByFileResp* resp,
           const std::shared_ptr<TransferHandler>& h, bool backup) {
            return op.GetObject(r, resp, h, backup);
        },
        nullptr);
}

std::shared_ptr<AsyncContext> ZidAPI::AsyncGetObject(const AsyncGetObjectReq& req,
                                                     Poco::TaskManager*& task_manager) {
    task_manager = AsyncTaskManager();
    return AsyncGetObject(req);
}

std::shared_ptr<AsyncContext> ZidAPI::AsyncResumableGetObject(const AsyncGetObjectReq& req) {
    return StartAsync<AsyncGetObjectReq, GetObjectByFileResp>(
        m_config, req, NewHandler(req),
        [](ObjectOp& op, const AsyncGetObjectReq& r, GetObjectByFileResp* resp,
           const std::shared_ptr<TransferHandler>& h, bool backup) {
            return op.ResumableGetObject(r, resp, h, backup);
        },
        nullptr);
}

std::shared_ptr<AsyncContext> ZidAPI::AsyncResumableGetObject(const AsyncGetObjectReq& req,
                                                              Poco::TaskManager*& task_manager) {
    task_manager = AsyncTaskManager();
    return AsyncResumableGetObject(req);
}

std::shared_ptr<AsyncContext> ZidAPI::AsyncMultiGetObject(const AsyncMultiGetObjectReq& req) {
    return StartAsync<AsyncMultiGetObjectReq, GetObjectByFileResp>(
        m_config, req, NewHandler(req),
        [](ObjectOp& op, const AsyncMultiGetObjectReq& r, GetObjectByFileResp* resp,
           const std::shared_ptr<TransferHandler>& h, bool backup) {
            return op.MultiThreadDownload(r, resp, h, backup);
        },
        nullptr);
}

std::shared_ptr<AsyncContext> ZidAPI::AsyncMultiGetObject(const AsyncMultiGetObjectReq& req,
                                                          Poco::TaskManager*& task_manager) {
    task_manager = AsyncTaskManager();
    return AsyncMultiGetObject(req);
}

// ---- synchronous object methods -----------------------------------------------------

ZidResult ZidAPI::PutObject(const PutObjectByFileReq& req, PutObjectByFileResp* resp) {
    // The operation gets no handler here; the lambda only forwards the backup flag it is given.
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.PutObject(req, resp, nullptr, backup);
    });
}

ZidResult ZidAPI::PutObject(const PutObjectByStreamReq& req, PutObjectByStreamResp* resp) {
    std::istream& is = req.GetStream();
    // Recorded before the first pass, so a repeated pass can be rewound to where the caller left
    // the stream; tellg gives -1 on a failed stream, and 0 is used then.
    const std::streampos start = is.tellg();
    return WithBackupDomainRetry(
        m_object_op,
        [&](bool backup) { return m_object_op.PutObject(req, resp, nullptr, backup); },
        [&] { RewindInput(is, start == std::streampos(-1) ? std::streampos(0) : start); });
}

ZidResult ZidAPI::GetObject(const GetObjectByStreamReq& req, GetObjectResp* resp) {
    std::ostream& os = req.GetStream();
    // Output position before the first pass; -1 from a failed stream falls back to 0 as in the
    // put.
    const std::streampos start = os.tellp();
    return WithBackupDomainRetry(
        m_object_op, [&](bool backup) { return m_object_op.GetObject(req, resp, backup); },
        [&] {
            // The failed pass may have written part of the body: write over it.
            os.clear();
            os.seekp(start == std::streampos(-1) ? std::streampos(0) : start);
        });
}

ZidResult ZidAPI::GetObject(const GetObjectByFileReq& req, GetObjectByFileResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.GetObject(req, resp, nullptr, backup);
    });
}

ZidResult ZidAPI::MultiGetObject(const GetObjectByFileReq& req, GetObjectByFileResp* resp) {
    // The operation makes its own backup-domain pass.
    GetObjectByFileReq plain(req);
    // Passed as a copy, and no WithBackupDomainRetry wrapper is used.
    return m_object_op.MultiGetObject(plain, resp);
}

ZidResult ZidAPI::DeleteObject(const DeleteObjectReq& req, DeleteObjectResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.DeleteObject(req, resp, backup);
    });
}

ZidResult ZidAPI::DeleteObjects(const DeleteObjectsReq& req, DeleteObjectsResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.DeleteObjects(req, resp, backup);
    });
}

ZidResult ZidAPI::HeadObject(const HeadObjectReq& req, HeadObjectResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.HeadObject(req, resp, backup);
    });
}

ZidResult ZidAPI::InitMultiUpload(const InitMultiUploadReq& req, InitMultiUploadResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.InitMultiUpload(req, resp, backup);
    });
}

ZidResult ZidAPI::UploadPartData(const UploadPartDataReq& req, UploadPartDataResp* resp) {
    std::istream& is = req.GetStream();
    const std::streampos start = is.tellg();
    return WithBackupDomainRetry(
        m_object_op,
        [&](bool backup) { return m_object_op.UploadPartData(req, resp, backup); },
        [&] { RewindInput(is, start == std::streampos(-1) ? std::streampos(0) : start); });
}

ZidResult ZidAPI::UploadPartCopyData(const UploadPartCopyDataReq& req, UploadPartCopyDataResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.UploadPartCopyData(req, resp, backup);
    });
}

ZidResult ZidAPI::CompleteMultiUpload(const CompleteMultiUploadReq& req,
                                      CompleteMultiUploadResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.CompleteMultiUpload(req, resp, backup);
    });
}

ZidResult ZidAPI::MultiUploadObject(const PutObjectByFileReq& req, MultiPutObjectResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        // Copied inside the lambda, so each pass starts from a fresh copy of the caller's request.
        PutObjectByFileReq plain(req);
        return m_object_op.MultiUploadObject(plain, resp, nullptr, backup);
    });
}

ZidResult ZidAPI::UploadObjectResumableSingleThreadSync(const PutObjectByFileReq& req,
                                                        ResumableUploadResp* resp) {
    // Runs once, with no backup-domain wrapper.
    PutObjectByFileReq plain(req);
    return m_object_op.UploadObjectResumableSingleThreadSync(plain, resp);
}

ZidResult ZidAPI::AbortMultiUpload(const AbortMultiUploadReq& req, AbortMultiUploadResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.AbortMultiUpload(req, resp, backup);
    });
}

ZidResult ZidAPI::ListParts(const ListPartsReq& req, ListPartsResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.ListParts(req, resp, backup);
    });
}

ZidResult ZidAPI::GetObjectACL(const GetObjectACLReq& req, GetObjectACLResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.GetObjectACL(req, resp, backup);
    });
}

ZidResult ZidAPI::PutObjectACL(const PutObjectACLReq& req, BaseResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.PutObjectACL(req, resp, backup);
    });
}

ZidResult ZidAPI::PutObjectTagging(const PutObjectTaggingReq& req, BaseResp* resp) {
    // The three tagging calls go straight to the operation, with no backup flag and no wrapper.
    return m_object_op.PutObjectTagging(req, resp);
}

ZidResult ZidAPI::GetObjectTagging(const GetObjectTaggingReq& req, GetObjectTaggingResp* resp) {
    return m_object_op.GetObjectTagging(req, resp);
}

ZidResult ZidAPI::DeleteObjectTagging(const DeleteObjectTaggingReq& req, BaseResp* resp) {
    return m_object_op.DeleteObjectTagging(req, resp);
}

ZidResult ZidAPI::PutObjectCopy(const PutObjectCopyReq& req, PutObjectCopyResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.PutObjectCopy(req, resp, backup);
    });
}

ZidResult ZidAPI::Copy(const CopyReq& req, CopyResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.Copy(req, resp, backup);
    });
}

ZidResult ZidAPI::PostObjectRestore(const PostObjectRestoreReq& req, BaseResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.PostObjectRestore(req, resp, backup);
    });
}

ZidResult ZidAPI::PlainObjectRequest(const ObjectReq& req, BaseResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.PlainObjectRequest(req, resp, backup);
    });
}

ZidResult ZidAPI::RetryingPutObjectByStream(const PutObjectByStreamReq& req,
                                            PutObjectByStreamResp* resp) {
    // No backup-domain wrapper; the operation is called once.
    return m_object_op.RetryingPutObjectByStream(req, resp);
}

ZidResult ZidAPI::ResumableGetObject(const GetObjectByFileReq& req, GetObjectByFileResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.ResumableGetObject(req, resp, nullptr, backup);
    });
}

ZidResult ZidAPI::PutObjects(const PutObjectsByDirectoryReq& req, PutObjectsByDirectoryResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.PutObjects(req, resp, backup);
    });
}

ZidResult ZidAPI::PutDirectory(const PutDirectoryReq& req, PutDirectoryResp* resp) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.PutDirectory(req, resp, backup);
    });
}

ZidResult ZidAPI::MoveObject(const MoveObjectReq& req) {
    return WithBackupDomainRetry(m_object_op, [&](bool backup) {
        return m_object_op.MoveObject(req, backup);
    });
}

bool ZidAPI::ObjectExists(const std::string& bucket_name, const std::string& object_name) {
    // Direct call, with no backup-domain wrapper.
    return m_object_op.ObjectExists(bucket_name, object_name);
}

std::string ZidAPI::GeneratePresignedUrl(const GeneratePresignedUrlReq& req) {
    return m_object_op.GeneratePresignedUrl(req);
}

std::string ZidAPI::GeneratePresignedUrl(const std::string& bucket_name,
                                         const std::string& object_name, uint64_t start_time_in_s,
                                         uint64_t end_time_in_s, int http_method) {
    // The lifetime is an unsigned difference: a reversed window would sign for centuries.
    if (end_time_in_s < start_time_in_s) {
        ZID_LOG_ERR("Presigned URL refused, end time %llu is before start time %llu",
                    static_cast<unsigned long long>(end_time_in_s),
                    static_cast<unsigned long long>(start_time_in_s));
        return "";
    }
    // For example, start 1000 and end 4600 give an expiry of 3600 seconds. End 999 with start 1000
    // has already returned "" above.
    GeneratePresignedUrlReq req(bucket_name, object_name, http_method);
    req.SetStartTimeInSec(start_time_in_s);
    req.SetExpiredTimeInSec(end_time_in_s - start_time_in_s);
    return GeneratePresignedUrl(req);
}

std::string ZidAPI::GeneratePresignedUrl(const std::string& bucket_name,
                                         const std::string& object_name, uint64_t start_time_in_s,
                                         uint64_t end_time_in_s) {
    // Same as the five-argument form with the method value fixed at 1.
    return GeneratePresignedUrl(bucket_name, object_name, start_time_in_s, end_time_in_s, 1);
}

std::string ZidAPI::GetObjectUrl(const std::string& bucket, const std::string& object, bool https,
                                 const std::string& region) {
    std::string url = https ? "https://" : "http://";
    // The configuration's own destination domain wins; the process-wide one is used only when it
    // is empty.
    std::string domain = m_config->GetDestDomain();
    if (domain.empty()) {
        domain = ClientSettings::GetDestDomain();
    }
    if (!domain.empty()) {
        url += domain;
    } else {
        // An empty region argument falls back to the configured region.
        url += DefaultEndpointHost(bucket, region.empty() ? m_config->GetRegion() : region);
    }
    // The name goes in as given: a caller who encoded it must not see it encoded twice.
    return url + "/" + object;
}

// For example, bucket "b" and region "r" give "b." + kServiceLabel + ".r" + the primary suffix.
// Unlike BuildBucketHost, no app id is added and the region is never rewritten.
std::string ZidAPI::DefaultEndpointHost(const std::string& bucket, const std::string& region) {
    return bucket + "." + ClientSettings::kServiceLabel + "." + region +
           ClientSettings::kPrimaryDomainSuffix;
}

}  // namespace zuzezi_zid
