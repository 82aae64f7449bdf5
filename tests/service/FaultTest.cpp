// Scripted faults: what each one does on the wire, and how they are matched and counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "ServiceTestBase.h"

namespace zid_service_test {
namespace {

using zid_local::Fault;
using zid_local::FaultKind;

// A fault of the given kind, with every other field left at its default.
Fault F(FaultKind kind) {
    Fault f;
    f.kind = kind;
    return f;
}

// True once the service has recorded a request, which it does just before answering.
bool WaitForARequest(const zid_local::LocalService& service) {
    // Polls every 2 ms for up to 10 seconds. False means no request was recorded in that time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (service.Requests().empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class FaultTest : public ServiceTestBase {
protected:
    void SetUp() override {
        ServiceTestBase::SetUp();
        body_.resize(300000);
        // The bytes repeat a to z, so a range's expected bytes follow from i % 26; for example,
        // bytes 3 to 9 are "defghij".
        for (size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>('a' + i % 26);
        Svc().PutObject(kBucket, "obj", body_);
    }
    // recvTimeoutMs bounds how long the client waits, and the stall tests shorten it.
    Reply Get(const std::string& range = std::string(), int recvTimeoutMs = 5000) {
        Req r = Make("GET", "/obj");
        if (!range.empty()) r.headers["Range"] = range;
        r.recvTimeoutMs = recvTimeoutMs;
        return Client().Send(r);
    }
    std::string body_;
};

TEST_F(FaultTest, StatusWithAndWithoutRequestId) {
    // Faults are used in the order added, one per request. The first Get gets a 503 with its
    // default code and request id, the second a 500 with no id, and the third a normal answer.
    Fault f = F(FaultKind::Status);
    f.status = 503;
    Svc().AddFault(f);
    f.status = 500;
    f.withRequestId = false;
    f.errorCode = "InternalError";
    Svc().AddFault(f);

    Reply first = Get();
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(first.Xml("Code"), "ServiceUnavailable");
    EXPECT_FALSE(first.H("x-zid-request-id").empty());
    EXPECT_EQ(first.Xml("RequestId"), first.H("x-zid-request-id"));

    Reply second = Get();
    EXPECT_EQ(second.status, 500);
    EXPECT_EQ(second.Xml("Code"), "InternalError");
    EXPECT_FALSE(second.Has("x-zid-request-id"));
    EXPECT_EQ(second.body.find("RequestId"), std::string::npos);

    Reply third = Get();
    EXPECT_EQ(third.status, 200);
    EXPECT_EQ(third.body, body_);
    EXPECT_EQ(Svc().PendingFaults(), 0u);
}

TEST_F(FaultTest, MatchingByMethodKeyHostQueryWithSkipAndTimes) {
    Svc().PutObject("other-1", "obj", "o");
    Fault f = F(FaultKind::Status);
    f.method = "GET";
    f.keySubstring = "bj";
    f.host = ".backup.";
    f.skip = 1;
    f.times = 2;
    // f matches only a GET whose key contains "bj" on a host containing ".backup.". It lets the
    // first such request through, then fires twice. q fires on any request with a partNumber
    // parameter, and times -1 means it never runs out.
    Svc().AddFault(f);
    Fault q = F(FaultKind::Status);
    q.status = 502;
    q.queryParam = "partNumber";
    q.times = -1;
    Svc().AddFault(q);

    auto get = [&](const std::string& host, const std::string& method = "GET") {
        Req r = Make(method, "/obj");
        r.host = host;
        return Client().Send(r).status;
    };
    const std::string primary = "bkt-1250000000.zid.ap-test.example";
    const std::string backup = "bkt-1250000000.zid.ap-test.backup.example";
    EXPECT_EQ(get(primary), 200);           // other host
    EXPECT_EQ(get(backup, "HEAD"), 200);    // other method
    EXPECT_EQ(get(backup), 200);            // skipped once
    EXPECT_EQ(get(backup), 503);
    EXPECT_EQ(get(backup), 503);
    EXPECT_EQ(get(backup), 200);            // used up
    EXPECT_EQ(Svc().PendingFaults(), 1u);   // the endless one stays

    for (int i = 0; i < 3; ++i) {
        Req part = Make("PUT", "/obj", "p");
        part.params["partNumber"] = "1";
        part.params["uploadId"] = "x";
        EXPECT_EQ(Client().Send(part).status, 502);
    }
    Svc().ClearFaults();
    EXPECT_EQ(Svc().PendingFaults(), 0u);

    // Direct PutObject calls are not among the recorded requests, so index 3 is the fourth request
    // sent, the first 503.
    auto rec = Svc().Requests();
    ASSERT_GE(rec.size(), 4u);
    EXPECT_EQ(rec[3].host, backup);
    EXPECT_EQ(rec[3].status, 503);
    EXPECT_EQ(rec[3].params.count("partNumber"), 0u);
    EXPECT_EQ(rec.back().params.at("partNumber"), "1");
    EXPECT_EQ(rec.back().query, "partNumber=1&uploadId=x");
    // bodySize counts the one-byte "p" body.
    EXPECT_EQ(rec.back().bodySize, 1u);
}

TEST_F(FaultTest, MatchingByTheRangeStart) {
    Fault f = F(FaultKind::Status);
    // rangeFrom matches a request whose range starts at byte 1000 or later. No range, or a suffix
    // range, has no start and is not matched.
    f.rangeFrom = 1000;
    f.times = -1;
    Svc().AddFault(f);
    const struct {
        const char* range;
        int status;
    } cases[] = {{"", 200},
                 {"bytes=0-999", 206},
                 {"bytes=999-1999", 206},
                 {"bytes=1000-1999", 503},
                 {"bytes=2000-", 503},
                 {"bytes=-500", 206}};  // a suffix range names no first byte
    for (const auto& c : cases) EXPECT_EQ(Get(c.range).status, c.status) << c.range;
}

TEST_F(FaultTest, BrokenConnections) {
    struct Case {
        const char* name;
        FaultKind kind;
        int64_t afterBytes;
        bool gotStatus;
        size_t bodyBytes;
    };
    // With afterBytes -1 the fault picks the cut point: close mid-body sends at most 150000 of the
    // 300000 bytes, reset at 0 sends the head and no body, and refuse gives no status at all.
    const Case cases[] = {
        {"refuse", FaultKind::Refuse, -1, false, 0},
        {"close mid-body", FaultKind::CloseMidBody, -1, true, 150000},
        {"close after 1000 bytes", FaultKind::CloseMidBody, 1000, true, 1000},
        {"reset before the body", FaultKind::Reset, 0, true, 0},
    };
    for (const auto& c : cases) {
        Fault f = F(c.kind);
        f.afterBytes = c.afterBytes;
        Svc().AddFault(f);
        Reply r = Get();
        EXPECT_FALSE(r.error.empty()) << c.name;
        if (c.gotStatus) {
            EXPECT_EQ(r.status, 200) << c.name;
            EXPECT_EQ(r.H("Content-Length"), std::to_string(body_.size())) << c.name;
            // Content-Length still names the whole object, and whatever did arrive must be a
            // prefix of it.
            EXPECT_LE(r.body.size(), c.bodyBytes) << c.name;
            EXPECT_EQ(r.body, body_.substr(0, r.body.size())) << c.name;
        } else {
            EXPECT_EQ(r.status, -1) << c.name;
        }
        // The next connection is served normally.
        EXPECT_EQ(Get().body, body_) << c.name;
    }
    // A reset in the middle of the body.
    Fault reset = F(FaultKind::Reset);
    // With its default afterBytes the reset still leaves the body short of the whole object.
    Svc().AddFault(reset);
    Reply r = Get();
    EXPECT_FALSE(r.error.empty());
    EXPECT_LT(r.body.size(), body_.size());
}

TEST_F(FaultTest, StallSlowsTheBody) {
    Fault f = F(FaultKind::Stall);
    f.stallMs = 60000;
    Svc().AddFault(f);
    // A 60-second stall against a 500 ms receive time-out makes the client give up before the body
    // is whole.
    Reply timedOut = Get("", 500);
    EXPECT_FALSE(timedOut.error.empty());
    EXPECT_NE(timedOut.body, body_);
    Svc().ClearFaults();

    f.stallMs = 30;
    f.chunkBytes = 100000;
    // 300000 bytes in 100000-byte chunks makes three chunks with a 30 ms wait before each, 90 ms
    // in all, checked against 80.
    Svc().AddFault(f);
    auto start = std::chrono::steady_clock::now();
    Reply slow = Get();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(slow.body, body_);
    EXPECT_GE(ms, 80);  // three chunks, a wait before each
}

TEST_F(FaultTest, HeaderAndRangeFaults) {
    // The stored object's CRC-64 as a decimal string, the form the header carries.
    std::string crc = std::to_string(zid_local::LocalService::Crc64(body_));
    Svc().AddFault(F(FaultKind::WrongCrc));
    Reply wrong = Get();
    EXPECT_EQ(wrong.body, body_);
    EXPECT_NE(wrong.H("x-zid-hash-crc64ecma"), crc);
    EXPECT_FALSE(wrong.H("x-zid-hash-crc64ecma").empty());

    Svc().AddFault(F(FaultKind::NoCrc));
    EXPECT_FALSE(Get().Has("x-zid-hash-crc64ecma"));
    // Each header fault lasts one request, so the next Get shows the real value again.
    EXPECT_EQ(Get().H("x-zid-hash-crc64ecma"), crc);

    Svc().AddFault(F(FaultKind::IgnoreRange));
    Reply ignored = Get("bytes=10-19");
    EXPECT_EQ(ignored.status, 200);
    EXPECT_EQ(ignored.body, body_);
    EXPECT_FALSE(ignored.Has("Content-Range"));

    Svc().AddFault(F(FaultKind::WrongContentRange));
    Reply shifted = Get("bytes=10-19");
    EXPECT_EQ(shifted.status, 206);
    // The range 10-19 is reported shifted by one, as 11-20, while the status stays 206.
    EXPECT_EQ(shifted.H("Content-Range"), "bytes 11-20/300000");
    EXPECT_EQ(Get("bytes=10-19").H("Content-Range"), "bytes 10-19/300000");

    std::string etag = "\"" + zid_local::LocalService::Md5Hex(body_) + "\"";
    Svc().AddFault(F(FaultKind::NoETag));
    EXPECT_FALSE(Get().Has("ETag"));
    Svc().AddFault(F(FaultKind::UpperETag));
    std::string upper = etag;
    // Upper-casing the quoted hex ETag changes only its letters and leaves the quotes as they are.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Get().H("ETag"), upper);
    EXPECT_EQ(Get().H("ETag"), etag);
}

// A body changed in transit: the stored object's ETag and CRC-64 stay, so only a client that
// checks them can tell.
TEST_F(FaultTest, CorruptBodyChangesOneBitAndKeepsTheHeaders) {
    const Reply whole = Get();
    Fault middle = F(FaultKind::CorruptBody);
    // Faults queue in order. The first Get gets middle, which flips the low bit of byte 300000 / 2
    // = 150000. The next two Gets get at, which flips byte 5 of the body that is sent.
    Svc().AddFault(middle);
    Fault at = F(FaultKind::CorruptBody);
    at.afterBytes = 5;
    Svc().AddFault(at);
    Svc().AddFault(at);

    const Reply corrupt = Get();
    ASSERT_EQ(corrupt.status, 200);
    ASSERT_EQ(corrupt.body.size(), body_.size());
    std::string expected = body_;
    expected[body_.size() / 2] ^= 0x01;
    EXPECT_EQ(corrupt.body, expected);
    for (const char* name : {"ETag", "x-zid-hash-crc64ecma", "Content-Length"}) {
        EXPECT_EQ(corrupt.H(name), whole.H(name)) << name;
    }
    // In the range body "defghij", byte 5 is 'i', so afterBytes counts bytes of the answer, not of
    // the object.
    const Reply ranged = Get("bytes=3-9");
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.body, std::string("defgh") + static_cast<char>('i' ^ 0x01) + "j");
    // On the whole object byte 5 is 'f'. After this the queue is empty, and the last Get is clean.
    EXPECT_EQ(Get().body, body_.substr(0, 5) + static_cast<char>('f' ^ 0x01) + body_.substr(6));
    EXPECT_EQ(Get().body, body_);
}

TEST_F(FaultTest, FieldNameCaseWritesEveryNameInOneCase) {
    const struct {
        const char* spelling;
        int (*fold)(int);
    } rows[] = {{"lower", ::tolower}, {"upper", ::toupper}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.spelling);
        Fault f = F(FaultKind::FieldNameCase);
        // data names the spelling, lower or upper.
        f.data = row.spelling;
        Svc().AddFault(f);
        const Reply r = Get();
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.body, body_);
        for (const char* name : {"ETag", "Content-Length", "x-zid-request-id", "x-zid-hash-crc64ecma"}) {
            EXPECT_TRUE(r.Has(name)) << name;
        }
        // Every received name, at least five of them, must equal its own folded spelling.
        ASSERT_GE(r.names.size(), 5u);
        for (const std::string& name : r.names) {
            std::string folded = name;
            for (auto& ch : folded) ch = static_cast<char>(row.fold(static_cast<unsigned char>(ch)));
            EXPECT_EQ(name, folded);
        }
    }
    const Reply plain = Get();
    // Without the fault the ETag name keeps its mixed case.
    EXPECT_NE(std::find(plain.names.begin(), plain.names.end(), "ETag"), plain.names.end());
}

