/*
 * Copies one object to another, and moves one by copying and then deleting the source. Copy reads
 * the source from the x-zid-copy-source header and HEADs it for its length. Below 5 GiB it issues
 * one PutObjectCopy. At or above that, it opens a multipart upload, copies byte ranges into parts
 * on a thread pool of reused FileCopyTask objects, and then completes the upload or aborts it
 * after a round with a failed part. PartCopyPlan holds what the helpers share once the upload is
 * open, and PartCopyRun gathers the part numbers, etags and any failed task for the complete or
 * abort step.
 */
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <Poco/URI.h>

#include "ClientSettings.h"
#include "op/FileCopyTask.h"
#include "op/ObjectOpDetail.h"
#include "util/AuthTool.h"
#include "util/CodecUtil.h"
#include "util/LogUtil.h"
#include "util/RequestHead.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

using namespace op_detail;

namespace {

// Lengths below this go in one PutObjectCopy; this length and above take the part path.
const uint64_t kSingleCopyLimit = 5368709120ULL;  // 5 GiB

// Region of a bucket host: the host name has the bucket as its first label, then either
// the storage label and the region, or one of the short region names alone.
std::string RegionOfHost(const std::string& host) {
    // Only the first suffix that matches is stripped. The bucket label is then dropped, and after
    // it the service label if present, leaving the region label; a host with no dot left after the
    // suffix yields an empty region.
    std::string rest = host;
    for (const char* suffix : {ClientSettings::kPrimaryDomainSuffix, ClientSettings::kBackupDomainSuffix}) {
        if (StringUtil::HasSuffix(rest, suffix)) {
            rest = rest.substr(0, rest.size() - std::strlen(suffix));
            break;
        }
    }
    size_t dot = rest.find('.');
    if (dot == std::string::npos) return "";
    rest = rest.substr(dot + 1);
    std::string label = std::string(ClientSettings::kServiceLabel) + ".";
    if (StringUtil::HasPrefix(rest, label)) rest = rest.substr(label.size());
    // A foreign domain keeps more labels: the region is the next one.
    return rest.substr(0, rest.find('.'));
}

// Drops a leading service label from the client's region so it compares with what RegionOfHost
// returns, which never starts with one.
std::string NormalRegion(const std::string& region) {
    std::string label = std::string(ClientSettings::kServiceLabel) + ".";
    return StringUtil::HasPrefix(region, label) ? region.substr(label.size()) : region;
}

// Where a copy reads from, as its "x-zid-copy-source" header names it.
struct CopySource {
    // Everything before the first slash of the header, used as the HEAD's host.
    std::string host;
    std::string key;     // decoded: the HEAD wants the key itself
    // The first dot-separated label of host.
    std::string bucket;
    std::string region;
    std::string query;   // what followed "?", such as the version
};

// What every part copy of one upload shares.
struct PartCopyPlan {
    std::string upload_id;
    std::string host;
    // The destination key behind a slash, as given and not encoded; the part copies sign it and
    // send to it.
    std::string path;
    std::map<std::string, std::string> headers;
    // Source length in bytes, from the HEAD.
    uint64_t length = 0;
    // Number of tasks and threads, clamped by PoolSize to between 1 and kMaxPoolThreads.
    unsigned pool_size = 0;
};

// The part copies as they went: one task per thread, reused round after round.
struct PartCopyRun {
    // Owned here, and created once per copy; their count equals plan.pool_size.
    std::vector<std::unique_ptr<FileCopyTask>> tasks;
    // Pushed as each part starts; etags is pushed only on success, so the two match entry for
    // entry only when no part failed.
    std::vector<uint64_t> part_numbers;
    std::vector<std::string> etags;
    // Points into tasks at the first task found failed; it stays null while every checked task
    // succeeded.
    FileCopyTask* failed = nullptr;
};

// Logs the whole header and fails the result with message; it returns false so a caller can return
// its value directly.
bool RefuseSource(const std::string& source, const char* message, ZidResult* result) {
    ZID_LOG_ERR("x-zid-copy-source is illegal, source = %s", source.c_str());
    result->SetErrorMsg(message);
    result->SetFail();
    return false;
}

bool ParseCopySource(const std::string& source, CopySource* out, ZidResult* result) {
    if (source.empty()) {
        ZID_LOG_ERR("You must SetXZidCopySource before call Copy.");
        result->SetErrorMsg("You must SetXZidCopySource before call Copy.");
        result->SetFail();
        return false;
    }
    std::vector<std::string> dot_pieces;
    StringUtil::SplitByChar(source, '.', &dot_pieces);
    // At least three dot-separated pieces are required, and the split runs over the whole header,
    // key included, so dots in the key count too.
    if (dot_pieces.size() <= 2) {
        return RefuseSource(source, "Check XZidCopySource.", result);
    }
    size_t slash = source.find('/');
    // The slash must split a non-empty host from a non-empty path: a leading slash, no slash, or
    // nothing after the slash is refused.
    if (slash == std::string::npos || slash == 0 || slash + 1 >= source.size()) {
        return RefuseSource(source, "Copy fail, please check XZidCopySource.", result);
    }
    // Example: "b.x.y/dir/a%20b?versionId=7" gives host "b.x.y", query "versionId=7", key "/dir/a
    // b" with its leading slash kept, and bucket "b".
    out->host = source.substr(0, slash);
    std::string path = source.substr(slash);
    // The copy source carries the key percent-encoded, and a version after "?".
    size_t question = path.find('?');
    if (question != std::string::npos) {
        out->query = path.substr(question + 1);
        path.erase(question);
    }
    Poco::URI::decode(path, out->key);
    out->bucket = out->host.substr(0, out->host.find('.'));
    out->region = RegionOfHost(out->host);
    return true;
}

// The source's length from a HEAD of the same object and version; *head_result is kept, as
// a copy too large for parts fails with it.
bool MeasureSource(ObjectOp& op, const CopyReq& req, const CopySource& source,
                   bool change_backup_domain, ZidResult* head_result, uint64_t* length) {
    // The HEAD targets the same bucket and key with the copy's timeouts and TLS settings.
    HeadObjectReq head_req(source.bucket, source.key);
    head_req.SetConnTimeoutInms(req.GetConnTimeoutInms());
    head_req.SetRecvTimeoutInms(req.GetRecvTimeoutInms());
    CopyTlsSettings(req, &head_req);
    std::vector<std::string> query_pieces;
    StringUtil::SplitByChar(source.query, '&', &query_pieces);
    // Only versionId is taken from the source's query, so the length measured is that version's;
    // every other piece is dropped, and a piece with no "=" gives an empty value.
    for (const std::string& piece : query_pieces) {
        size_t eq = piece.find('=');
        std::string name;
        std::string value;
        Poco::URI::decode(piece.substr(0, eq), name);
        if (eq != std::string::npos) Poco::URI::decode(piece.substr(eq + 1), value);
        if (name == "versionId") head_req.AddParam(name, value);
    }
    std::string head_host = source.host;
    // On a backup-domain attempt the source host is moved as well, but only when it is one of the
    // client's default hosts; any other host is kept.
    if (change_backup_domain && op.IsDefaultHost(source.host)) {
        head_host = op.ChangeHostSuffix(source.host);
    }
    HeadObjectResp head_resp;
    *head_result = op.NormalAction(head_host, head_req.GetPath(), head_req, "", false, &head_resp);
    if (!head_result->IsSucc()) {
        ZID_LOG_ERR("Get object length before download object fail, req=[%s]", req.DumpText().c_str());
        // The failed HEAD's status and code stay in the result; only the message is replaced.
        head_result->SetErrorMsg("Copy fail, can't get source object length.");
        return false;
    }
    *length = head_resp.GetContentLength();
    return true;
}

ZidResult CopyInOneRequest(ObjectOp& op, const CopyReq& req, const std::string& src_region,
                           uint64_t length, CopyResp* resp, bool change_backup_domain) {
    // Both branches only choose the log line; the copy that follows is the same either way.
    if (src_region == NormalRegion(op.GetRegion())) {
        ZID_LOG_INFO("Same region[%s], use put object copy.", src_region.c_str());
    } else {
        ZID_LOG_INFO("File Size=%" PRIu64 "less than 5G, use put object copy.", length);
    }
    PutObjectCopyReq copy_req(req.GetBucketName(), req.GetObjectName());
    // Every header of the copy request, the copy source among them, goes onto the single copy.
    copy_req.AddHeaders(req.GetHeaders());
    CopyTlsSettings(req, &copy_req);
    copy_req.SetConnTimeoutInms(req.GetConnTimeoutInms());
    copy_req.SetRecvTimeoutInms(req.GetRecvTimeoutInms());
    PutObjectCopyResp copy_resp;
    ZidResult result = op.PutObjectCopy(copy_req, &copy_resp, change_backup_domain);
    // resp is filled only on success.
    if (result.IsSucc()) resp->CopyFromPutObjectCopy(copy_resp);
    return result;
}

bool PartsFitOneUpload(uint64_t part_size, uint64_t length, const ZidResult& head_result,
                       ZidResult* result) {
    // The part count must stay under 10000. Example: 1 GiB parts allow a source just under 10000
    // GiB. A zero part size always fails, and because this check runs first, the division by the
    // part size in OpenPartCopyUpload never sees zero.
    if (part_size != 0 && length < part_size * 10000) return true;
    ZID_LOG_ERR("Source Object is too large or your upload copy part size in configis too "
                "small, src obj size=%" PRIu64 ", copy_part_size=%" PRIu64,
                length, part_size);
    *result = head_result;
    // The result takes the HEAD's fields, then is marked failed with its own message.
    result->SetFail();
    result->SetErrorMsg(
        "Could not copy object, because of object size is too large or part size is too small.");
    return false;
}

ZidResult OpenPartCopyUpload(ObjectOp& op, const CopyReq& req, uint64_t length,
                             bool change_backup_domain, PartCopyPlan* plan) {
    ZidResult result;
    // The part copies carry these headers: one they could never send fails the copy before an
    // upload is opened for it.
    plan->headers = req.GetPartCopyHeader();
    const std::string part_fault = RequestFieldFault("PUT", plan->headers, nullptr);
    if (!part_fault.empty()) {
        ObjectOp::SetResultAndLogError(result, part_fault);
        return result;
    }

    InitMultiUploadReq init_req(req.GetBucketName(), req.GetObjectName());
    init_req.SetConnTimeoutInms(req.GetConnTimeoutInms());
    init_req.SetRecvTimeoutInms(req.GetRecvTimeoutInms());
    // Only the init headers go on the opening request; the part headers were taken above.
    init_req.AddHeaders(req.GetInitHeader());
    CopyTlsSettings(req, &init_req);
    InitMultiUploadResp init_resp;
    result = op.InitMultiUpload(init_req, &init_resp, change_backup_domain);
    if (!result.IsSucc()) {
        ZID_LOG_ERR("InitMultiUpload in Copy fail, req=[%s], result=[%s]",
                    init_req.DumpText().c_str(), result.DumpText().c_str());
        return result;
    }
    // Every later step, and the abort on failure, addresses this upload id.
    plan->upload_id = init_resp.GetUploadId();
    plan->length = length;
    // The pool is the lesser of the configured size and a part-count estimate, then clamped.
    // Example: 12 GiB with 5 GiB parts gives 12/5 + 1 = 3, so a configured 8 is cut to 3.
    plan->pool_size = PoolSize(std::min<uint64_t>(req.GetThreadPoolSize(), length / req.GetPartSize() + 1));
    plan->path = "/" + req.GetObjectName();
    // The destination host; PreparePartCopy sends it as Host unless IsDomainSameToHost puts the
    // destination domain there.
    plan->host = ClientSettings::BuildBucketHost(op.GetAppId(), op.GetRegion(),
                                                 req.GetBucketName(), change_backup_domain);
    return result;
}

// Sets task up to copy one range into the part numbered part_number, signed now.
void PreparePartCopy(const ObjectOp& op, const CopyReq& req, const PartCopyPlan& plan,
                     uint64_t part_number, const std::string& range, FileCopyTask* task) {
    std::unordered_set<std::string> not_signed;
    // Host stays out of the signature when the request asks not to sign it.
    if (!req.SignHeaderHost()) not_signed.insert("Host");
    std::map<std::string, std::string> params = req.GetParams();
    // The upload id and part number join the request's own parameters and are signed with them.
    params.insert({"uploadId", plan.upload_id});
    params.insert({"partNumber", std::to_string(part_number)});
    std::map<std::string, std::string> headers = plan.headers;
    headers["Host"] = op.IsDomainSameToHost() ? op.GetDestDomain() : plan.host;
    headers["x-zid-copy-source-range"] = range;
    // The part copy sends no body; the data is named by the copy-source headers.
    headers["Content-Length"] = "0";
    const ZidCredentials credentials = op.GetCredentials();
    // Each part is signed when it is prepared, so every round gets a signature made at its start,
    // covering all the headers set above.
    headers["Authorization"] = AuthTool::SignFromNow(credentials.access_key, credentials.secret_key, "PUT",
                                                     plan.path, headers, params, not_signed);
    const std::string& token = credentials.security_token;
    // The security token is added after signing, so it is sent but is not among the signed
    // headers.
    if (!token.empty()) headers["x-zid-security-token"] = token;
    task->SetParams(params);
    task->SetHeaders(headers);
    task->SetVerifyCert(req.GetVerifyCert());
    task->SetCaLocation(req.GetCaLocation());
    task->SetSSLCtxCallback(req.GetSSLCtxCallback(), req.GetSSLCtxCbData());
}

// Copies the parts a round of pool_size at a time, and stops after the first round in which
// one failed.
void CopyParts(const ObjectOp& op, const CopyReq& req, const PartCopyPlan& plan, PartCopyRun* run) {
    const uint64_t part_size = req.GetPartSize();
    // One URL serves all parts; each part differs only by its params and headers.
    std::string url = op.GetRealUrl(plan.host, plan.path, req.IsHttps());
    // Tasks are built once here and re-armed each round by PreparePartCopy.
    for (unsigned i = 0; i < plan.pool_size; ++i) {
        run->tasks.emplace_back(new FileCopyTask(url, req.GetConnTimeoutInms(), req.GetRecvTimeoutInms()));
    }
    PoolGuard guard(plan.pool_size);
    uint64_t offset = 0;
    uint64_t part_number = 1;
    // A round with a failure ends the loop, so later ranges are never started.
    while (offset < plan.length && !run->failed) {
        unsigned started = 0;
        for (unsigned k = 0; k < plan.pool_size && offset < plan.length; ++k) {
            // The range is inclusive: every part but the last covers part_size + 1 bytes.
            uint64_t end = offset + part_size;
            // Example: length 25 with part_size 10 gives ranges 0-10, 11-21 and 22-24 as parts 1
            // to 3, the last end clamped to the final byte.
            if (end >= plan.length) end = plan.length - 1;
            std::string range = "bytes=" + std::to_string(offset) + "-" + std::to_string(end);
            ZID_LOG_DBG("copy data, task_index=%u, file_size=%" PRIu64 ", offset=%" PRIu64
                        ", end=%" PRIu64,
                        k, plan.length, offset, end);
            FileCopyTask* task = run->tasks[k].get();
            PreparePartCopy(op, req, plan, part_number, range, task);
            // Task k is started once per round; the joinAll below guarantees it has finished
            // before it is re-armed.
            guard.pool.start(*task);
            run->part_numbers.push_back(part_number);
            ++part_number;
            offset = end + 1;
            ++started;
        }
        // Every started task finishes before any outcome is read.
        guard.pool.joinAll();
        for (unsigned k = 0; k < started; ++k) {
            // Outcomes are read in start order. After the first failure, later successes of the
            // same round are not recorded, and a set failed always leads to the abort.
            if (!run->tasks[k]->IsTaskSuccess()) {
                run->failed = run->tasks[k].get();
                break;
            }
            ZID_LOG_DBG("Copy succ");
            run->etags.push_back(run->tasks[k]->GetEtag());
        }
    }
}

// The failed part's answer, once the upload is aborted; the abort's own failure otherwise.
ZidResult AbortPartCopy(ObjectOp& op, const CopyReq& req, const std::string& upload_id,
                        const FileCopyTask& failed, bool change_backup_domain) {
    ZID_LOG_ERR("Copy failed , upload_id=%s, task_resp=%s", upload_id.c_str(),
                failed.GetRespBody().c_str());
    // The abort carries the copy's TLS settings but not its timeouts.
    AbortMultiUploadReq abort_req(req.GetBucketName(), req.GetObjectName(), upload_id);
    CopyTlsSettings(req, &abort_req);
    AbortMultiUploadResp abort_resp;
    ZidResult abort_result = op.AbortMultiUpload(abort_req, &abort_resp, change_backup_domain);
    if (!abort_result.IsSucc()) {
        ZID_LOG_ERR("Copy failed, and abort muliti upload also failed, upload_id=%s",
                    upload_id.c_str());
        // A failed abort is returned in place of the part's failure.
        return abort_result;
    }
    ZID_LOG_ERR("Copy failed, abort upload part copy, upload_id=%s", upload_id.c_str());
    ZidResult part_result;
    // The failed task's status, headers and body become the result through FailedResultFromTask.
    FailedResultFromTask(failed.GetHttpStatus(), failed.GetErrMsg(), failed.GetRespHeaders(),
                         failed.GetRespBody(), &part_result);
    return part_result;
}

ZidResult CompletePartCopy(ObjectOp& op, const CopyReq& req, const std::string& upload_id,
                           const PartCopyRun& run, CopyResp* resp, bool change_backup_domain) {
    CompleteMultiUploadReq comp_req(req.GetBucketName(), req.GetObjectName(), upload_id);
    comp_req.SetConnTimeoutInms(req.GetConnTimeoutInms());
    // The complete request gets twice the copy's receive timeout.
    comp_req.SetRecvTimeoutInms(req.GetRecvTimeoutInms() * 2);
    // Etags and part numbers go in start order, which is ascending part number.
    comp_req.SetEtags(run.etags);
    comp_req.SetPartNumbers(run.part_numbers);
    CopyTlsSettings(req, &comp_req);
    CompleteMultiUploadResp comp_resp;
    ZidResult result = op.CompleteMultiUpload(comp_req, &comp_resp, change_backup_domain);
    if (result.IsSucc()) resp->CopyFromComplete(comp_resp);
    return result;
}

}  // namespace

