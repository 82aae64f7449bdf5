/*
 * Uploads one part with PUT, either from a memory buffer or from a region of an open file, and
 * retries a failed attempt. The three constructors differ in what they take: a buffer without
 * headers or handler, headers and a handler without a buffer, or headers with a buffer. AddParams
 * and AddHeaders merge into the request before run, which clears the outcome and calls UploadTask
 * with exceptions turned into a failure. An attempt succeeds only on a 200 whose ETag equals the
 * hex MD5 of the bytes sent. A local file that comes up short ends the task through FailShortRead.
 */
#include "op/FileUploadTask.h"

#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "op/ObjectOpDetail.h"
#include "trsf/TransferHandler.h"
#include "util/FilePartBody.h"
#include "util/HttpSender.h"
#include "util/LogUtil.h"
#include "util/Md5Digest.h"
#include "util/MemoryBody.h"
#include "util/FieldNames.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

// With no handler, this task reports no progress and is never stopped by a cancel.
FileUploadTask::FileUploadTask(const std::string& full_url, uint64_t conn_timeout_in_ms,
                               uint64_t recv_timeout_in_ms, unsigned char* pbuf, uint64_t data_len,
                               bool verify_cert, const std::string& ca_location,
                               const std::function<int(void*, void*)>& ssl_ctx_cb, void* user_data)
    : PartExchange(full_url, {}, {}, conn_timeout_in_ms, recv_timeout_in_ms, nullptr, verify_cert,
                   ca_location, ssl_ctx_cb, user_data),
      m_data_buf_ptr(pbuf),
      m_data_len(data_len) {}

FileUploadTask::FileUploadTask(const std::string& full_url,
                               const std::map<std::string, std::string>& headers,
                               const std::map<std::string, std::string>& params,
                               uint64_t conn_timeout_in_ms, uint64_t recv_timeout_in_ms,
                               const std::shared_ptr<TransferHandler>& handler, bool verify_cert,
                               const std::string& ca_location,
                               const std::function<int(void*, void*)>& ssl_ctx_cb, void* user_data)
    : PartExchange(full_url, headers, params, conn_timeout_in_ms, recv_timeout_in_ms, handler,
                   verify_cert, ca_location, ssl_ctx_cb, user_data) {}

FileUploadTask::FileUploadTask(const std::string& full_url,
                               const std::map<std::string, std::string>& headers,
                               const std::map<std::string, std::string>& params,
                               uint64_t conn_timeout_in_ms, uint64_t recv_timeout_in_ms,
                               unsigned char* pbuf, uint64_t data_len, bool verify_cert,
                               const std::string& ca_location,
                               const std::function<int(void*, void*)>& ssl_ctx_cb, void* user_data)
    : PartExchange(full_url, headers, params, conn_timeout_in_ms, recv_timeout_in_ms, nullptr,
                   verify_cert, ca_location, ssl_ctx_cb, user_data),
      m_data_buf_ptr(pbuf),
      m_data_len(data_len) {}

// A key that is already present takes the new value.
void FileUploadTask::AddParams(const std::map<std::string, std::string>& params) {
    for (const auto& kv : params) m_params[kv.first] = kv.second;
}

void FileUploadTask::AddHeaders(const std::map<std::string, std::string>& headers) {
    for (const auto& kv : headers) SetField(&m_headers, kv.first, kv.second);
}

// m_read_len and m_read_short are reset too, so a rerun does not carry over an earlier short read.
void FileUploadTask::run() {
    m_resp.clear();
    m_is_task_success = false;
    m_read_len = 0;
    m_read_short = false;
    try {
        UploadTask();
    } catch (const std::exception& e) {
        FailByException(e.what());
    } catch (...) {
        FailByException("unknown");
    }
    ReportDone();
}

namespace {

// The part's number as its request names it.
std::string PartNumberOf(const std::map<std::string, std::string>& params) {
    // Only the failure message uses this; "?" is shown when the request has no partNumber.
    const auto it = params.find("partNumber");
    return it == params.end() ? std::string("?") : it->second;
}

}  // namespace

// A status of -1 marks that there is no answer to judge, and m_read_len keeps how many bytes the
// file gave.
void FileUploadTask::FailShortRead(uint64_t read_len) {
    m_read_len = read_len;
    m_read_short = true;
    m_http_status = -1;
    m_err_msg = "short read of the local file";
    m_is_task_success = false;
}

