#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>

#include "ClientSettings.h"
#include "op/ObjectOpDetail.h"
#include "op/ResumeFiles.h"
#include "util/FileUtil.h"
#include "util/LogUtil.h"
#include "util/FieldNames.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

using namespace op_detail;

const op_detail::DownloadTexts op_detail::kResumableTexts = {
    "Generate auth str fail, check your access_key/secret_key.", "down data, lseek ret=",
    "down data, write ret=", true, false};

namespace {

// What the steps of one resumable download share across its passes.
struct ResumeCall {
    ResumeCall(const GetObjectByFileReq& req, GetObjectByFileResp* resp,
               const std::shared_ptr<TransferHandler>& handler, bool change_backup_domain, int& fd,
               ZidResult& result)
        : req(req), resp(resp), handler(handler), change_backup_domain(change_backup_domain),
          fd(fd), result(result), local_path(req.GetLocalFilePath()),
          task_file_path(local_path + kTaskFileSuffix) {}
    const GetObjectByFileReq& req;
    GetObjectByFileResp* resp;
    const std::shared_ptr<TransferHandler>& handler;
    const bool change_backup_domain;
    int& fd;  // the guarded download's, so that whatever a step throws closes it
    ZidResult& result;
    const std::string local_path;
    const std::string task_file_path;
    HeldFile held;  // claimed by the first pass, kept by a second
};

// One pass: the object as its HEAD measured it and the slices after the trusted prefix.
struct ResumePass {
    explicit ResumePass(bool first) : first(first) {}
    const bool first;
    HeadObjectResp head;
    uint64_t total = 0;
    std::string crc_text;
    std::string etag;
    std::map<std::string, std::string> identity;  // what a checkpoint must match
    uint64_t resume_offset = 0;
    SliceRun run;
};

// Always false, for the caller to return: the result says why and the handler hears FAILED.
bool Fail(ResumeCall* call, const std::string& why) {
    SetResultAndLogFailure(call->result, why, call->handler);
    if (call->handler) call->handler->ChangeStatusWithResult(TransferStatus::FAILED, call->result);
    return false;
}

void CloseFile(ResumeCall* call) {
    ::close(call->fd);
    call->fd = -1;
}

void TakeIdentity(ResumePass* pass) {
    pass->total = pass->head.GetContentLength();
    pass->crc_text = pass->head.GetXZidHashCrc64Ecma();
    pass->etag = pass->head.GetEtag();
    pass->identity["contentLength"] = std::to_string(pass->total);
    pass->identity["crc64ecma"] = pass->crc_text;
    pass->identity["eTag"] = pass->etag;
    pass->identity["lastModified"] = pass->head.GetLastModified();
}

bool ClaimFile(ResumeCall* call) {
    std::string error;
    if (call->held.fd >= 0 || HoldFile(call->local_path, &call->held, &error)) return true;
    return Fail(call, error);
}

// The offset a checkpoint matching this object names, when the file still holds that prefix
// and it can be checked; else 0.
uint64_t ReadCheckpoint(ObjectOp& op, const ResumeCall& call, const ResumePass& pass) {
    uint64_t resume_offset = 0;
    if (!op.CheckResumableDownloadTask(call.task_file_path, pass.identity, &resume_offset)) return 0;
    ZID_LOG_INFO("resumable task file check passed, resume_offset: %" PRIu64, resume_offset);
    int64_t local_size = FileUtil::GetFileLength(call.local_path);
    // Slices past the checkpoint may be on disk already (they are written as they arrive);
    // only the checkpointed prefix is trusted and the rest is cut off later.
    if (local_size < 0 || static_cast<uint64_t>(local_size) < resume_offset) {
        ZID_LOG_ERR("resume_offset: %" PRIu64 " != local_filesize: %" PRId64
                    ", don't use resume download",
                    resume_offset, local_size);
        return 0;
    }
    if (pass.crc_text.empty()) {
        // Nothing could tell a prefix changed on disk since the checkpoint.
        ZID_LOG_INFO("no crc64 from the service, the local prefix cannot be checked, "
                     "don't use resume download");
        return 0;
    }
    return resume_offset;
}

// Opens the claimed file cut to the resume offset, seeding the run's CRC with the prefix;
// a prefix that cannot be cut or read is dropped and the file starts empty.
bool OpenAtResumeOffset(ResumeCall* call, ResumePass* pass) {
    call->fd = ::fcntl(call->held.fd, F_DUPFD_CLOEXEC, 0);
    if (call->fd < 0) {
        return Fail(call, "open file(" + call->local_path + ") fail, errno=" + std::to_string(errno));
    }
    // Cut to the checkpoint first, so that the CRC covers exactly the trusted prefix.
    bool prefix_ok = !call->held.regular ||
                     ::ftruncate(call->fd, static_cast<off_t>(pass->resume_offset)) == 0;
    if (pass->resume_offset > 0 && prefix_ok) {
        pass->run.crc = FileUtil::GetFileCrc64(call->local_path, &prefix_ok);
        ZID_LOG_INFO("crc64_local: %" PRIu64, pass->run.crc);
    }
    if (prefix_ok) return true;
    pass->resume_offset = 0;
    pass->run.crc = 0;
    if (call->held.regular && ::ftruncate(call->fd, 0) != 0) {
        const int err = errno;
        CloseFile(call);
        return Fail(call, "truncate file(" + call->local_path + ") fail, errno=" + std::to_string(err));
    }
    return true;
}

bool ReadOrStartCheckpoint(ObjectOp& op, ResumeCall* call, ResumePass* pass) {
    pass->resume_offset = ReadCheckpoint(op, *call, *pass);
    if (!OpenAtResumeOffset(call, pass)) return false;
    // A checkpoint not describing this file goes, so none outlives the bytes it named.
    if (pass->resume_offset == 0) RemoveCheckpoint(call->held);
    return true;
}

// The checkpoint follows the written prefix, so a killed process resumes; without the
// service's CRC-64 no checkpoint could ever be used, so none is written.
void Checkpoint(const ResumeCall& call, const ResumePass& pass, uint64_t downloaded) {
    if (!pass.crc_text.empty() && StillNamed(call.held) && MakeDurable(call.fd)) {
        WriteCheckpoint(call.held, call.task_file_path, pass.identity, downloaded);
    }
}

// What every slice request shares: where it goes, its headers and what the signature leaves out.
void DescribeSlices(const ObjectOp& op, const ResumeCall& call, ResumePass* pass) {
    const GetObjectByFileReq& req = call.req;
    SliceRun& run = pass->run;
    run.req = &req;
    run.texts = &kResumableTexts;
    run.handler = call.handler;
    run.path = req.GetPath();
    run.headers = req.GetHeaders();
    run.params = req.GetParams();
    std::string host = ClientSettings::BuildBucketHost(op.GetAppId(), op.GetRegion(),
                                                       req.GetBucketName(), call.change_backup_domain);
    SetField(&run.headers, "Host", op.IsDomainSameToHost() ? op.GetDestDomain() : host);
    if (!pass->etag.empty()) SetField(&run.headers, "If-Match", QuotedEtag(pass->etag));
    run.etag = pass->etag;
    if (!req.SignHeaderHost()) run.not_signed.insert("Host");
    run.url = op.GetRealUrl(host, req.GetPath(), req.IsHttps());
    run.compute_crc = !pass->crc_text.empty();
}

// Fetches the slices after the resume offset. On failure the file keeps the written prefix,
// which the checkpoint names.
bool FetchSlices(const ObjectOp& op, ResumeCall* call, ResumePass* pass) {
    DescribeSlices(op, *call, pass);
    SliceRun& run = pass->run;
    run.fd = call->fd;
    run.start = pass->resume_offset;
    run.total = pass->total;
    if (!pass->crc_text.empty()) {
        run.after_batch = [call, pass](uint64_t downloaded) { Checkpoint(*call, *pass, downloaded); };
    }
    if (call->handler) {
        call->handler->SetTotalSize(pass->total);
        call->handler->ChangeStatus(TransferStatus::IN_PROGRESS);
        if (pass->first && pass->resume_offset > 0) call->handler->AdvanceProgress(pass->resume_offset);
    }
    const bool ok = RunSlices(op, &run);
    call->result = run.result;
    if (ok) return true;
    ZID_LOG_AT_LEVEL(FailureLogLevel(call->handler), "down data failed");
    ZID_LOG_INFO("truncate file to %" PRIu64, run.downloaded);
    if (::ftruncate(call->fd, static_cast<off_t>(run.downloaded)) != 0) {
        ZID_LOG_ERR("truncate file failed, errno=%d", errno);
    }
    Checkpoint(*call, *pass, run.downloaded);
    CloseFile(call);
    if (!run.failed_headers.empty()) call->resp->ParseFromHeaders(run.failed_headers);
    return Fail(call, "download data failed");
}

enum class Committed { kDone, kFetchAgain };

// The file is whole, still named by its path and of the object's size: else the call fails.
bool CheckWhole(ResumeCall* call, const ResumePass& pass) {
    const uint64_t local_size = FileSizeOfFd(call->fd);
    CloseFile(call);
    // The checkpoint is left alone: it may be the new file's.
    if (!StillNamed(call->held)) {
        return Fail(call, "down data, file(" + call->local_path +
                              ") was replaced by another file while it was written");
    }
    if (local_size == pass.total) return true;
    RemoveCheckpoint(call->held);
    return Fail(call, "down data, local file size " + std::to_string(local_size) +
                          " differs from object size " + std::to_string(pass.total));
}

void Succeed(ResumeCall* call, const ResumePass& pass) {
    RemoveCheckpoint(call->held);
    call->resp->ParseFromHeaders(pass.head.GetHeaders());
    call->resp->SetContentLength(pass.total);
    call->resp->SetEtag(pass.etag);
    call->result.SetSucc();
    if (call->handler) {
        call->handler->ChangeStatusWithResponse(TransferStatus::COMPLETED, call->result,
                                                call->resp->GetHeaders(), "");
    }
}

// Judges the written file by the object's CRC-64. A resumed file that fails it is fetched
// again from the start, once.
Committed Commit(ResumeCall* call, const ResumePass& pass) {
    if (!CheckWhole(call, pass)) return Committed::kDone;
    ZID_LOG_INFO("down data succeed, start to check crc64");
    const uint64_t crc = pass.run.crc;
    if (pass.crc_text.empty() || crc == StringUtil::ParseUint64(pass.crc_text)) {
        if (pass.crc_text.empty()) {
            ZID_LOG_INFO("no crc64 from the service, check skipped");
        } else {
            ZID_LOG_INFO("crc64 check passed");
        }
        Succeed(call, pass);
        return Committed::kDone;
    }
    ZID_LOG_ERR("crc64 check failed, crc64_local: %" PRIu64 ", crc64_server_resp: %s", crc,
                pass.crc_text.c_str());
    RemoveCheckpoint(call->held);
    if (pass.resume_offset > 0 && pass.first) {
        ZID_LOG_INFO("need to redownload, remove %s, %s", call->task_file_path.c_str(),
                     call->local_path.c_str());
        return Committed::kFetchAgain;
    }
    ZID_LOG_ERR("we may encounter network error");
    Fail(call, "crc64 check failed, crc64_local: " + std::to_string(crc) +
                   ", crc64_server_resp: " + pass.crc_text);
    return Committed::kDone;
}

}  // namespace

ZidResult ObjectOp::ResumableGetObject(const GetObjectByFileReq& req, GetObjectByFileResp* resp,
                                       const std::shared_ptr<TransferHandler>& handler,
                                       bool change_backup_domain) {
    return GuardedDownload(handler, [&](int& fd, ZidResult& result) -> ZidResult {
        if (!CheckDownloadInput(req, resp, handler, &result)) return result;
        ResumeCall call(req, resp, handler, change_backup_domain, fd, result);
        // A second pass runs only after a resumed file failed its CRC: then from 0.
        for (int n = 0; n < 2; ++n) {
            if (n > 0) ZID_LOG_INFO("non-resumable download object");
            result = ZidResult();
            ResumePass pass(n == 0);
            ZidResult head_result;
            if (!MeasureObject(req, handler, change_backup_domain, &pass.head, &head_result)) {
                return head_result;
            }
            TakeIdentity(&pass);
            if (!ClaimFile(&call) || !ReadOrStartCheckpoint(*this, &call, &pass) ||
                !FetchSlices(*this, &call, &pass)) {
                return result;
            }
            if (Commit(&call, pass) == Committed::kDone) return result;
        }
        return result;
    });
}

}  // namespace zuzezi_zid