TEST_F(FaultTest, EtagFaultsReachXmlAnswers) {
    Req init = Make("POST", "/mp");
    init.params["uploads"] = "";
    std::string id = Client().Send(init).Xml("UploadId");
    Req part = Make("PUT", "/mp", "data");
    part.params["uploadId"] = id;
    part.params["partNumber"] = "1";
    ASSERT_EQ(Client().Send(part).status, 200);
    std::string complete = "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>" +
                           zid_local::LocalService::Md5Hex("data") + "</ETag></Part></CompleteMultipartUpload>";
    Fault noEtag = F(FaultKind::NoETag);
    // Limited to POST requests with an uploadId, so it hits the completion and not the initiation
    // (which uses uploads) or the part PUT.
    noEtag.queryParam = "uploadId";
    noEtag.method = "POST";
    Svc().AddFault(noEtag);
    Req done = Make("POST", "/mp", complete);
    done.params["uploadId"] = id;
    Reply r = Client().Send(done);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("<CompleteMultipartUploadResult>"), std::string::npos);
    // No ETag anywhere in the XML answer shows the fault reaches bodies as well as headers.
    EXPECT_EQ(r.body.find("ETag"), std::string::npos);
}

TEST_F(FaultTest, ErrorBodyWith200AndReplacedObject) {
    Fault f = F(FaultKind::ErrorBody200);
    f.method = "POST";
    Svc().AddFault(f);
    // Any POST gets the fault, so the uploadId need not exist, and the answer is 200 with an XML
    // error body.
    Req post = Make("POST", "/obj", "<CompleteMultipartUpload/>");
    post.params["uploadId"] = "whatever";
    Reply r = Client().Send(post);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Xml("Code"), "InternalError");
    EXPECT_FALSE(r.Xml("RequestId").empty());

    // The object changes under the third ranged read.
    Fault replace = F(FaultKind::ReplaceObject);
    replace.method = "GET";
    // skip 2 lets two GETs through, so the third replaces the object before answering, and its
    // If-Match on the old ETag then fails with 412.
    replace.skip = 2;
    replace.data = std::string(300000, 'Z');
    Svc().AddFault(replace);
    std::string etag = "\"" + zid_local::LocalService::Md5Hex(body_) + "\"";
    for (int i = 0; i < 3; ++i) {
        Req g = Make("GET", "/obj");
        g.headers["Range"] = "bytes=0-9";
        g.headers["If-Match"] = etag;
        Reply rep = Client().Send(g);
        EXPECT_EQ(rep.status, i < 2 ? 206 : 412) << i;
    }
    EXPECT_EQ(Svc().GetObject(kBucket, "obj").value_or(""), std::string(300000, 'Z'));
}