void FileUploadTask::UploadTask() {
    std::unique_ptr<MemoryBodyBuf> body_buf;
    FilePartBodyBuf* file_part = nullptr;
    std::string md5_hex;
    if (m_fd < 0) {
        // The buffer does not change between attempts, so its MD5 is taken once here.
        md5_hex = Md5Digest::HexOf(m_data_buf_ptr, static_cast<size_t>(m_data_len));
        body_buf.reset(new MemoryBodyBuf(reinterpret_cast<const char*>(m_data_buf_ptr),
                                         static_cast<std::size_t>(m_data_len)));
    } else {
        // A file already shorter than the part sends nothing; one that shrinks while the part
        // is sent ends the exchange when the read falls short.
        struct stat st {};
        // If fstat itself fails, the part is sent anyway and a short read is caught while sending.
        // For example, a 10 MiB file with offset 8 MiB and a 4 MiB part gives 10 < 12 and records
        // 2 MiB read; an offset past the end records 0.
        if (::fstat(m_fd, &st) == 0 &&
            static_cast<uint64_t>(st.st_size) < m_file_offset + m_data_len) {
            const uint64_t size = static_cast<uint64_t>(st.st_size);
            FailShortRead(size > m_file_offset ? size - m_file_offset : 0);
            return;
        }
        // m_piece is the memory FilePartBodyBuf reads each piece of the file into. file_part only
        // aliases the object that body_buf owns.
        m_piece.resize(FilePartBodyBuf::kPieceBytes);
        file_part = new FilePartBodyBuf(m_fd, m_file_offset, m_data_len, m_piece.data());
        body_buf.reset(file_part);
    }

    // A part sent again counts its bytes in the progress once.
    const std::shared_ptr<TransferHandler> part = m_handler ? m_handler->NewPartHandler() : nullptr;
    // There are up to four attempts: loop is tested after its increment, and success ends the loop
    // at once.
    int loop = 0;
    do {
        loop += 1;
        if (part) part->StartAgain();
        m_resp_headers.clear();
        m_resp.clear();
        m_err_msg.clear();
        // Sent straight from the buffer, never copied.
        body_buf->pubseekpos(0, std::ios_base::in);
        std::istream body(body_buf.get());
        std::ostringstream resp_body;
        m_http_status = HttpSender::SendRequest(part, "PUT", m_full_url, m_params, m_headers,
                                                body, m_conn_timeout_in_ms, m_recv_timeout_in_ms,
                                                &m_resp_headers, resp_body, &m_err_msg, false,
                                                m_verify_cert, m_ca_location, m_ssl_ctx_cb,
                                                m_user_data);
        m_resp = resp_body.str();
        if (file_part) {
            m_read_len = file_part->Loaded();
            // A short read ends the task at once, with no further attempt.
            if (file_part->Short()) {
                FailShortRead(m_read_len);
                return;
            }
            // For a file, the MD5 comes from the bytes actually read while sending, so the check
            // compares what was sent.
            md5_hex = file_part->Md5Hex();
        }
        // Only exactly 200 can succeed; any other status, or an empty MD5, counts as a failed
        // attempt.
        if (m_http_status == 200 && !md5_hex.empty()) {
            const bool has_etag = HasField(m_resp_headers, "ETag");
            const std::string etag = EtagOf(m_resp_headers);
            // A missing ETag fails whatever EtagOf returns, which is why has_etag is checked
            // separately.
            m_is_task_success = has_etag && etag == md5_hex;
            if (!m_is_task_success) {
                ZID_LOG_ERR("Response etag is not correct, try again. Expect md5 is %s, but return "
                            "etag is %s.",
                            md5_hex.c_str(), has_etag ? etag.c_str() : "(none)");
                // The answer is a 200 with no error document: the reason is ours to give.
                m_err_msg = "Upload of part " + PartNumberOf(m_params) +
                            " failed: its answer (HTTP 200) " +
                            (has_etag ? "gives the ETag [" + etag + "], not the part's MD5 [" +
                                            md5_hex + "]"
                                      : std::string("carries no ETag field"));
            }
        } else {
            ZID_LOG_AT_LEVEL(op_detail::FailureLogLevel(m_handler),
                             "FileUpload: url(%s) fail, httpcode:%d, resp: %s", m_full_url.c_str(),
                             m_http_status, m_resp.c_str());
            m_is_task_success = false;
        }
        // Cancellation is checked only after a failed attempt.
        if (!m_is_task_success && m_handler && !m_handler->IsNotCancelled()) break;
    } while (!m_is_task_success && loop <= 3);
}

}  // namespace zuzezi_zid
