/*
 * Tests the select and live-channel methods of ZidAPI against a local service, and the push URL
 * the API builds offline. The retry test shows when a call repeats on the backup domain: faults
 * make the primary domain refuse, and the backup domain either serves the select or returns a
 * canned live-channel answer. The select test checks the records the answer writes to a file. The
 * push-URL tests check the host, the path escaping, the query escaping and the signature of
 * BuildLivePushUrl, and that it sends no request at all.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ApiTestSupport.h"
#include "support/LivePushSignature.h"

using namespace zuzezi_zid;
using zid_local::Fault;
using zid_local::FaultKind;

namespace zid_test {
namespace {

class ZidAPISelectLive : public RelayedApiFixture {};

// Canned body the backup domain returns for every live-channel call; its one publish URL holds no
// '?', so any '?' in the result was added by the client's signing.
const char* const kCreated =
    "<CreateLiveChannelResult><PublishUrls><Url>rtmp://push/live/cam</Url></PublishUrls>"
    "<PlayUrls><Url>http://play/cam.m3u8</Url></PlayUrls></CreateLiveChannelResult>";

// A minimal CSV select on "t.csv" that returns whole rows; it serves both the retry test and the
// "plain" case below.
SelectObjectContentReq Select() {
    SelectObjectContentReq req(kBucketName, "t.csv");
    req.SetExpression("select * from zidobject");
    req.SetExpressionType("SQL");
    req.SetInputSerialization("<InputSerialization><CSV/></InputSerialization>");
    req.SetOutputSerialization("<OutputSerialization><CSV/></OutputSerialization>");
    return req;
}

// Every method, with the primary domain failing in a way that qualifies: one pass with the
// retry setting off, and with it on a second on the backup domain whose answer wins.
TEST_F(ZidAPISelectLive, EachMethodRepeatsOnTheBackupDomainOnlyWhenAllowed) {
    // The select needs an object to read, so one short CSV line is seeded for it.
    Seed("t.csv", "1,2\n");
    using Call = std::function<ZidResult(ZidAPI&)>;
    const std::vector<std::pair<const char*, Call>> calls = {
        {"SelectObjectContent", [](ZidAPI& api) { SelectObjectContentResp resp;
             return api.SelectObjectContent(Select(), &resp); }},
        {"PutLiveChannel", [](ZidAPI& api) { PutLiveChannelResp resp;
             ZidResult r = api.PutLiveChannel(PutLiveChannelReq(kBucketName, "cam"), &resp);
             // Signed once, by the pass that succeeded.
             if (r.IsSucc()) EXPECT_EQ(resp.GetPublishUrl().find('?'), resp.GetPublishUrl().rfind('?'));
             return r; }},
        {"LiveChannelRequest1", [](ZidAPI& api) { BaseResp resp;
             return api.LiveChannelRequest1(PutLiveChannelSwitchReq(kBucketName, "cam", true), &resp); }},
        {"LiveChannelRequest2", [](ZidAPI& api) { GetLiveChannelResp resp;
             return api.LiveChannelRequest2(GetLiveChannelReq(kBucketName, "cam"), &resp); }},
        {"LiveChannelRequest3", [](ZidAPI& api) { GetLiveChannelHistoryResp resp;
             return api.LiveChannelRequest3(GetLiveChannelHistoryReq(kBucketName, "cam"), &resp); }},
        {"LiveChannelRequest4", [](ZidAPI& api) { GetLiveChannelStatusResp resp;
             return api.LiveChannelRequest4(GetLiveChannelStatusReq(kBucketName, "cam"), &resp); }},
        {"LiveChannelRequest5", [](ZidAPI& api) { BaseResp resp;
             return api.LiveChannelRequest5(DeleteLiveChannelReq(kBucketName, "cam"), &resp); }},
        {"LiveChannelRequest6", [](ZidAPI& api) { BaseResp resp;
             return api.LiveChannelRequest6(GetLiveChannelVodPlaylistReq(kBucketName, "cam", 1, 2), &resp); }},
        {"LiveChannelRequest7", [](ZidAPI& api) { BaseResp resp;
             return api.LiveChannelRequest7(
                 PostLiveChannelVodPlaylistReq(kBucketName, "cam", "p.m3u8", 1, 2), &resp); }},
    };
    for (const auto& call : calls) {
        for (bool retry : {false, true}) {
            SCOPED_TRACE(std::string(call.first) + (retry ? " with retry" : " without retry"));
            Service().ClearFaults();
            Service().ClearRequests();
            ClientSettings::SetRetryOnBackupDomain(retry);
            // Every request to the primary domain is refused; Primary() equal to 1 then shows that
            // no method retries on that same domain.
            Service().AddFault(OnPrimary(FaultKind::Refuse));
            // The live-channel answers of the backup domain are canned; the select is served.
            if (std::string(call.first) != "SelectObjectContent") {
                // Only live-channel calls get the canned answer from hosts with the backup suffix;
                // the select is left to the service so that its real answer is parsed.
                Fault canned = OnHost(ClientSettings::kBackupDomainSuffix, FaultKind::TextBody200, 200, true);
                canned.data = kCreated;
                Service().AddFault(canned);
            }
            ZidAPI api(LoopbackConfig());
            ZidResult r = call.second(api);
            EXPECT_EQ(Primary(), 1);
            EXPECT_EQ(Backup(), retry ? 1 : 0);
            // With retry off, the single refused pass is the result and carries status -1, as no
            // answer arrived; with retry on, the backup pass's 200 wins.
            EXPECT_EQ(r.IsSucc(), retry) << r.GetErrorMsg();
            EXPECT_EQ(r.GetHttpStatus(), retry ? 200 : -1);
        }
    }
}

// The plain request, and the whole one the request's reference shows (its header line left out).
TEST_F(ZidAPISelectLive, SelectThroughTheFacadeReturnsTheRecords) {
    SelectObjectContentReq documented(kBucketName, "t.csv");
    documented.SetExpression("select * from zidobject s");
    documented.SetExpressionType("SQL");
    // FileHeaderInfo USE makes the first CSV line a header, which is why the "documented" case
    // expects the records without "name,age".
    documented.SetInputSerialization("<InputSerialization><CompressionType>NONE</CompressionType>"
                                     "<CSV><FileHeaderInfo>USE</FileHeaderInfo></CSV></InputSerialization>");
    documented.SetOutputSerialization("<OutputSerialization><CSV/></OutputSerialization>");
    const struct {
        const char* name;
        SelectObjectContentReq req;
        const char* records;
    } cases[] = {
        {"plain", Select(), "name,age\nann,30\nbo,4\n"},
        {"documented", documented, "ann,30\nbo,4\n"},
    };
    Seed("t.csv", "name,age\nann,30\nbo,4\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZidAPI api(LoopbackConfig());
        SelectObjectContentResp resp;
        ZidResult r = api.SelectObjectContent(c.req, &resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        const std::string out = Path(std::string(c.name) + ".csv");
        // A return of 0 is the success this test needs before reading the file back.
        ASSERT_EQ(resp.WriteResultToLocalFile(out), 0);
        EXPECT_EQ(ReadFile(out), c.records);
    }
}

TEST_F(ZidAPISelectLive, PushUrlIsTheDefaultEndpointSignedWithoutAnyExchange) {
    ZidConfig config = LoopbackConfig();
    // A destination domain is set both in the config and in ClientSettings, yet the expected host
    // at 744 is built from bucket, service label, region and primary suffix, so neither may reach
    // the push URL.
    config.SetDestDomain("dest.example:81");
    config.SetCredentials(LocalServiceFixture::kAccessKey, LocalServiceFixture::kSecretKey, "TOK");
    ClientSettings::SetDestDomain("other.example");
    ZidAPI api(config);
    // The parameters are given as b then a; the expected tail at 750 has them sorted as a=1&b=2,
    // with the security token last.
    const std::string url = api.BuildLivePushUrl("MyBucket", "cam", 300, {{"b", "2"}, {"a", "1"}});
    const std::string host = std::string("rtmp://MyBucket.") + ClientSettings::kServiceLabel + "." +
                             kRegion + ClientSettings::kPrimaryDomainSuffix;
    const std::string prefix = host + "/live/cam?q-sign-algorithm=sha1&q-ak=AKID&q-sign-time=";
    ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
    const std::string sign_time = Between(url, "&q-sign-time=", "&");
    // The 300-second lifetime must show as a sign-time window of length 300.
    EXPECT_EQ(WindowLength(sign_time), 300);
    const std::string params = "a=1&b=2&x-zid-security-token=TOK";
    EXPECT_EQ(Between(url, "&q-signature=", "&"),
              ExpectedPushSignature(LocalServiceFixture::kSecretKey, sign_time, "MyBucket", "cam", params));
    // The caller's parameters and the token close the URL, after the signature field.
    EXPECT_EQ(url.substr(url.size() - params.size() - 1), "&" + params);
    // The URL is built locally: the service saw no request.
    EXPECT_TRUE(Service().Requests().empty());

    // A negative lifetime signs an expired window, never one that wraps around.
    EXPECT_EQ(WindowLength(Between(api.BuildLivePushUrl("b", "c", -5, {}), "&q-sign-time=", "&")), 0);
    // The global destination domain is cleared so that later tests do not inherit it.
    ClientSettings::SetDestDomain("");
}

// Temporary tokens and caller parameters may hold any byte; each must reach the receiver as
// one field with its own value, under a signature over the values as given.
TEST_F(ZidAPISelectLive, PushUrlEncodesEachParameterAndSignsItAsGiven) {
    struct Case {
        const char* name;
        const char* token;
        std::map<std::string, std::string> params;
    };
    const Case cases[] = {
        {"temporary token", "Ab+c/d==&e", {{"a", "1"}}},
        {"reserved characters in values", "", {{"next", "x=1&y=2"}, {"q", "a b+c%41#d?"}}},
        {"reserved characters in names", "T", {{"a&b", "1"}, {"c=d", "2"}, {"e f", ""}}},
        {"bytes beyond ASCII", "", {{"title", "\xe6\x97\xa5\x01"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZidConfig config = LoopbackConfig();
        config.SetCredentials(LocalServiceFixture::kAccessKey, LocalServiceFixture::kSecretKey,
                              c.token);
        ZidAPI api(config);
        const std::string url = api.BuildLivePushUrl("MyBucket", "cam", 300, c.params);
        std::map<std::string, std::string> expected = c.params;
        // The token becomes a parameter only when it is non-empty; the check reads only its first
        // character.
        if (*c.token) expected["x-zid-security-token"] = c.token;
        EXPECT_EQ(PushQueryProblem(url, LocalServiceFixture::kSecretKey, "MyBucket", "cam", expected),
                  "");
        const std::string query = url.substr(url.find('?') + 1);
        // Apart from unreserved characters, the query may hold only '%' escapes and the separators
        // '&', '=' and ';', so every other byte must have been escaped.
        EXPECT_EQ(query.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789-_.~%&=;"),
                  std::string::npos)
            << url;
    }
}

// The channel name is text of the URL's path: a receiver must read the whole name back from
// the path, while the signature covers the name as given.
TEST_F(ZidAPISelectLive, PushUrlEncodesTheChannelNameInItsPath) {
    struct Case {
        const char* channel;
        const char* path;
    };
    // '?', space and '#' are escaped, as are '%', '&' and '='; '/', '-', '_', '.' and '~' stay as
    // given; bytes beyond ASCII become upper-case hex escapes.
    const Case cases[] = {
        {"a?b c#d", "/live/a%3Fb%20c%23d"},
        {"100%&x=1", "/live/100%25%26x%3D1"},
        {"cam/hd-1_2.~", "/live/cam/hd-1_2.~"},
        {"\xe6\x97\xa5", "/live/%E6%97%A5"},
    };
    ZidConfig config = LoopbackConfig();
    config.SetCredentials(LocalServiceFixture::kAccessKey, LocalServiceFixture::kSecretKey, "");
    ZidAPI api(config);
    const std::string host = std::string("rtmp://MyBucket.") + ClientSettings::kServiceLabel + "." +
                             kRegion + ClientSettings::kPrimaryDomainSuffix;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        const std::string url = api.BuildLivePushUrl("MyBucket", c.channel, 300, {{"a", "1"}});
        ASSERT_EQ(url.compare(0, host.size(), host), 0) << url;
        // The path is the text between the host and the first '?'; it must equal the escaped form.
        EXPECT_EQ(url.substr(host.size(), url.find('?') - host.size()), c.path) << url;
        // A '#' left raw would start a fragment and cut the URL short.
        EXPECT_EQ(url.find('#'), std::string::npos) << url;
        // The signature is checked against the channel name as given, not its escaped form.
        EXPECT_EQ(PushQueryProblem(url, LocalServiceFixture::kSecretKey, "MyBucket", c.channel,
                                   {{"a", "1"}}),
                  "");
    }
}

}  // namespace
}  // namespace zid_test
