/*
 * Sends the live channel put with a generated body, then turns the publish URL in the answer into
 * a signed push URL. It does this by appending a query signed with the client's credentials for
 * the bucket, object, URL parameters and a lifetime derived from the request's expire. The
 * numbered LiveChannelRequest operations are plain object requests.
 */
#include "op/ObjectOp.h"

#include "op/ObjectOpDetail.h"
#include "util/AuthTool.h"

namespace zuzezi_zid {

namespace {

// What joins the signature to the publish URL: a URL that already has a query keeps it and
// gets the signature as more fields of that query.
const char* QueryJoiner(const std::string& url) {
    // For example, "x" gets "?", "x?a=1" gets "&", and "x?" or "x?a=1&" gets nothing, so no empty
    // field or doubled separator appears.
    if (url.find('?') == std::string::npos) return "?";
    const char last = url.back();
    return last == '?' || last == '&' ? "" : "&";
}

}  // namespace

ZidResult ObjectOp::PutLiveChannel(const PutLiveChannelReq& req, PutLiveChannelResp* resp,
                                   bool change_backup_domain) {
    return op_detail::Guarded("put live channel", nullptr, [&] {
        return op_detail::SendGeneratedBody(
            *this, req, resp, change_backup_domain, "Generate PutLiveChannel Request Body fail.",
            [&](PutLiveChannelResp& answer, ZidResult* result) {
                // A signature alone is no URL to push to.
                if (answer.GetPublishUrl().empty()) {
                    SetResultAndLogError(*result, "The live channel answer held no publish URL");
                    return;
                }
                const ZidCredentials credentials = GetCredentials();
                // url refers into the answer, so the signed query is appended in place.
                std::string& url = answer.GetPublishUrl();
                url += QueryJoiner(url) +
                       AuthTool::SignLivePushUrl(credentials.access_key, credentials.secret_key,
                                                 credentials.security_token, req.GetBucketName(),
                                                 req.GetObjectName(), req.GetUrlParams(),
                                                 AuthTool::PushUrlLifetime(req.GetExpire()));
            });
    });
}

// Each expansion defines one LiveChannelRequestN that forwards unchanged to PlainObjectRequest.
#define ZID_LIVE_CHANNEL_REQUEST(N)                                                  \
    ZidResult ObjectOp::LiveChannelRequest##N(const ObjectReq& req, BaseResp* resp,  \
                                              bool change_backup_domain) {          \
        return PlainObjectRequest(req, resp, change_backup_domain);                  \
    }

ZID_LIVE_CHANNEL_REQUEST(1)
ZID_LIVE_CHANNEL_REQUEST(2)
ZID_LIVE_CHANNEL_REQUEST(3)
ZID_LIVE_CHANNEL_REQUEST(4)
ZID_LIVE_CHANNEL_REQUEST(5)
ZID_LIVE_CHANNEL_REQUEST(6)
ZID_LIVE_CHANNEL_REQUEST(7)

#undef ZID_LIVE_CHANNEL_REQUEST

}  // namespace zuzezi_zid
