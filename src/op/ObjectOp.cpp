/*
 * Implements ObjectOp's non-copy object requests: head, get, put, delete, restore, batch delete
 * and presigned URLs. It also holds the op_detail helpers that the copy code uses. Each request
 * builds its bucket host from change_backup_domain and passes it to NormalAction, DocumentAction,
 * DownloadAction or UploadAction. Transfers report to an optional TransferHandler through
 * ReportFinalStatus, which marks a retryable first failure on the default domain as
 * RETRY_ON_BACKUP_DOMAIN so the caller can repeat with change_backup_domain true. The public
 * transfer entry points run their unguarded forms through Guarded.
 */
#include "op/ObjectOp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "ClientSettings.h"
#include "op/ObjectOpDetail.h"
#include "op/StagedDownload.h"
#include "op/UploadSource.h"
#include "trsf/TransferHandler.h"
#include "util/AuthTool.h"
#include "util/CodecUtil.h"
#include "util/LogUtil.h"
#include "util/Md5Digest.h"
#include "util/MemoryBody.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

using namespace op_detail;

namespace op_detail {

// Example: a wanted count of zero still gets one thread, and anything above kMaxPoolThreads gets
// kMaxPoolThreads.
unsigned PoolSize(uint64_t wanted) {
    if (wanted < 1) return 1;
    if (wanted > kMaxPoolThreads) return kMaxPoolThreads;
    return static_cast<unsigned>(wanted);
}

// Settings are copied only from an HTTPS request; for plain HTTP the target is left as it was, not
// reset.
void CopyTlsSettings(const BaseReq& from, BaseReq* to) {
    if (!from.IsHttps()) return;
    to->SetHttps();
    to->SetVerifyCert(from.GetVerifyCert());
    to->SetCaLocation(from.GetCaLocation());
    to->SetSSLCtxCallback(from.GetSSLCtxCallback(), from.GetSSLCtxCbData());
}

// Fails with code GetObjectKeyIllegal when StringUtil::IsObjectKeyLegal refuses the path, before
// any request is built.
bool CheckGetKey(const std::string& path, ZidResult* result) {
    if (StringUtil::IsObjectKeyLegal(path)) return true;
    result->SetErrorCode("GetObjectKeyIllegal");
    result->SetErrorMsg("The Getobject Key is illegal");
    result->SetFail();
    return false;
}

uint64_t FileSizeOfFd(int fd) {
    struct stat st;
    // UINT64_MAX marks an fstat failure, so a caller must test for it before using the size.
    if (::fstat(fd, &st) != 0) return UINT64_MAX;
    return static_cast<uint64_t>(st.st_size);
}

bool FailedResultFromTask(int status, const std::string& err_msg,
                          const std::map<std::string, std::string>& headers,
                          const std::string& body, ZidResult* result) {
    result->SetHttpStatus(status);
    // Status -1 stands for a task that got no HTTP answer, so its own error text is the only
    // reason.
    if (status == -1) {
        result->SetErrorMsg(err_msg);
    } else if (!result->ParseFromHttpResponse(headers, body)) {
        result->SetErrorMsg(body);
    }
    // An answer that gives no reason (a 200 the task itself refused) fails with the task's.
    if (result->GetErrorCode().empty() && result->GetErrorMsg().empty()) {
        result->SetErrorMsg(!err_msg.empty() ? err_msg
                                             : "the answer (HTTP " + std::to_string(status) +
                                                   ") gives no reason for the failure");
    }
    // Always fails and returns false, so a caller can return it in one statement.
    result->SetFail();
    return false;
}

bool ShouldRetryOnBackup(const ObjectOp& op, bool change_backup_domain, const ZidResult& result) {
    // Only a first attempt on the default domain qualifies; a backup attempt or a custom domain
    // never does, and NeedsBackupDomainRetry judges the result itself.
    return !change_backup_domain && op.IsDefaultDomainInUse() && NeedsBackupDomainRetry(result);
}

int FailureLogLevel(const std::shared_ptr<TransferHandler>& handler) {
    // Separates a transfer whose handler reports itself cancelled from every other case.
    return handler && !handler->IsNotCancelled() ? 4 : 1;
}

void SetResultAndLogFailure(ZidResult& result, const std::string& text,
                            const std::shared_ptr<TransferHandler>& handler) {
    // Without a handler, or with one not cancelled, the failure logs as an error. A cancelled
    // transfer logs only at debug level. Either way the result fails and keeps any earlier
    // message.
    if (FailureLogLevel(handler) == 1) {
        ObjectOp::SetResultAndLogError(result, text);
        return;
    }
    ZID_LOG_DBG("%s", text.c_str());
    if (result.GetErrorMsg().empty()) result.SetErrorMsg(text);
    result.SetFail();
}

ZidResult FailDownload(int fd, const std::shared_ptr<TransferHandler>& handler,
                       const std::string& why, ZidResult* result) {
    // Closes fd when valid, so a caller that opened one needs no close of its own on this path.
    if (fd >= 0) ::close(fd);
    ObjectOp::SetResultAndLogError(*result, why);
    if (handler) handler->ChangeStatusWithResult(TransferStatus::FAILED, *result);
    return *result;
}

}  // namespace op_detail