ZidResult ObjectOp::PutObjectCopy(const PutObjectCopyReq& req, PutObjectCopyResp* resp,
                                  bool change_backup_domain) {
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    ZidResult result = DocumentAction(host, req.GetPath(), req, {}, {}, "", true, resp);
    // A successful status with no ETag counts as a failed copy with the code ServerError.
    if (result.IsSucc() && resp->GetEtag().empty()) {
        result.SetFail();
        result.SetErrorCode("ServerError");
        result.SetErrorMsg("Complete Fail");
    }
    return result;
}

ZidResult ObjectOp::CopyUnguarded(const CopyReq& req, CopyResp* resp, bool change_backup_domain) {
    ZID_LOG_DBG("Copy request=%s", req.DumpText().c_str());
    ZidResult result;
    CopySource source;
    // A missing or malformed source fails before any request is sent.
    if (!ParseCopySource(req.GetHeader("x-zid-copy-source"), &source, &result)) return result;

    // Size decides, in every region: one request cannot copy 5 GiB or more.
    ZidResult head_result;
    uint64_t length = 0;
    if (!MeasureSource(*this, req, source, change_backup_domain, &head_result, &length)) {
        // The HEAD's result, with its replaced message, is returned as the copy's.
        return head_result;
    }
    if (length < kSingleCopyLimit) {
        return CopyInOneRequest(*this, req, source.region, length, resp, change_backup_domain);
    }

    // The part path: check the part count, open the upload, copy the ranges, then complete or
    // abort.
    if (!PartsFitOneUpload(req.GetPartSize(), length, head_result, &result)) return result;
    PartCopyPlan plan;
    result = OpenPartCopyUpload(*this, req, length, change_backup_domain, &plan);
    if (!result.IsSucc()) return result;
    PartCopyRun run;
    CopyParts(*this, req, plan, &run);
    if (run.failed) return AbortPartCopy(*this, req, plan.upload_id, *run.failed, change_backup_domain);
    return CompletePartCopy(*this, req, plan.upload_id, run, resp, change_backup_domain);
}

