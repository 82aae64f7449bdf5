#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>

#include "ClientSettings.h"
#include "op/FileDownTask.h"
#include "op/ObjectOpDetail.h"
#include "op/RollingWindow.h"
#include "util/AuthTool.h"
#include "util/Crc64Util.h"
#include "util/DownloadAnswer.h"
#include "util/LogUtil.h"
#include "util/FieldNames.h"

namespace zuzezi_zid {

namespace op_detail {

namespace {

// Completes the write: short writes and EINTR are resumed, anything else fails.
// Pieces of at most 256 KiB: a whole 4 MiB slice in one pwrite lets the kernel fill the page
// cache with large folios, which were several times slower to get here (on a virtual machine,
// ext4: 1.9 s per GiB in 4 MiB writes against 0.25 s in 256 KiB ones).
bool WriteFully(int fd, const unsigned char* buf, uint64_t len, uint64_t offset, int* err) {
    const uint64_t kPiece = 256 * 1024;
    uint64_t done = 0;
    while (done < len) {
        ssize_t n = ::pwrite(fd, buf + done, static_cast<size_t>(std::min(len - done, kPiece)),
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            return false;
        }
        if (n == 0) {
            *err = EIO;
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    return true;
}

// The failed write in the download's words: a file without positions fails as a seek would.
std::string WriteFailure(const DownloadTexts& texts, int err, uint64_t offset, uint64_t len) {
    if (err == ESPIPE) {
        return texts.seek_failed + std::to_string(err) + ", offset=" + std::to_string(offset);
    }
    return texts.write_failed + std::to_string(err) + ", len=" + std::to_string(len);
}

// What the steps of one run share on the calling thread. Its tasks and buffers outlive the
// pool: the pool's guard comes after it and is joined first.
struct SliceWindow {
    SliceWindow(const ObjectOp& op, SliceRun* run, uint64_t slice, unsigned n)
        : op(op), req(*run->req), texts(*run->texts), run(run), slice(slice), n(n),
          window(static_cast<uint64_t>(n) * kSliceWindowPerWorker),
          slice_crc(run->compute_crc ? window : 0, 0) {}
    const ObjectOp& op;
    const GetObjectByFileReq& req;
    const DownloadTexts& texts;
    SliceRun* const run;
    const uint64_t slice;
    const unsigned n;
    // Only the slices ahead of the first unwritten one are tracked, in a ring.
    const uint64_t window;
    DoneSlots done;
    std::vector<std::unique_ptr<unsigned char[]>> buffers;
    std::vector<std::unique_ptr<FileDownTask>> tasks;
    std::vector<uint64_t> slice_crc;
    unsigned down_times = 0;
    std::string first_etag;
    Poco::ThreadPool* pool = nullptr;  // set once the guard holds it
};

void HireWorkers(SliceWindow* w) {
    const SliceRun& run = *w->run;
    for (unsigned i = 0; i < w->n; ++i) {
        w->buffers.emplace_back(new unsigned char[w->slice]);
        w->tasks.emplace_back(new FileDownTask(run.url, run.headers, run.params,
                                               w->req.GetConnTimeoutInms(),
                                               w->req.GetRecvTimeoutInms(), run.handler));
        w->tasks.back()->SetObjectSize(run.total);
        w->tasks.back()->SetObjectEtag(run.etag);
        w->tasks.back()->SetComputeCrc64(run.compute_crc);
        DoneSlots* done = &w->done;
        w->tasks.back()->SetDoneCallback([done, i] { done->Report(i); });
    }
}

void LogStart(const SliceWindow& w) {
    const SliceRun& run = *w.run;
    if (w.texts.resumable_log) {
        ZID_LOG_INFO("download data,url=%s, poolsize=%u, slice_size=%" PRIu64
                     ", file_size=%" PRIu64 ", last_offset=%" PRIu64,
                     run.url.c_str(), w.n, w.slice, run.total, run.start);
    } else {
        ZID_LOG_INFO("download data,url=%s, poolsize=%u, slice_size=%" PRIu64
                     ", file_size=%" PRIu64,
                     run.url.c_str(), w.n, w.slice, run.total);
    }
}

bool Cancelled(SliceRun* run) {
    if (!run->handler || run->handler->IsNotCancelled()) return false;
    SetResultAndLogFailure(run->result, "Request canceled by user", run->handler);
    return true;
}

// Signed per slice: a long transfer must not outlive its signature window. False, with the
// run's result saying why, when no signature could be made.
bool SignSlice(const SliceWindow& w, std::map<std::string, std::string>* headers) {
    const SliceRun& run = *w.run;
    // The token goes with the keys it was read with, as they stand for this slice.
    const ZidCredentials credentials = w.op.GetCredentials();
    if (!credentials.security_token.empty()) {
        SetField(headers, "x-zid-security-token", credentials.security_token);
    }
    std::string auth = AuthTool::SignFromNow(credentials.access_key, credentials.secret_key,
                                             w.req.GetMethod(), run.path, *headers, run.params,
                                             run.not_signed);
    if (auth.empty()) {
        ObjectOp::SetResultAndLogError(w.run->result, w.texts.auth_failed);
        return false;
    }
    SetField(headers, "Authorization", auth);
    return true;
}

bool StartSlice(SliceWindow* w, unsigned k, uint64_t next) {
    const SliceRun& run = *w->run;
    uint64_t offset = run.start + next * w->slice;
    uint64_t len = std::min<uint64_t>(run.total - offset, w->slice);
    ZID_LOG_DBG("down data, offset=%" PRIu64 ", file_size=%" PRIu64, offset, run.total);
    std::map<std::string, std::string> headers = run.headers;
    if (!SignSlice(*w, &headers)) return false;
    ZID_LOG_DBG("down data, task_index=%u, file_size=%" PRIu64 ", offset=%" PRIu64, k, run.total,
                offset);
    FileDownTask* task = w->tasks[k].get();
    task->SetHeaders(headers);
    task->SetSlice(w->buffers[k].get(), len, offset);
    task->SetVerifyCert(w->req.GetVerifyCert());
    task->SetCaLocation(w->req.GetCaLocation());
    task->SetSSLCtxCallback(w->req.GetSSLCtxCallback(), w->req.GetSSLCtxCbData());
    StartOnPool(*w->pool, *task);
    ++w->down_times;
    return true;
}

// False, with the run's result saying why, when the slice failed or is of another object.
bool TakeAnswer(SliceWindow* w, const FileDownTask& task) {
    SliceRun* run = w->run;
    if (!task.IsSucc()) {
        const int level = FailureLogLevel(run->handler);
        if (w->texts.resumable_log) {
            ZID_LOG_AT_LEVEL(level, "down data, down task fail, rsp: %s",
                             LogUtil::QuoteBody(task.GetBody()).c_str());
        } else {
            ZID_LOG_AT_LEVEL(level, "down data, down task fail, rsp:%s",
                             LogUtil::QuoteBody(task.GetBody()).c_str());
        }
        run->failed_headers = task.GetHeaders();
        FailedResultFromTask(task.GetHttpStatus(), task.GetErrMsg(), task.GetHeaders(),
                             task.GetBody(), &run->result);
        return false;
    }
    // Each task checks the measured ETag; without one, the first slice that names one
    // decides the object, and a slice of another cannot join its file.
    if (!run->etag.empty()) return true;
    const std::string other = WhyNotTheObjectMeasured(task.GetHeaders(), w->first_etag);
    if (!other.empty()) {
        run->failed_headers = task.GetHeaders();
        run->result.SetHttpStatus(task.GetHttpStatus());
        ObjectOp::SetResultAndLogError(run->result, other);
        return false;
    }
    if (w->first_etag.empty()) w->first_etag = EtagOf(task.GetHeaders());
    return true;
}

void KeepFirstHeaders(const SliceWindow& w, const FileDownTask& task) {
    SliceRun* run = w.run;
    if (run->headers_taken) return;
    run->first_headers = task.GetHeaders();
    run->first_status = task.GetHttpStatus();
    run->headers_taken = true;
    if (w.texts.status_of_first_slice) {
        run->result.SetHttpStatus(run->first_status);
        run->result.SetXZidRequestId(FieldValue(run->first_headers, "x-zid-request-id"));
    }
}

bool WriteSlice(SliceWindow* w, unsigned j, uint64_t unit) {
    SliceRun* run = w->run;
    const FileDownTask& task = *w->tasks[j];
    if (!TakeAnswer(w, task)) return false;
    uint64_t len = task.GetDownloadedLength();
    int err = 0;
    if (!WriteFully(run->fd, w->buffers[j].get(), len, task.GetOffset(), &err)) {
        ObjectOp::SetResultAndLogError(run->result,
                                       WriteFailure(w->texts, err, task.GetOffset(), len));
        return false;
    }
    KeepFirstHeaders(*w, task);
    if (w->texts.resumable_log) {
        ZID_LOG_DBG("down data, down_times=%u, task_index=%u, file_size=%" PRIu64
                    ", offset=%" PRIu64 ", downlen=%" PRIu64,
                    w->down_times, j, run->total, task.GetOffset(), len);
    } else {
        ZID_LOG_DBG("down data, down_times=%u, task_index=%u, file_size=%" PRIu64
                    ", offset=%" PRIu64 ", downlen:%" PRIu64 " ",
                    w->down_times, j, run->total, task.GetOffset(), len);
    }
    if (run->compute_crc) w->slice_crc[unit % w->window] = task.GetCrc64();
    return true;
}

// Slices finish in any order; the written prefix, its CRC and the checkpoint follow the
// first slice not yet written.
void AdvancePrefix(SliceWindow* w, uint64_t first, uint64_t end) {
    SliceRun* run = w->run;
    for (uint64_t u = first; u < end; ++u) {
        uint64_t offset = run->start + u * w->slice;
        uint64_t len = std::min<uint64_t>(run->total - offset, w->slice);
        if (run->compute_crc) run->crc = Crc64Util::Combine(run->crc, w->slice_crc[u % w->window], len);
        run->downloaded = offset + len;
    }
    if (run->after_batch) run->after_batch(run->downloaded);
}

}  // namespace

bool RunSlices(const ObjectOp& op, SliceRun* run) {
    const uint64_t slice = ClientSettings::GetDownSliceSize();
    const uint64_t remaining = run->total - run->start;
    const unsigned n = PoolSize(std::min<uint64_t>(ClientSettings::GetDownThreadPoolSize(),
                                                   remaining / slice + 1));
    const uint64_t slice_count = (remaining + slice - 1) / slice;
    run->downloaded = run->start;

    SliceWindow w(op, run, slice, n);
    HireWorkers(&w);
    LogStart(w);
    PoolGuard guard(n);
    w.pool = &guard.pool;

    WindowSteps steps;
    steps.cancelled = [run] { return Cancelled(run); };
    steps.start = [&w](unsigned k, uint64_t next) { return StartSlice(&w, k, next); };
    steps.finish = [&w](unsigned j, uint64_t unit) { return WriteSlice(&w, j, unit); };
    steps.advance = [&w](uint64_t first, uint64_t end) { AdvancePrefix(&w, first, end); };
    return RunWindow(n, slice_count, w.window, &w.done, steps);
}

}  // namespace op_detail

}  // namespace zuzezi_zid