namespace {

// A single-request transfer's last word to its handler: done, failed, or "try the backup domain".
void ReportFinalStatus(const ObjectOp& op, const std::shared_ptr<TransferHandler>& handler,
                       bool change_backup_domain, const ZidResult& result, const BaseResp& resp) {
    // Without a handler the result alone carries the outcome.
    if (!handler) return;
    if (result.IsSucc()) {
        // Success passes the response headers and body along with the result.
        handler->ChangeStatusWithResponse(TransferStatus::COMPLETED, result, resp.GetHeaders(),
                                          resp.GetBody());
    } else {
        handler->ChangeStatusWithResult(ShouldRetryOnBackup(op, change_backup_domain, result)
                                            ? TransferStatus::RETRY_ON_BACKUP_DOMAIN
                                            : TransferStatus::FAILED,
                                        result);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------
// shared pieces

void ObjectOp::SetResultAndLogError(ZidResult& result, const std::string& text) {
    ZID_LOG_ERR("%s", text.c_str());
    // An earlier, more specific message is kept; text only fills an empty one.
    if (result.GetErrorMsg().empty()) result.SetErrorMsg(text);
    result.SetFail();
}

// ---------------------------------------------------------------------------------
// single requests

ZidResult ObjectOp::HeadObject(const HeadObjectReq& req, HeadObjectResp* resp,
                               bool change_backup_domain) {
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    ZidResult result = NormalAction(host, req.GetPath(), req, "", false, resp);
    // A HEAD answer has no body to parse, so a 404 gets its NoSuchKey code here.
    if (result.GetHttpStatus() == 404) result.SetErrorCode("NoSuchKey");
    return result;
}

bool ObjectOp::ObjectExists(const std::string& bucket_name, const std::string& object_name) {
    HeadObjectReq req(bucket_name, object_name);
    HeadObjectResp resp;
    ZidResult result = HeadObject(req, &resp, false);
    if (result.IsSucc()) return true;
    // A single retry on the backup domain with a fresh response; any failure, not only a missing
    // object, ends as false.
    if (IsDefaultDomainInUse() && NeedsBackupDomainRetry(result)) {
        HeadObjectResp resp2;
        return HeadObject(req, &resp2, true).IsSucc();
    }
    return false;
}

ZidResult ObjectOp::GetObject(const GetObjectByStreamReq& req, GetObjectResp* resp,
                              bool change_backup_domain) {
    ZidResult result;
    // The key is checked before any request is sent.
    if (!CheckGetKey(req.GetPath(), &result)) return result;
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    return DownloadAction(host, req.GetPath(), req, resp, req.GetStream());
}

ZidResult ObjectOp::DownloadToLocalFile(const std::string& host, const ObjectReq& req,
                                        BaseResp* resp,
                                        const std::shared_ptr<TransferHandler>& handler,
                                        bool* opened) {
    ZidResult result;
    std::string local_path = req.GetLocalFilePath();
    // A failed download must leave the file it would have replaced as it was.
    StagedDownload target(local_path);
    int fd = target.Open();
    // Only whether staging opened matters here: the descriptor is closed, and the staging path is
    // reopened as a stream that truncates it.
    if (fd >= 0) ::close(fd);
    std::ofstream ofs;
    if (fd >= 0) ofs.open(target.WritePath().c_str(), std::ios::out | std::ios::binary | std::ios::trunc);
    *opened = ofs.is_open();
    if (!*opened) {
        // StagedDownload's own reason is appended when it gave one.
        result.SetErrorMsg("Open local file fail, local file=" + local_path +
                           (target.Why().empty() ? "" : ", " + target.Why()));
        result.SetFail();
        return result;
    }
    result = DownloadAction(host, req.GetPath(), req, resp, ofs, handler);
    // Closing flushes, so a write error shows in fail() only after close.
    ofs.close();
    if (result.IsSucc() && ofs.fail()) {
        SetResultAndLogError(result, "write local file fail, local file=" + local_path);
    }
    // Commit runs only after a successful and fully written download; no failure path reaches it.
    if (result.IsSucc() && !target.Commit()) {
        SetResultAndLogError(result, target.CommitFailure(local_path));
    }
    return result;
}

ZidResult ObjectOp::GetObjectUnguarded(const GetObjectByFileReq& req, GetObjectByFileResp* resp,
                              const std::shared_ptr<TransferHandler>& handler,
                              bool change_backup_domain) {
    ZidResult result;
    if (!CheckGetKey(req.GetPath(), &result)) {
        if (handler) handler->ChangeStatusWithResult(TransferStatus::FAILED, result);
        return result;
    }
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    bool opened = false;
    result = DownloadToLocalFile(host, req, resp, handler, &opened);
    // A local-file failure is reported FAILED directly and is never offered to the backup domain.
    if (!opened) {
        if (handler) handler->ChangeStatusWithResult(TransferStatus::FAILED, result);
        return result;
    }
    ReportFinalStatus(*this, handler, change_backup_domain, result, *resp);
    return result;
}

ZidResult ObjectOp::PutObjectUnguarded(const PutObjectByStreamReq& req, PutObjectByStreamResp* resp,
                              const std::shared_ptr<TransferHandler>& handler,
                              bool change_backup_domain) {
    ZidResult result;
    std::map<std::string, std::string> additional_headers;
    std::map<std::string, std::string> additional_params;
    std::istream& is = req.GetStream();
    bool check_etag = false;
    std::string md5_hex;
    // A digest is computed only when the caller gave no Content-MD5 and the request asks for one;
    // only then is the ETag compared.
    if (req.GetHeader("Content-MD5").empty() && req.ShouldComputeContentMd5()) {
        // The digest reads from the current position to the end. clear() drops the end-of-file
        // state so the seek back succeeds, and the upload then sends the same bytes.
        std::streampos pos = is.tellg();
        md5_hex = Md5Digest::HexOfStream(is);
        is.clear();
        is.seekg(pos);
        // The header carries the Base64 of the digest bytes, decoded from the hex form.
        additional_headers["Content-MD5"] = CodecUtil::Base64Encode(CodecUtil::HexDecode(md5_hex));
        check_etag = true;
    }
    // ShouldCheckETag can turn the comparison off while keeping the header.
    if (!req.ShouldCheckETag()) check_etag = false;

    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    // The stream is returned to where the upload began, whatever the outcome.
    std::streampos pos = is.tellg();
    result = UploadAction(host, req.GetPath(), req, additional_headers, additional_params, is,
                          resp, handler);
    is.clear();
    is.seekg(pos);

    if (result.IsSucc() && check_etag) {
        std::string etag = resp->GetEtag();
        // An ETag that IsNotMd5Etag flags is not compared; any other must equal the hex digest.
        if (!StringUtil::IsNotMd5Etag(etag) && etag != md5_hex) {
            result.SetFail();
            result.SetErrorMsg("Response etag is not correct, Please try again.");
            ZID_LOG_ERR("Response etag is not correct, Please try again. Expect md5 is %s, but "
                        "return etag is %s. RequestId=%s",
                        md5_hex.c_str(), etag.c_str(), resp->GetXZidRequestId().c_str());
        }
    }
    ReportFinalStatus(*this, handler, change_backup_domain, result, *resp);
    return result;
}

ZidResult ObjectOp::PutObjectUnguarded(const PutObjectByFileReq& req, PutObjectByFileResp* resp,
                              const std::shared_ptr<TransferHandler>& handler,
                              bool change_backup_domain) {
    ZidResult result;
    std::map<std::string, std::string> additional_headers;
    std::map<std::string, std::string> additional_params;
    const std::string& local_path = req.GetLocalFilePath();
    std::string why;
    // A small file is read once, whole: what is digested is then what is sent, and a small
    // upload is spared the stream, its seeks and a second read. A larger one streams.
    UploadSource::Bytes whole;
    std::unique_ptr<std::ifstream> file;
    // Either whole is filled up to kWholeUploadLimit, or kTooLarge is reported, or an error leaves
    // its reason in why.
    const UploadSource::WholeRead read =
        UploadSource::ReadWhole(local_path, kWholeUploadLimit, &whole, &why);
    if (read == UploadSource::WholeRead::kTooLarge) {
        // A file too large for memory is opened as a stream instead.
        file.reset(new std::ifstream(local_path.c_str(), std::ios::in | std::ios::binary));
        if (!file->is_open()) why = "Failed to open file " + local_path;
    }
    if (!why.empty()) {
        SetResultAndLogError(result, why);
        if (handler) handler->ChangeStatusWithResult(TransferStatus::FAILED, result);
        return result;
    }
    MemoryBodyBuf memory(whole.data.get(), whole.size);
    // body reads from the file stream when one was opened, otherwise from the bytes in memory.
    std::istream body(file ? static_cast<std::streambuf*>(file->rdbuf()) : &memory);
    bool check_etag = false;
    std::string md5_hex;
    if (req.GetHeader("Content-MD5").empty() && req.ShouldComputeContentMd5()) {
        // A whole read is digested from memory with no extra pass; a stream is read once for the
        // digest and rewound to the start.
        md5_hex = file ? Md5Digest::HexOfStream(body) : Md5Digest::HexOf(whole.data.get(), whole.size);
        body.clear();
        body.seekg(0, std::ios::beg);
        additional_headers["Content-MD5"] = CodecUtil::Base64Encode(CodecUtil::HexDecode(md5_hex));
        check_etag = true;
    }
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    result = UploadAction(host, req.GetPath(), req, additional_headers, additional_params, body,
                          resp, handler);
    if (result.IsSucc() && check_etag) {
        std::string etag = resp->GetEtag();
        if (!StringUtil::IsNotMd5Etag(etag) && etag != md5_hex) {
            result.SetFail();
            result.SetErrorMsg("Response etag is not correct, Please try again.");
            ZID_LOG_ERR("Response etag is not correct, Please try again. Expect md5 is %s,but "
                        "return etag is %s. RequestId=%s",
                        md5_hex.c_str(), etag.c_str(), resp->GetXZidRequestId().c_str());
        }
    }
    ReportFinalStatus(*this, handler, change_backup_domain, result, *resp);
    return result;
}

ZidResult ObjectOp::DeleteObject(const DeleteObjectReq& req, DeleteObjectResp* resp,
                                 bool change_backup_domain) {
    ZidResult result;
    // An empty name is refused without sending a request.
    if (req.GetObjectName().empty()) {
        result.SetErrorMsg("Delete object's name is empty.");
        result.SetFail();
        return result;
    }
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    return NormalAction(host, req.GetPath(), req, "", false, resp);
}

ZidResult ObjectOp::PostObjectRestore(const PostObjectRestoreReq& req, BaseResp* resp,
                                      bool change_backup_domain) {
    ZidResult result;
    std::string body;
    if (!req.GenerateRequestBody(&body)) {
        result.SetErrorMsg("Generate PostObjectRestore Request Body fail.");
        result.SetFail();
        return result;
    }
    std::map<std::string, std::string> additional_headers;
    std::map<std::string, std::string> additional_params;
    // The restore body is sent with a Content-MD5 of its bytes.
    additional_headers["Content-MD5"] = CodecUtil::Base64Encode(CodecUtil::Md5Bytes(body));
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    return NormalAction(host, req.GetPath(), req, additional_headers, additional_params, body,
                        false, resp);
}

ZidResult ObjectOp::DeleteObjects(const DeleteObjectsReq& req, DeleteObjectsResp* resp,
                                  bool change_backup_domain) {
    ZidResult result;
    std::string body;
    // A body that cannot be generated fails the call before any host is built.
    if (!req.GenerateRequestBody(&body)) {
        result.SetErrorMsg("Generate DeleteObjects Request Body fail.");
        result.SetFail();
        return result;
    }
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    std::map<std::string, std::string> additional_headers;
    std::map<std::string, std::string> additional_params;
    additional_headers["Content-MD5"] = CodecUtil::Base64Encode(CodecUtil::Md5Bytes(body));
    // DocumentAction reads the answer's document into resp.
    return DocumentAction(host, req.GetPath(), req, additional_headers, additional_params, body,
                          false, resp);
}

// ---------------------------------------------------------------------------------
// presigned URL and wrappers

std::string ObjectOp::GeneratePresignedUrl(const GeneratePresignedUrlReq& req) {
    // Errors come back as text in place of a URL: this message for an empty name, and an empty
    // string when signing fails. Callers must check for both.
    if (req.GetObjectName().empty()) return "ObjectName does not support empty, please check!";
    std::string host;
    // A configured destination domain replaces the bucket host, both in the URL and in the signed
    // Host.
    if (!GetDestDomain().empty()) {
        host = GetDestDomain();
    } else {
        host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(), req.GetBucketName(), false);
    }
    BaseReq sign_req;
    sign_req.AddHeaders(req.GetHeaders());
    sign_req.AddHeader("Host", host);
    std::unordered_set<std::string> not_signed;
    if (!req.SignHeaderHost()) not_signed.insert("Host");

    std::map<std::string, std::string> params = req.GetParams();
    const ZidCredentials credentials = GetCredentials();
    const std::string& token = credentials.security_token;
    // A temporary credential is useless without its token; it travels as a signed parameter.
    if (!token.empty()) params["x-zid-security-token"] = token;

    std::string sign;
    // When both are set, the signature is valid from the start to the start plus the expiry; for
    // example, start 1000 with expiry 600 gives 1000 to 1600. Otherwise the window begins now.
    if (req.GetStartTimeInSec() != 0 && req.GetExpiredTimeInSec() != 0) {
        sign = AuthTool::Sign(credentials.access_key, credentials.secret_key, req.GetMethod(), req.GetPath(),
                              sign_req.GetHeaders(), params, req.GetStartTimeInSec(),
                              req.GetStartTimeInSec() + req.GetExpiredTimeInSec(), not_signed);
    } else {
        sign = AuthTool::SignFromNow(credentials.access_key, credentials.secret_key, req.GetMethod(), req.GetPath(),
                                     sign_req.GetHeaders(), params, not_signed);
    }
    if (sign.empty()) return "";
    // The signature leads as the sign parameter. Every signed parameter follows in the map's
    // sorted key order, written as a name alone when its value is empty.
    std::string url = GetRealUrl(host, req.GetPath(), req.UseHttps(), true) +
                      "?sign=" + CodecUtil::EncodeValue(sign);
    // Encoded as they were signed, so the service sees the same bytes.
    for (const auto& kv : params) {
        url += "&" + CodecUtil::EncodeValue(kv.first);
        if (!kv.second.empty()) url += "=" + CodecUtil::EncodeValue(kv.second);
    }
    return url;
}

ZidResult ObjectOp::PlainObjectRequest(const ObjectReq& req, BaseResp* resp,
                                       bool change_backup_domain) {
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    return NormalAction(host, req.GetPath(), req, "", false, resp);
}

ZidResult ObjectOp::RetryingPutObjectByStream(const PutObjectByStreamReq& req,
                                              PutObjectByStreamResp* resp) {
    // Each attempt gets its own copy of the request. The second, on the backup domain, runs only
    // when the first failed in a way NeedsBackupDomainRetry accepts while the default domain is in
    // use, and its answer overwrites resp.
    PutObjectByStreamReq first(req);
    ZidResult result = PutObject(first, resp, nullptr, false);
    ZidResult copy = result;
    if (IsDefaultDomainInUse() && NeedsBackupDomainRetry(copy)) {
        PutObjectByStreamReq second(req);
        result = PutObject(second, resp, nullptr, true);
    }
    return result;
}

// The boundaries: exceptions end as failed results.
ZidResult ObjectOp::GetObject(const GetObjectByFileReq& req, GetObjectByFileResp* resp,
                              const std::shared_ptr<TransferHandler>& handler,
                              bool change_backup_domain) {
    // The handler goes to Guarded as well as to the unguarded form.
    return Guarded("download", handler,
                   [&] { return GetObjectUnguarded(req, resp, handler, change_backup_domain); });
}

ZidResult ObjectOp::PutObject(const PutObjectByStreamReq& req, PutObjectByStreamResp* resp,
                              const std::shared_ptr<TransferHandler>& handler,
                              bool change_backup_domain) {
    return Guarded("upload", handler,
                   [&] { return PutObjectUnguarded(req, resp, handler, change_backup_domain); });
}

ZidResult ObjectOp::PutObject(const PutObjectByFileReq& req, PutObjectByFileResp* resp,
                              const std::shared_ptr<TransferHandler>& handler,
                              bool change_backup_domain) {
    return Guarded("upload", handler,
                   [&] { return PutObjectUnguarded(req, resp, handler, change_backup_domain); });
}

}  // namespace zuzezi_zid