ZidResult ObjectOp::MoveObjectUnguarded(const MoveObjectReq& req, bool change_backup_domain) {
    ZidResult result;
    const std::string src = req.GetSrcObjectName();
    const std::string dst = req.GetDstObjectName();
    // Drops one leading slash, so "/a" and "a" name the same key.
    auto strip = [](const std::string& k) { return !k.empty() && k[0] == '/' ? k.substr(1) : k; };
    // Copying an object onto itself and deleting the source would lose it.
    if (strip(src) == strip(dst)) {
        SetResultAndLogError(result, "Move failed, source and destination are the same object: " + src);
        return result;
    }
    // The copy targets dst as given; only the comparison, the source and the delete use the
    // stripped names.
    CopyReq copy_req(req.GetBucketName(), dst);
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    // The source is this bucket's own host plus the encoded key, the form ParseCopySource takes
    // apart again.
    copy_req.SetXZidCopySource(host + "/" + CodecUtil::EncodePath(strip(src)));
    CopyTlsSettings(req, &copy_req);
    CopyResp copy_resp;
    // This goes through the guarded Copy, so a throw inside it becomes a result here.
    result = Copy(copy_req, &copy_resp, change_backup_domain);
    if (!result.IsSucc()) {
        ZID_LOG_ERR("failed to copy object from: %s to :%s", src.c_str(), dst.c_str());
        return result;
    }
    // The source is deleted only after the copy succeeded.
    DeleteObjectReq del_req(req.GetBucketName(), strip(src));
    CopyTlsSettings(req, &del_req);
    DeleteObjectResp del_resp;
    ZidResult del_result = DeleteObject(del_req, &del_resp, change_backup_domain);
    // A delete's answer reads no document, so a refusal inside a 2xx one passes it.
    if (del_result.IsSucc() &&
        del_result.ParseFromHttpResponse(del_resp.GetHeaders(), del_resp.GetBody())) {
        del_result.SetFail();
    }
    if (!del_result.IsSucc()) {
        ZID_LOG_ERR("failed to delete src object: %s", src.c_str());
        // Both objects now exist; the caller must learn that before the removal's reason.
        del_result.SetErrorMsg("Move failed, the copy " + strip(dst) +
                               " is in place but the source " + strip(src) +
                               " stays, its removal failed: " + del_result.GetErrorMsg());
        return del_result;
    }
    return result;
}

// The boundaries: a request constructor refuses a bad bucket name by throwing; callers get a result.
ZidResult ObjectOp::Copy(const CopyReq& req, CopyResp* resp, bool change_backup_domain) {
    // No transfer handler is passed; only the returned result carries the outcome.
    return Guarded("copy", nullptr, [&] { return CopyUnguarded(req, resp, change_backup_domain); });
}

ZidResult ObjectOp::MoveObject(const MoveObjectReq& req, bool change_backup_domain) {
    return Guarded("move", nullptr, [&] { return MoveObjectUnguarded(req, change_backup_domain); });
}

}  // namespace zuzezi_zid
