/*
 * Keeps one transfer's shared state (request identity, progress counts, status, outcome and
 * callbacks), where workers, the caller's AsyncContext and per-part handlers meet. Progress enters
 * through AdvanceProgress, travels from a part handler through m_whole to the whole transfer, and
 * leaves through DeliverProgress, which lets one thread report at a time. Status changes pass
 * through ChangeStatusStoring, which stores the outcome, publishes it with ShowStatus and runs the
 * done callback outside the lock. m_progress_mutex guards the counts, while m_status_mutex guards
 * status, outcome and the counters WaitForFinalStatus waits on. HoldFinalStatus and
 * PublishFinalStatus let a final status be stored before waiters see it.
 */
#include "trsf/TransferHandler.h"

#include <algorithm>
#include <vector>

#include <Poco/Bugcheck.h>

#include "trsf/AsyncContext.h"

namespace zuzezi_zid {

// Progress and done callbacks are invoked only if they are set here.
void TransferHandler::BindRequest(const TransferSource& req) {
    m_bucket_name = req.GetBucketName();
    m_object_name = req.GetObjectName();
    m_local_file_path = req.GetLocalFilePath();
    m_progress_cb = req.GetTransferProgressCallback();
    m_done_cb = req.GetDoneCallback();
    m_user_data = req.GetUserData();
}

void TransferHandler::SetTotalSize(uint64_t total) {
    std::lock_guard<std::mutex> lock(m_progress_mutex);
    m_total_size = total;
}

uint64_t TransferHandler::GetTotalSize() const {
    std::lock_guard<std::mutex> lock(m_progress_mutex);
    return m_total_size;
}

void TransferHandler::AdvanceProgress(uint64_t n) {
    // An attempt started again moves the bytes of an earlier one again: they count once.
    uint64_t beyond = 0;
    {
        std::lock_guard<std::mutex> lock(m_progress_mutex);
        // A part's attempt count is not capped, while the whole's is capped at the total. E.g.
        // with 60 transferred, a restarted attempt moving 40 adds nothing, and 30 more raise it to
        // 70 and pass 10 up.
        m_attempt_moved += n;
        if (!m_whole) m_attempt_moved = std::min(m_attempt_moved, m_total_size);
        if (m_attempt_moved > m_transferred) {
            beyond = m_attempt_moved - m_transferred;
            m_transferred = m_attempt_moved;
        }
    }
    // Only the whole transfer reports; a part forwards just the bytes beyond its own best attempt.
    if (!m_whole) {
        DeliverProgress();
    } else if (beyond > 0) {
        m_whole->AdvanceProgress(beyond);
    }
}

// Caller holds m_progress_mutex. The last byte is held back until completion: with total 100 and
// 100 moved, 99 is reported until m_completed is set, and a total of 0 reports the raw count.
uint64_t TransferHandler::ReportableCount() const {
    if (m_completed || m_total_size == 0) return m_transferred;
    return std::min(m_transferred, m_total_size - 1);
}

void TransferHandler::DeliverProgress() {
    if (!m_progress_cb) {
        return;
    }
    {
        // Once a waiter may have woken, what the callback uses may be gone.
        std::lock_guard<std::mutex> lock(m_status_mutex);
        if (IsFinalStatus(m_status)) {
            return;
        }
        // m_progress_running counts callbacks in flight; IsSettled keeps waiters asleep until it
        // is back to zero.
        ++m_progress_running;
    }
    // The destructor runs on every exit below, the early return and an exception included, so the
    // count always drops again.
    struct Leave {
        TransferHandler* h;
        ~Leave() {
            std::lock_guard<std::mutex> lock(h->m_status_mutex);
            if (--h->m_progress_running == 0) {
                h->m_status_cond.notify_all();
            }
        }
    } leave{this};
    // One thread reports at a time and takes up what others counted meanwhile, so the
    // values never step back and no thread waits for another's callback.
    std::unique_lock<std::mutex> lock(m_progress_mutex);
    // Another thread is delivering and its loop picks up this count, so this one leaves without
    // waiting.
    if (m_delivering) {
        return;
    }
    m_delivering = true;
    for (;;) {
        const uint64_t count = ReportableCount();
        // The first report always goes out, even 0; after that, only a larger count does.
        if (m_reported_any && count <= m_reported) {
            break;
        }
        m_reported = count;
        m_reported_any = true;
        const uint64_t total = m_total_size;
        // The callback runs without the progress lock, so other threads keep counting and the
        // callback may call back into the handler.
        lock.unlock();
        try {
            m_progress_cb(count, total, m_user_data);
        } catch (...) {
            // The flag is cleared before rethrowing, or no later report could ever be delivered.
            lock.lock();
            m_delivering = false;
            throw;
        }
        // Once the status is final the loop stops, so nothing is reported after it.
        const bool final = IsFinalStatus(GetEffectiveStatus());
        lock.lock();
        if (final) {
            break;
        }
    }
    m_delivering = false;
}

uint64_t TransferHandler::GetTransferred() const {
    std::lock_guard<std::mutex> lock(m_progress_mutex);
    return m_transferred;
}

// A part has no callbacks of its own, and its cancellation follows the whole's through m_whole.
std::shared_ptr<TransferHandler> TransferHandler::NewPartHandler() {
    auto part = std::make_shared<TransferHandler>();
    part->m_whole = shared_from_this();
    return part;
}

// Only the attempt count restarts; m_transferred keeps the best count so far, so repeated bytes
// are not counted again.
void TransferHandler::StartAgain() {
    std::lock_guard<std::mutex> lock(m_progress_mutex);
    m_attempt_moved = 0;
}

bool TransferHandler::IsFinalStatus(TransferStatus status) {
    return status == CANCELED || status == FAILED || status == COMPLETED || status == ABORTED;
}

// Between two different final statuses only CANCELED to ABORTED passes; e.g. COMPLETED then FAILED
// is dropped, keeping the first outcome.
bool TransferHandler::IsAllowedChange(TransferStatus old_status, TransferStatus new_status) {
    if (old_status == new_status) {
        return true;
    }
    if (!IsFinalStatus(old_status) || !IsFinalStatus(new_status)) {
        return true;
    }
    return old_status == CANCELED && new_status == ABORTED;
}

void TransferHandler::ChangeStatus(TransferStatus status) {
    ChangeStatusStoring(status, nullptr, nullptr, nullptr);
}

void TransferHandler::ChangeStatusWithResult(TransferStatus status, const ZidResult& result) {
    ChangeStatusStoring(status, &result, nullptr, nullptr);
}

void TransferHandler::ChangeStatusWithResponse(TransferStatus status, const ZidResult& result,
                                               const std::map<std::string, std::string>& headers,
                                               const std::string& body) {
    ChangeStatusStoring(status, &result, &headers, &body);
}

void TransferHandler::ChangeStatusStoring(TransferStatus status, const ZidResult* result,
                                          const std::map<std::string, std::string>* headers,
                                          const std::string* body) {
    // The held-back last byte is reported before the status turns final, since DeliverProgress
    // reports nothing once it is final.
    if (status == COMPLETED) {
        const TransferStatus now = GetEffectiveStatus();
        if (!IsFinalStatus(now)) {
            // The last byte is reported only now, so a failed transfer never shows its total.
            {
                std::lock_guard<std::mutex> lock(m_progress_mutex);
                m_completed = true;
            }
            DeliverProgress();
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_status_mutex);
        // A refused change stores nothing, so the earlier result, headers and body stay.
        if (!IsAllowedChange(m_status, status)) {
            return;
        }
        if (result) m_result = *result;
        if (headers) m_resp_headers = *headers;
        if (body) m_resp_body = *body;
        m_status = status;
        // While held, the final status is stored but not shown; PublishFinalStatus shows it later.
        if (m_holding_final && IsFinalStatus(status)) {
            return;
        }
        if (!ShowStatus()) {
            return;
        }
    }
    // The callback runs outside m_status_mutex, so it may call the getters that take that lock.
    RunDoneCallback();
}

// Caller holds m_status_mutex. Returns true only when the caller must now run the done callback,
// at most once per handler; otherwise, for a final status, it wakes the waiters itself.
bool TransferHandler::ShowStatus() {
    m_shown_status = m_status;
    if (!IsFinalStatus(m_status)) {
        return false;
    }
    if (!m_done_cb || m_done_called) {
        m_status_cond.notify_all();
        return false;
    }
    // Waiters stay asleep until the callback has returned: it may use their stack.
    m_done_called = true;
    m_done_running = true;
    // Recorded so that a wait made from inside the callback counts as settled in IsSettled.
    m_done_thread = std::this_thread::get_id();
    return true;
}

void TransferHandler::RunDoneCallback() {
    // The destructor clears m_done_running and wakes waiters even when the callback throws.
    struct Settle {
        TransferHandler* h;
        ~Settle() {
            std::lock_guard<std::mutex> lock(h->m_status_mutex);
            h->m_done_running = false;
            h->m_status_cond.notify_all();
        }
    } settle{this};
    // shared_from_this requires this handler to be owned by a shared_ptr.
    m_done_cb(std::make_shared<AsyncContext>(shared_from_this()), m_user_data);
}

void TransferHandler::HoldFinalStatus() {
    std::lock_guard<std::mutex> lock(m_status_mutex);
    m_holding_final = true;
}

// Returns whether the stored status was final, whether or not a callback ran.
bool TransferHandler::PublishFinalStatus() {
    bool final = false;
    {
        std::lock_guard<std::mutex> lock(m_status_mutex);
        m_holding_final = false;
        final = IsFinalStatus(m_status);
        if (!ShowStatus()) {
            return final;
        }
    }
    RunDoneCallback();
    return final;
}

bool TransferHandler::IsSettled() const {
    // Called with m_status_mutex held, as the wait predicate.
    if (!IsFinalStatus(m_shown_status) || m_progress_running > 0) {
        return false;
    }
    // The done callback's own thread counts as settled, so waiting on its own context returns at
    // once.
    return !m_done_running || m_done_thread == std::this_thread::get_id();
}

ZidResult TransferHandler::GetResult() const {
    std::lock_guard<std::mutex> lock(m_status_mutex);
    return m_result;
}

std::map<std::string, std::string> TransferHandler::GetRespHeaders() const {
    std::lock_guard<std::mutex> lock(m_status_mutex);
    return m_resp_headers;
}

std::string TransferHandler::GetRespBody() const {
    std::lock_guard<std::mutex> lock(m_status_mutex);
    return m_resp_body;
}

// The shown status may lag m_status while a final status is held.
TransferStatus TransferHandler::GetStatus() const {
    std::lock_guard<std::mutex> lock(m_status_mutex);
    return m_shown_status;
}

TransferStatus TransferHandler::GetEffectiveStatus() const {
    std::lock_guard<std::mutex> lock(m_status_mutex);
    return m_status;
}

std::string TransferHandler::GetStatusName() const { return StatusName(GetStatus()); }

std::string TransferHandler::StatusName(TransferStatus status) {
    switch (status) {
        case NOT_START: return "NOT_START";
        case IN_PROGRESS: return "IN_PROGRESS";
        case CANCELED: return "CANCELED";
        case FAILED: return "FAILED";
        case COMPLETED: return "COMPLETED";
        case ABORTED: return "ABORTED";
        default: return "UNKNOWN";
    }
}

// Only sets a flag; workers see it through IsNotCancelled at their next block.
void TransferHandler::Cancel() {
    std::lock_guard<std::mutex> lock(m_status_mutex);
    m_cancelled = true;
}

bool TransferHandler::IsNotCancelled() const {
    // The whole's flag is checked before this handler's lock is taken, so the two status locks are
    // never held together.
    if (m_whole && !m_whole->IsNotCancelled()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_status_mutex);
    return !m_cancelled;
}

void TransferHandler::WaitForFinalStatus() const {
    std::unique_lock<std::mutex> lock(m_status_mutex);
    m_status_cond.wait(lock, [this] { return IsSettled(); });
}

void WriteChecked(std::ostream& out, const char* data, size_t size, uint64_t written_before) {
    out.write(data, static_cast<std::streamsize>(size));
    // A failed or short write leaves the stream bad, which turns into an exception here.
    if (!out) {
        // A short or failed write must not pass as a complete copy.
        throw std::ios_base::failure("write to output stream failed after " +
                                     std::to_string(written_before) + " bytes");
    }
}

uint64_t CopyStreamWithProgress(const std::shared_ptr<TransferHandler>& handler, std::istream& in,
                                std::ostream& out, size_t buffer_size,
                                const std::function<void(const char*, size_t)>& on_block) {
    // A zero-size buffer would read nothing and end the copy at once.
    poco_assert(buffer_size > 0);
    std::vector<char> buffer(buffer_size);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer_size));
    std::streamsize n = in.gcount();
    uint64_t total = 0;
    while (n > 0) {
        // Cancellation is checked before each block is written, so a cancelled copy stops with the
        // current block unwritten.
        if (handler && !handler->IsNotCancelled()) {
            throw UserCancelException();
        }
        WriteChecked(out, buffer.data(), static_cast<size_t>(n), total);
        total += static_cast<uint64_t>(n);
        if (on_block) {
            on_block(buffer.data(), static_cast<size_t>(n));
        }
        if (handler) {
            handler->AdvanceProgress(static_cast<uint64_t>(n));
        }
        // The stream is read again only while it is good; a short read sets eof, so the last
        // partial block is handled and the loop ends.
        if (in.good()) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer_size));
            n = in.gcount();
        } else {
            n = 0;
        }
    }
    // Bytes written, equal to the total passed to AdvanceProgress for this copy.
    return total;
}

}  // namespace zuzezi_zid
