/*
 * Tests for the object operation's select and live-channel calls against the loopback service
 * behind Service(). Each test scripts the service's next answer with CannedAnswer or a Fault,
 * calls the operation on m_op, and then checks three things: the returned result, the decoded
 * response, and the request the service recorded, read through OnlyRequest. Select builds the
 * common CSV select request, which cases then adjust. ExpectChannelCreatedWithToken must run
 * before PutLiveChannel, because it replaces m_op and queues the creation answer that the next PUT
 * with the live parameter receives.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <Poco/TemporaryFile.h>

#include "OpTestSupport.h"
#include "support/EventStreamEncoder.h"
#include "support/LivePushSignature.h"
#include "support/LogCapture.h"
#include "util/CodecUtil.h"

using namespace zuzezi_zid;
using zid_local::Fault;
using zid_local::FaultKind;

namespace zid_test {
namespace {

// FileHeaderInfo NONE makes the header line an ordinary row, which is why the first test expects
// the Records payload to equal the whole object, header line included.
const char* const kInput =
    "<InputSerialization><CSV><FileHeaderInfo>NONE</FileHeaderInfo></CSV></InputSerialization>";
const char* const kOutput = "<OutputSerialization><CSV/></OutputSerialization>";

// A 200 whose body is `data`, for the next request of that method carrying `param`.
Fault CannedAnswer(const std::string& method, const std::string& param, const std::string& data) {
    Fault f;
    f.kind = FaultKind::TextBody200;
    // Method and query parameter pick which request receives the canned answer; loops add one such
    // fault per case so every iteration gets its own answer.
    f.method = method;
    f.queryParam = param;
    f.data = data;
    return f;
}

// Fixture for these tests; Service(), m_config, m_op and StoreBucket come from ObjectOpTest.
class SelectLiveTest : public ObjectOpTest {
protected:
    // Builds a select over a bucket named "bkt" that returns every row; tests change the
    // expression or its type afterwards to reach the refusal paths.
    SelectObjectContentReq Select(const std::string& key) const {
        SelectObjectContentReq req("bkt", key);
        req.SetExpression("select * from zidobject");
        req.SetExpressionType("SQL");
        req.SetInputSerialization(kInput);
        req.SetOutputSerialization(kOutput);
        return req;
    }
    // Credentials with a temporary token, and a creation answer with both URLs to come.
    void ExpectChannelCreatedWithToken(const std::string& token) {
        // The token goes into the shared configuration, and m_op is rebuilt from it before the
        // answer is queued.
        m_config->SetCredentials(kAccessKey, kSecretKey, token);
        m_op.reset(new ObjectOp(m_config));
        Service().AddFault(CannedAnswer(
            "PUT", "live",
            "<CreateLiveChannelResult><PublishUrls><Url>rtmp://push.example/live/cam</Url>"
            "</PublishUrls><PlayUrls><Url>http://play.example/cam/p.m3u8</Url></PlayUrls>"
            "</CreateLiveChannelResult>"));
    }
    // Returns the single recorded request and flags a failure when the count is not exactly one.
    const zid_local::RecordedRequest& OnlyRequest() const {
        // The copy lives in a function-local static so the returned reference outlives the call;
        // each call overwrites it, so a reference taken earlier sees the newer contents.
        static std::vector<zid_local::RecordedRequest> kept;
        kept = Service().Requests();
        EXPECT_EQ(kept.size(), 1u);
        // With nothing recorded, a default-constructed entry is returned so callers compare empty
        // fields instead of reading past an empty vector.
        if (kept.empty()) kept.emplace_back();
        return kept.back();
    }
};

TEST_F(SelectLiveTest, SelectRunsEndToEndWithASignedBodyAndItsMd5) {
    // The length-counted constructor keeps the embedded NUL, which a C-string constructor would
    // stop at; the same 19 is expected back as BytesScanned in the Stats event.
    const std::string data("id,name\n1,a\0b\n2,c\n", 19);
    Service().PutObject(StoreBucket(), "tables/t.csv", data);
    SelectObjectContentReq req = Select("tables/t.csv");
    SelectObjectContentResp resp;
    ZidResult r = m_op->SelectObjectContent(req, &resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(r.GetHttpStatus(), 200);
    EXPECT_EQ(resp.GetStreamState(), SelectObjectContentResp::StreamState::Complete);
    // A whole stream yields Records and Stats as messages; its End event only makes the state
    // Complete.
    ASSERT_EQ(resp.GetMessages().size(), 2u);
    EXPECT_EQ(resp.GetMessages()[0].m_event_type, "Records");
    EXPECT_EQ(resp.GetMessages()[0].m_payload, data);
    EXPECT_EQ(resp.GetMessages()[1].m_event_type, "Stats");
    EXPECT_NE(resp.GetMessages()[1].m_payload.find("<BytesScanned>19</BytesScanned>"), std::string::npos);

    std::string body;
    // Regenerating the body locally gives the exact bytes expected on the wire, so body and
    // Content-MD5 are both checked against it.
    ASSERT_TRUE(req.GenerateRequestBody(&body));
    const auto& sent = OnlyRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/tables/t.csv");
    // Select goes out as a POST carrying "select" with an empty value and "select-type" set to
    // "2".
    EXPECT_EQ(sent.params, (std::map<std::string, std::string>{{"select", ""}, {"select-type", "2"}}));
    // The host begins with the stored bucket name followed by a dot, so the bucket is addressed
    // through the host name rather than the path.
    EXPECT_EQ(sent.host.find(StoreBucket() + "."), 0u) << sent.host;
    EXPECT_TRUE(sent.signatureOk);
    EXPECT_EQ(sent.body, body);
    EXPECT_EQ(sent.Header("Content-MD5"), CodecUtil::Base64Encode(CodecUtil::Md5Bytes(body)));

    // Without a response of the caller's the stream is still decoded and checked.
    EXPECT_TRUE(m_op->SelectObjectContent(req, nullptr).IsSucc());
}

// A query the service does not evaluate fails with its 501 instead of coming back with every row.
TEST_F(SelectLiveTest, QueryTheServiceDoesNotEvaluateFailsWithItsRefusal) {
    Service().PutObject(StoreBucket(), "people.csv", "name,age\nann,31\nbob,17\ncid,45\n");
    // Neither a cast in a WHERE clause nor a LIMIT is evaluated by the loopback service, so each
    // expression must come back as a 501 rather than as the unfiltered table.
    for (const char* expression :
         {"select s.name from zidobject s where cast(s.age as int) > 18", "select * from zidobject limit 2"}) {
        SCOPED_TRACE(expression);
        SelectObjectContentReq req = Select("people.csv");
        req.SetExpression(expression);
        SelectObjectContentResp resp;
        ZidResult r = m_op->SelectObjectContent(req, &resp);
        EXPECT_FALSE(r.IsSucc());
        EXPECT_EQ(r.GetHttpStatus(), 501);
        EXPECT_EQ(r.GetErrorCode(), "NotImplemented");
        EXPECT_NE(r.GetErrorMsg().find("The loopback service does not evaluate this query"), std::string::npos)
            << r.GetErrorMsg();
        // A refused query leaves no decoded messages in the response.
        EXPECT_TRUE(resp.GetMessages().empty());
    }
}

TEST_F(SelectLiveTest, SelectFailsOnStreamsThatAreNotWhole) {
    // Each case gives the stream to answer with, the error code and message fragment expected, and
    // how many messages stay decoded before the failure.
    struct Case {
        const char* name;
        std::string stream;
        const char* code;
        const char* message;
        size_t kept;
    };
    // An error event ends the stream with its own code and message; the Records event before it is
    // kept.
    const Case cases[] = {
        {"error event", EsEvent("Records", "1\n") + EsError("InvalidSql", "bad token near FROM"),
         "InvalidSql", "bad token near FROM", 1},
        {"no End", EsEvent("Records", "1\n") + EsEvent("Stats", "<Stats/>"), "",
         "ended without its End event", 2},
        {"bad CRC",
         EsEvent("Records", "1\n") +
             EsMessage(EsHeaderBlock({{":message-type", "event"}, {":event-type", "End"}}), "",
                       {std::nullopt, std::nullopt, false, true}),
         "", "Message data crc check faield", 1},
        {"truncated", (EsEvent("Records", "1\n") + EsEvent("End")).substr(0, 70), "",
         "Incomplete message", 1},
        // A refusal in place of the stream, as a gateway or the service may send it.
        {"error document",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>SlowDown</Code>"
         "<Message>Please reduce your request rate.</Message><RequestId>r1</RequestId></Error>",
         "SlowDown", "Please reduce your request rate.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service().AddFault(CannedAnswer("POST", "select", c.stream));
        SelectObjectContentResp resp;
        ZidResult r = m_op->SelectObjectContent(Select("any.csv"), &resp);
        EXPECT_FALSE(r.IsSucc());
        // Every case arrives as an HTTP 200, so the failure comes only from reading the body, and
        // the status stays 200.
        EXPECT_EQ(r.GetHttpStatus(), 200);
        EXPECT_EQ(r.GetErrorCode(), c.code);
        EXPECT_NE(r.GetErrorMsg().find(c.message), std::string::npos) << r.GetErrorMsg();
        EXPECT_EQ(resp.GetMessages().size(), c.kept);
        // The printout tells the same cause as the result.
        testing::internal::CaptureStdout();
        resp.PrintResult();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Error code:" + r.GetErrorCode() + ", error message:" + r.GetErrorMsg() + "\n");
    }
}

// One response kept for a run of queries: each answer is judged and kept on its own.
TEST_F(SelectLiveTest, SelectIntoAReusedResponseKeepsOnlyTheLatestAnswer) {
    Service().PutObject(StoreBucket(), "t.csv", "1,2\n");
    SelectObjectContentResp resp;
    // The first answer is scripted to fail after one Records event carrying "old\n". The second
    // select is unscripted, so it reads the stored object.
    Service().AddFault(CannedAnswer("POST", "select",
                                    EsEvent("Records", "old\n") + EsError("InvalidSql", "bad")));
    EXPECT_FALSE(m_op->SelectObjectContent(Select("t.csv"), &resp).IsSucc());
    ASSERT_EQ(resp.GetErrorCode(), "InvalidSql");

    ZidResult r = m_op->SelectObjectContent(Select("t.csv"), &resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    // A successful select clears the code and message left by the earlier failure, and replaces
    // its messages.
    EXPECT_EQ(resp.GetErrorCode(), "");
    EXPECT_EQ(resp.GetErrorMsg(), "");
    ASSERT_FALSE(resp.GetMessages().empty());
    EXPECT_EQ(resp.GetMessages()[0].m_payload, "1,2\n");
    EXPECT_EQ(resp.GetMessages().size(), 2u);  // Records and Stats of this answer only
    Poco::TemporaryFile file;
    // WriteResultToLocalFile returns 0 here and writes only the Records payload, without the Stats
    // document.
    ASSERT_EQ(resp.WriteResultToLocalFile(file.path()), 0);
    std::ifstream in(file.path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "1,2\n");
}

TEST_F(SelectLiveTest, SelectFailuresBeforeOrWithoutAStream) {
    SelectObjectContentReq bad = Select("t.csv");
    // The lower-case expression type makes request-body generation fail, so nothing is sent and
    // the status is -1.
    bad.SetExpressionType("sql");
    ZidResult refused = m_op->SelectObjectContent(bad, nullptr);
    EXPECT_FALSE(refused.IsSucc());
    EXPECT_EQ(refused.GetHttpStatus(), -1);
    EXPECT_EQ(refused.GetErrorMsg(), "Generate SelectObjectContent Request Body fail.");
    EXPECT_TRUE(Service().Requests().empty());

    SelectObjectContentResp resp;
    ZidResult missing = m_op->SelectObjectContent(Select("none.csv"), &resp);
    EXPECT_EQ(missing.GetHttpStatus(), 404);
    EXPECT_EQ(missing.GetErrorCode(), "NoSuchKey");
    // A 404 answer is never decoded as a stream, so the state stays NotDecoded.
    EXPECT_EQ(resp.GetStreamState(), SelectObjectContentResp::StreamState::NotDecoded);
}

// The publish URL from the answer comes back signed: algorithm, access key, a sign time whose
// window is the 600 of SetExpire, an equal key time, a signature over secret, time, bucket,
// channel and parameters, and then the parameters themselves.
TEST_F(SelectLiveTest, PutLiveChannelSignsThePublishUrlItWasGiven) {
    ExpectChannelCreatedWithToken("TOKEN-42");
    PutLiveChannelReq req("bkt", "cam");
    LiveChannelConfiguration config;
    config.SetSwitch("Enabled");
    config.SetType("HLS");
    config.SetFragDuration(5);
    config.SetFragCount(3);
    config.SetPlaylistName("p.m3u8");
    req.SetLiveChannelConfiguration(config);
    req.SetUrlParams({{"a", "1"}});
    req.SetExpire(600);
    PutLiveChannelResp resp;
    LogCapture log;
    ZidResult r = m_op->PutLiveChannel(req, &resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(resp.GetPlayUrl(), "http://play.example/cam/p.m3u8");

    const std::string url = resp.GetPublishUrl();
    const std::string prefix = "rtmp://push.example/live/cam?q-sign-algorithm=sha1&q-ak=AKID&q-sign-time=";
    ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
    // Between and WindowLength take the sign-time field apart; its window must span the 600 given
    // to SetExpire.
    const std::string sign_time = Between(url, "&q-sign-time=", "&");
    EXPECT_EQ(WindowLength(sign_time), 600);
    EXPECT_EQ(Between(url, "&q-key-time=", "&"), sign_time);
    // The temporary token joins the caller's parameters as x-zid-security-token, after them, and
    // is covered by the signature.
    const std::string params = "a=1&x-zid-security-token=TOKEN-42";
    EXPECT_EQ(Between(url, "&q-signature=", "&"),
              ExpectedPushSignature(kSecretKey, sign_time, "bkt", "cam", params));
    // The signed parameters come last in the URL, after the signature.
    EXPECT_EQ(url.substr(url.size() - params.size() - 1), "&" + params);
    // No log line captured during the call may contain the token.
    for (const auto& line : log.All()) {
        EXPECT_EQ(line.find("TOKEN-42"), std::string::npos) << line;
    }

    std::string body;
    ASSERT_TRUE(req.GenerateRequestBody(&body));
    const auto& sent = OnlyRequest();
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.path, "/cam");
    // Channel creation is a PUT of the channel name with only the "live" parameter, carrying the
    // configuration document as its body.
    EXPECT_EQ(sent.params, (std::map<std::string, std::string>{{"live", ""}}));
    EXPECT_EQ(sent.body, body);
    EXPECT_EQ(sent.Header("Content-MD5"), CodecUtil::Base64Encode(CodecUtil::Md5Bytes(body)));
    EXPECT_EQ(sent.Header("x-zid-security-token"), "TOKEN-42");
    EXPECT_TRUE(sent.signatureOk);
}

TEST_F(SelectLiveTest, PutLiveChannelEncodesTheTokenAndParametersItSigns) {
    // The token and the parameters contain '+', '/', '=', '&', a space and '%'; all of them have
    // to survive encoding into the URL.
    const std::string token = "tmp+Tok/en==&x";
    ExpectChannelCreatedWithToken(token);
    PutLiveChannelReq req("bkt", "cam");
    const std::map<std::string, std::string> params = {{"back", "a=1&b=2"}, {"who am", "I+%"}};
    req.SetUrlParams(params);
    PutLiveChannelResp resp;
    LogCapture quiet;
    ZidResult r = m_op->PutLiveChannel(req, &resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    std::map<std::string, std::string> expected = params;
    expected["x-zid-security-token"] = token;
    // An empty string from PushQueryProblem means the URL's query holds exactly the expected
    // fields and a matching signature.
    EXPECT_EQ(PushQueryProblem(resp.GetPublishUrl(), kSecretKey, "bkt", "cam", expected), "");
    // The raw token never appears in the URL, so its special characters must have been encoded.
    EXPECT_EQ(resp.GetPublishUrl().find(token), std::string::npos);
    // The request itself still carries the token as it is.
    EXPECT_EQ(OnlyRequest().Header("x-zid-security-token"), token);
    EXPECT_TRUE(OnlyRequest().signatureOk);
}

// The signature joins whatever query the answer's publish URL already has, as one more
// set of fields of that query.
TEST_F(SelectLiveTest, PutLiveChannelJoinsThePublishUrlsOwnQuery) {
    struct Case {
        const char* given;
        const char* signed_prefix;
    };
    // Given URLs with no query, with a query, with a bare '?' and with a trailing '&'. In each,
    // the signed fields follow with exactly one separator.
    const Case cases[] = {
        {"rtmp://push.example/live/cam", "rtmp://push.example/live/cam?q-sign-algorithm="},
        {"rtmp://push.example/live/cam?auth=1", "rtmp://push.example/live/cam?auth=1&q-sign-algorithm="},
        {"rtmp://push.example/live/cam?", "rtmp://push.example/live/cam?q-sign-algorithm="},
        {"rtmp://push.example/live/cam?auth=1&", "rtmp://push.example/live/cam?auth=1&q-sign-algorithm="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Service().AddFault(CannedAnswer(
            "PUT", "live",
            std::string("<CreateLiveChannelResult><PublishUrls><Url>") + c.given +
                "</Url></PublishUrls><PlayUrls><Url>http://p</Url></PlayUrls></CreateLiveChannelResult>"));
        PutLiveChannelReq req("bkt", "cam");
        req.SetUrlParams({{"a", "1"}});
        PutLiveChannelResp resp;
        ZidResult r = m_op->PutLiveChannel(req, &resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        const std::string url = resp.GetPublishUrl();
        EXPECT_EQ(url.compare(0, strlen(c.signed_prefix), c.signed_prefix), 0) << url;
        // A '?' that is already present is reused, never doubled.
        EXPECT_EQ(std::count(url.begin(), url.end(), '?'), 1) << url;
        // What follows the answer's own fields is a sound signed query of its own.
        EXPECT_EQ(PushQueryProblem("?" + url.substr(url.find("q-sign-algorithm=")), kSecretKey,
                                   "bkt", "cam", {{"a", "1"}}),
                  "");
    }
}

TEST_F(SelectLiveTest, PutLiveChannelWithoutAPublishUrlFails) {
    struct Case {
        const char* name;
        Fault fault;
        int status;
        const char* play_url;
    };
    // A bare 403 with an AccessDenied code, given as a status fault instead of a canned body.
    Fault denied;
    denied.kind = FaultKind::Status;
    denied.status = 403;
    denied.errorCode = "AccessDenied";
    // The second case does carry a play URL, yet the play URL is still expected empty: a failed
    // creation leaves both URLs unset.
    const Case cases[] = {
        {"403", denied, 403, ""},
        {"answer without publish URL",
         CannedAnswer("PUT", "live",
                      "<CreateLiveChannelResult><PublishUrls/><PlayUrls><Url>http://p</Url></PlayUrls>"
                      "</CreateLiveChannelResult>"),
         200, ""},
        {"answer that is no document", CannedAnswer("PUT", "live", "OK"), 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service().AddFault(c.fault);
        PutLiveChannelResp resp;
        ZidResult r = m_op->PutLiveChannel(PutLiveChannelReq("bkt", "cam"), &resp);
        EXPECT_FALSE(r.IsSucc());
        EXPECT_EQ(r.GetHttpStatus(), c.status);
        EXPECT_EQ(resp.GetPublishUrl(), "");
        EXPECT_EQ(resp.GetPlayUrl(), c.play_url);
    }
    // Unscripted, the loopback service refuses the channel rather than storing an object.
    PutLiveChannelResp resp;
    ZidResult r = m_op->PutLiveChannel(PutLiveChannelReq("bkt", "cam"), &resp);
    EXPECT_EQ(r.GetHttpStatus(), 501);
    EXPECT_EQ(r.GetErrorCode(), "NotImplemented");
    EXPECT_FALSE(Service().GetObject(StoreBucket(), "cam").has_value());
}

TEST_F(SelectLiveTest, PlainLiveChannelOperationsSendTheirRequestAndReadTheAnswer) {
    using Member = ZidResult (ObjectOp::*)(const ObjectReq&, BaseResp*, bool);
    GetLiveChannelResp config_resp;
    GetLiveChannelHistoryResp history_resp;
    GetLiveChannelStatusResp status_resp;
    BaseResp plain;
    // Each request is held by value as its ObjectReq base, and the method, path and parameters
    // read from it are what the service must have received.
    struct Case {
        Member member;
        ObjectReq req;
        BaseResp* resp;
        const char* answer;
        const char* method;
        const char* param;
    };
    const Case cases[] = {
        {&ObjectOp::LiveChannelRequest1, PutLiveChannelSwitchReq("bkt", "cam", true), &plain, "", "PUT", "switch"},
        {&ObjectOp::LiveChannelRequest2, GetLiveChannelReq("bkt", "cam"), &config_resp,
         "<LiveChannelConfiguration><Switch>Enabled</Switch><Target><FragCount>4</FragCount></Target>"
         "</LiveChannelConfiguration>", "GET", "live"},
        {&ObjectOp::LiveChannelRequest3, GetLiveChannelHistoryReq("bkt", "cam"), &history_resp,
         "<LiveChannelHistory><LiveRecord><RequestId>r1</RequestId></LiveRecord></LiveChannelHistory>",
         "GET", "comp"},
        {&ObjectOp::LiveChannelRequest4, GetLiveChannelStatusReq("bkt", "cam"), &status_resp,
         "<LiveChannelStatus><Status>Idle</Status></LiveChannelStatus>", "GET", "comp"},
        {&ObjectOp::LiveChannelRequest5, DeleteLiveChannelReq("bkt", "cam"), &plain, "", "DELETE", "live"},
        {&ObjectOp::LiveChannelRequest6, GetLiveChannelVodPlaylistReq("bkt", "cam", 1, 2), &plain,
         "#EXTM3U", "GET", "vod"},
        {&ObjectOp::LiveChannelRequest7, PostLiveChannelVodPlaylistReq("bkt", "cam", "p.m3u8", 1, 2),
         &plain, "", "POST", "vod"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.req.GetMethod() + " " + c.param);
        // Requests are cleared in every iteration so OnlyRequest sees only this call's request.
        Service().ClearRequests();
        Service().AddFault(CannedAnswer(c.method, c.param, c.answer));
        // Calls the case's member function through the pointer-to-member on the operation object.
        ZidResult r = ((*m_op).*c.member)(c.req, c.resp, false);
        EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        const auto& sent = OnlyRequest();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.path, c.req.GetPath());
        EXPECT_EQ(sent.params, c.req.GetParams());
        // None of these calls sends a body, the POST included.
        EXPECT_EQ(sent.bodySize, 0u);
        EXPECT_TRUE(sent.signatureOk);
    }
    // The typed responses were filled during the loop by parsing the canned documents: FragCount
    // 4, one live record with id r1, and status Idle.
    EXPECT_EQ(config_resp.GetLiveChannelConfiguration().GetFragCount(), 4);
    ASSERT_EQ(history_resp.GetLiveRecords().size(), 1u);
    EXPECT_EQ(history_resp.GetLiveRecords()[0].m_request_id, "r1");
    EXPECT_EQ(status_resp.GetStatus(), "Idle");
}

}  // namespace
}  // namespace zid_test