TEST_F(FaultTest, TextBodyWith200) {
    Fault f = F(FaultKind::TextBody200);
    f.method = "POST";
    Svc().AddFault(f);
    // page has no method limit, yet the POST gets f because faults are tried in the order added.
    // page then waits for the next request, the Get.
    Fault page = F(FaultKind::TextBody200);
    page.data = "<html>gateway";
    Svc().AddFault(page);
    Req post = Make("POST", "/obj");
    post.params["uploads"] = "";
    Reply r = Client().Send(post);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "OK");
    EXPECT_EQ(Svc().OpenUploadCount(kBucket), 0u);  // nothing was done behind the page
    Reply g = Get();
    EXPECT_EQ(g.status, 200);
    EXPECT_EQ(g.body, "<html>gateway");
    EXPECT_EQ(Get().body, body_);
}

// Clearing the faults lets an answer held by a stall go on at once, whole.
TEST_F(FaultTest, ClearingTheFaultsEndsAStalledAnswer) {
    Fault f = F(FaultKind::Stall);
    f.stallMs = 60000;
    f.chunkBytes = 100000;
    Svc().AddFault(f);
    // Cleared so WaitForARequest sees this Get and not an earlier request.
    Svc().ClearRequests();
    Reply held;
    // The client waits up to 30 seconds while the first chunk is held for 60, so a whole body can
    // only come from clearing the faults.
    std::thread client([&] { held = Get("", 30000); });
    EXPECT_TRUE(WaitForARequest(Svc())) << "the request never reached the service";
    Svc().ClearFaults();
    client.join();
    EXPECT_TRUE(held.error.empty()) << held.error;
    EXPECT_EQ(held.body, body_);
}

TEST_F(FaultTest, StopEndsAStalledAnswer) {
    // A service of its own, so stopping it leaves the fixture's service running.
    zid_local::LocalService own;
    own.Start();
    own.PutObject(kBucket, "s", "slow");
    Fault f = F(FaultKind::Stall);
    f.stallMs = 60000;
    own.AddFault(f);
    std::thread client([&] { TestClient(own.Port()).Send(Make("GET", "/s")); });
    EXPECT_TRUE(WaitForARequest(own)) << "the request never reached the service";
    auto start = std::chrono::steady_clock::now();
    own.Stop();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    client.join();
    // Stop must return well before the 60-second stall would run out.
    EXPECT_LT(ms, 5000);
    EXPECT_FALSE(own.IsRunning());
}

}  // namespace
}  // namespace zid_service_test
