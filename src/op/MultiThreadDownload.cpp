/*
 * Downloads an object into a local file in parallel slices, all checked against one HEAD.
 * MultiThreadDownload validates its input, measures the object with MeasureObject, and fills a
 * SliceRun with the host, If-Match, URL, the staged file's descriptor and the expected size before
 * handing it to RunSlices. After the slices it checks the file size and CRC-64, closes the file,
 * and only then commits the staged file over the target. The handler moves to IN_PROGRESS after
 * the HEAD, then to COMPLETED or FAILED, or to RETRY_ON_BACKUP_DOMAIN when the HEAD got no answer
 * and ShouldRetryOnBackup agrees.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ClientSettings.h"
#include "op/ObjectOpDetail.h"
#include "op/StagedDownload.h"
#include "util/DownloadAnswer.h"
#include "util/LogUtil.h"
#include "util/FieldNames.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

using namespace op_detail;

// These are the texts for the shared download code: the auth failure message, and the prefixes
// that a return value follows when lseek or write fails.
const op_detail::DownloadTexts op_detail::kMultiThreadTexts = {
    "generate auth str failed, check your access_key/secret_key.", "down data, lseek failed, ret=",
    "down data, write failed, ret=", false, true};

ZidResult ObjectOp::MultiGetObject(const GetObjectByFileReq& req, GetObjectByFileResp* resp) {
    ZidResult result;
    if (!CheckGetKey(req.GetPath(), &result)) return result;
    result = MultiThreadDownload(req, resp, nullptr, false);
    // The backup domain is tried once, and only when the default domain is in use and the first
    // result qualifies. No handler is passed, so this path reports no progress.
    if (IsDefaultDomainInUse() && NeedsBackupDomainRetry(result)) {
        result = MultiThreadDownload(req, resp, nullptr, true);
    }
    return result;
}

namespace {

// The HEAD that measures the object the slices will fetch.
HeadObjectReq MakeMeasuringHead(const GetObjectByFileReq& req) {
    HeadObjectReq head_req(req.GetBucketName(), req.GetObjectName());
    CopyTlsSettings(req, &head_req);
    // Version parameters select the object the slices fetch; the HEAD must see the same one.
    for (const auto& kv : req.GetParams()) {
        // Only versionId is copied; other parameters of the GET do not reach the HEAD.
        if (kv.first == "versionId") head_req.AddParam(kv.first, kv.second);
    }
    return head_req;
}

}  // namespace

bool ObjectOp::CheckDownloadInput(const GetObjectByFileReq& req, const GetObjectByFileResp* resp,
                                  const std::shared_ptr<TransferHandler>& handler,
                                  ZidResult* result) {
    // CheckGetKey fills result on a bad key, and a null resp gets its own message; either failure
    // marks the handler FAILED.
    if (CheckGetKey(req.GetPath(), result)) {
        if (resp) return true;
        // The response carries the object's headers on success, so it is required.
        SetResultAndLogError(*result, "invalid input parameter");
    }
    if (handler) handler->ChangeStatusWithResult(TransferStatus::FAILED, *result);
    return false;
}

// The slices are fetched against what this HEAD measured: its length, ETag and CRC-64.
bool ObjectOp::MeasureObject(const GetObjectByFileReq& req,
                             const std::shared_ptr<TransferHandler>& handler,
                             bool change_backup_domain, HeadObjectResp* head_resp,
                             ZidResult* result) {
    HeadObjectReq head_req = MakeMeasuringHead(req);
    *result = HeadObject(head_req, head_resp, change_backup_domain);
    // Any other 2xx describes no object: its length of 0 would empty the file.
    const bool measured = result->IsSucc() && result->GetHttpStatus() == 200 &&
                          head_resp->HasNumericContentLength();
    uint64_t crc = 0;
    std::string crc_text;
    // Only a malformed CRC-64 stops here; an absent one passes and simply turns off the CRC check
    // later.
    if (measured &&
        ReadObjectCrc64(head_resp->GetHeaders(), &crc, &crc_text) == ObjectCrc64::kMalformed) {
        // The slices could never be checked against it.
        result->SetFail();
        SetResultAndLogError(*result, "crc64 check failed, malformed crc64_server_resp: [" +
                                          crc_text + "]");
        if (handler) handler->ChangeStatusWithResult(TransferStatus::FAILED, *result);
        return false;
    }
    if (measured) return true;
    // answered separates a HEAD that returned a result from one that failed outright. For example,
    // a 204 gives "the object's HEAD answered status 204, not 200", while a 200 without a numeric
    // length gets only the general message.
    const bool answered = result->IsSucc();
    result->SetFail();
    if (answered && result->GetHttpStatus() != 200) {
        result->SetErrorMsg("the object's HEAD answered status " +
                            std::to_string(result->GetHttpStatus()) + ", not 200");
    }
    SetResultAndLogError(*result, "failed to get object length before downloading object.");
    if (handler) {
        // Only a HEAD that got no successful answer may move the transfer to the backup domain; a
        // wrong status or length fails it.
        handler->ChangeStatusWithResult(
            !answered && ShouldRetryOnBackup(*this, change_backup_domain, *result)
                ? TransferStatus::RETRY_ON_BACKUP_DOMAIN
                : TransferStatus::FAILED,
            *result);
    }
    return false;
}

ZidResult ObjectOp::MultiThreadDownload(const GetObjectByFileReq& req, GetObjectByFileResp* resp,
                                        const std::shared_ptr<TransferHandler>& handler,
                                        bool change_backup_domain) {
    // fd is the guard's descriptor, taken by reference: it is set on open and set to -1 once
    // closed here, so afterwards the guard's copy no longer holds the descriptor.
    return GuardedDownload(handler, [&](int& fd, ZidResult& result) -> ZidResult {
        if (!CheckDownloadInput(req, resp, handler, &result)) return result;

        HeadObjectResp head_resp;
        ZidResult head_result;
        if (!MeasureObject(req, handler, change_backup_domain, &head_resp, &head_result)) {
            // The HEAD's own result is returned, keeping its status and message.
            return head_result;
        }

        SliceRun run;
        run.req = &req;
        run.handler = handler;
        run.path = req.GetPath();
        run.headers = req.GetHeaders();
        run.params = req.GetParams();
        std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                           req.GetBucketName(), change_backup_domain);
        // The Host header names the destination domain when IsDomainSameToHost, while the URL
        // below is always built from the bucket host.
        SetField(&run.headers, "Host", IsDomainSameToHost() ? GetDestDomain() : host);
        std::string etag = head_resp.GetEtag();
        // An object replaced during the download must fail it, not mix two versions.
        if (!etag.empty()) SetField(&run.headers, "If-Match", QuotedEtag(etag));
        run.etag = etag;
        // When the request opts out of signing Host, Host is listed in not_signed.
        if (!req.SignHeaderHost()) run.not_signed.insert("Host");
        run.url = GetRealUrl(host, req.GetPath(), req.IsHttps());

        std::string local_path = req.GetLocalFilePath();
        // A failed download must leave the file it would have replaced as it was.
        StagedDownload target(local_path);
        fd = target.Open();
        if (fd < 0) {
            SetResultAndLogError(result, "open file(" + local_path + ") fail, errno=" +
                                             std::to_string(errno) +
                                             (target.Why().empty() ? "" : ", " + target.Why()));
            if (handler) handler->ChangeStatusWithResult(TransferStatus::FAILED, result);
            return result;
        }

        run.fd = fd;
        run.total = head_resp.GetContentLength();
        uint64_t crc = 0;
        std::string crc_text;
        // Slice CRCs are computed only when the HEAD gave a valid CRC-64 to compare with.
        run.compute_crc = ReadObjectCrc64(head_resp.GetHeaders(), &crc, &crc_text) ==
                          ObjectCrc64::kValue;
        if (handler) {
            handler->SetTotalSize(run.total);
            handler->ChangeStatus(TransferStatus::IN_PROGRESS);
        }

        bool ok = RunSlices(*this, &run);
        result = run.result;
        // The size check applies only to a staged file.
        if (ok && target.IsStaged() && FileSizeOfFd(fd) != run.total) {
            ok = false;
            SetResultAndLogError(result, "down data, local file size " +
                                             std::to_string(FileSizeOfFd(fd)) +
                                             " differs from object size " +
                                             std::to_string(run.total));
        }
        if (ok && run.compute_crc && run.crc != crc) {
            ok = false;
            SetResultAndLogError(result, "crc64 check failed, crc64_local: " + std::to_string(run.crc) +
                                             ", crc64_server_resp: " + crc_text);
        }
        // A close error counts only if nothing failed before, so the first reason is the one
        // reported; fd becomes -1 either way.
        if (::close(fd) != 0 && ok) {
            ok = false;
            SetResultAndLogError(result, "close file(" + local_path + ") fail, errno=" +
                                             std::to_string(errno));
        }
        fd = -1;
        // The staged file replaces the target only after every check has passed.
        if (ok && !target.Commit()) {
            ok = false;
            SetResultAndLogError(result, target.CommitFailure(local_path));
        }

        if (!ok) {
            // Headers from a failed slice answer, when there are any, go into resp so the caller
            // sees the server's error.
            if (!run.failed_headers.empty()) resp->ParseFromHeaders(run.failed_headers);
            SetResultAndLogFailure(result, "download data failed", handler);
            if (handler) handler->ChangeStatusWithResult(TransferStatus::FAILED, result);
            return result;
        }
        ZID_LOG_INFO("down data succeed");
        // On success, resp takes the HEAD's headers, not those of any slice answer.
        resp->ParseFromHeaders(head_resp.GetHeaders());
        result.SetSucc();
        if (handler) {
            handler->ChangeStatusWithResponse(TransferStatus::COMPLETED, result, resp->GetHeaders(), "");
        }
        return result;
    });
}

}  // namespace zuzezi_zid
