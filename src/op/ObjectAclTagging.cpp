/*
 * Sends the access-list and tag requests for one object. Each method builds the bucket's host and
 * hands the request either to NormalAction, or to DocumentAction when the answer carries a
 * document to read into resp. Only the ACL calls take change_backup_domain; the tagging calls
 * always build the host with it false.
 */
#include "op/ObjectOp.h"

#include "ClientSettings.h"
#include "util/CodecUtil.h"
#include "util/FieldNames.h"

namespace zuzezi_zid {

ZidResult ObjectOp::GetObjectACL(const ObjectReq& req, GetObjectACLResp* resp,
                                 bool change_backup_domain) {
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    return DocumentAction(host, req.GetPath(), req, {}, {}, "", false, resp);
}

ZidResult ObjectOp::PutObjectACL(const PutObjectACLReq& req, BaseResp* resp,
                                 bool change_backup_domain) {
    ZidResult result;
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), change_backup_domain);
    std::string body;
    std::map<std::string, std::string> additional_headers;
    std::map<std::string, std::string> additional_params;
    // When GivesAclInFields finds the ACL already given in the headers, the request goes with an
    // empty body and no Content-MD5; otherwise the body is generated, and a generation failure
    // ends the call before anything is sent.
    if (!GivesAclInFields(req.GetHeaders())) {
        if (!req.GenerateRequestBody(&body)) {
            result.SetErrorMsg("Generate PutObjectACL Request Body fail.");
            result.SetFail();
            return result;
        }
        // Content-MD5 is the Base64 of the digest's raw bytes, taken over exactly the body that is
        // sent.
        additional_headers["Content-MD5"] = CodecUtil::Base64Encode(CodecUtil::Md5Bytes(body));
    }
    return NormalAction(host, req.GetPath(), req, additional_headers, additional_params, body, false,
                        resp);
}

ZidResult ObjectOp::PutObjectTagging(const PutObjectTaggingReq& req, BaseResp* resp) {
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), false);
    std::string body;
    // The digest below is taken over whatever this leaves in body.
    req.GenerateRequestBody(&body);
    std::map<std::string, std::string> additional_headers;
    std::map<std::string, std::string> additional_params;
    additional_headers["Content-MD5"] = CodecUtil::Base64Encode(CodecUtil::Md5Bytes(body));
    return NormalAction(host, req.GetPath(), req, additional_headers, additional_params, body, false,
                        resp);
}

ZidResult ObjectOp::GetObjectTagging(const GetObjectTaggingReq& req, GetObjectTaggingResp* resp) {
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), false);
    return DocumentAction(host, req.GetPath(), req, {}, {}, "", false, resp);
}

ZidResult ObjectOp::DeleteObjectTagging(const DeleteObjectTaggingReq& req, BaseResp* resp) {
    std::string host = ClientSettings::BuildBucketHost(GetAppId(), GetRegion(),
                                                       req.GetBucketName(), false);
    // Deletion sends an empty body and reads no document from the answer.
    return NormalAction(host, req.GetPath(), req, "", false, resp);
}

}  // namespace zuzezi_zid
