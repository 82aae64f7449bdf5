// Single-object requests: store, read, ranges, preconditions, errors, bucket selection.
#include <gtest/gtest.h>

#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "ServiceTestBase.h"

namespace zid_service_test {
namespace {

// Adds nothing to ServiceTestBase; each test builds requests with Make and checks what the service
// stored through Svc().
class ObjectTest : public ServiceTestBase {};

// Sends `bytes` as they stand on a connection of its own, and reads the answer to its end.
std::string RawExchange(uint16_t port, const std::string& bytes) {
    // Connects straight to the loopback port, so the bytes reach the server exactly as written,
    // including heads or bodies that the test client would not produce.
    Poco::Net::StreamSocket s(Poco::Net::SocketAddress("127.0.0.1", port));
    s.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    // Closing the sending half tells the server that no more bytes follow, so a short body ends at
    // end of stream instead of leaving the server waiting for the rest.
    s.shutdownSend();
    std::string answer;
    char buf[4096];
    // The five-second receive timeout bounds how long each read waits if the server keeps the
    // connection open.
    s.setReceiveTimeout(Poco::Timespan(5, 0));
    // Appends chunks until receiveBytes returns zero when the server closes; the 4096-byte buffer
    // sets only the chunk size, not a limit on the answer.
    for (int n; (n = s.receiveBytes(buf, sizeof buf)) > 0;) answer.append(buf, n);
    return answer;
}

// Sends one object through PUT, HEAD, GET and DELETE, and checks that each answer carries the same
// identity headers.
TEST_F(ObjectTest, PutThenHeadGetDelete) {
    Req put = Make("PUT", "/dir/123456789.txt", "123456789");
    put.headers["Content-Type"] = "text/plain";
    // Metadata given on upload is expected back unchanged on HEAD.
    put.headers["x-zid-meta-color"] = "blue";
    Reply p = Client().Send(put);
    ASSERT_EQ(p.status, 200) << p.body;
    EXPECT_EQ(p.H("ETag"), "\"25f9e794323b453885f5181f1b624d0b\"");
    EXPECT_EQ(p.H("x-zid-hash-crc64ecma"), "11051210869376104954");  // 0x995DC9BBDF1939FA
    EXPECT_FALSE(p.H("x-zid-request-id").empty());
    // Reads the store directly to prove the PUT kept the body and did not only answer 200;
    // value_or("") turns a missing object into a mismatch.
    EXPECT_EQ(Svc().GetObject(kBucket, "dir/123456789.txt").value_or(""), "123456789");

    // HEAD must give the headers a GET would give, with Content-Length 9 for the nine-byte body,
    // but send no body.
    Reply h = Do("HEAD", "/dir/123456789.txt");
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.H("Content-Length"), "9");
    EXPECT_EQ(h.H("ETag"), p.H("ETag"));
    EXPECT_EQ(h.H("x-zid-hash-crc64ecma"), "11051210869376104954");
    EXPECT_EQ(h.H("Content-Type"), "text/plain");
    EXPECT_EQ(h.H("x-zid-meta-color"), "blue");
    EXPECT_FALSE(h.H("Last-Modified").empty());
    EXPECT_FALSE(h.H("x-zid-request-id").empty());
    EXPECT_TRUE(h.body.empty());

    Reply g = Do("GET", "/dir/123456789.txt");
    EXPECT_EQ(g.status, 200);
    EXPECT_EQ(g.body, "123456789");
    // Each request gets its own id, so two requests must not share one.
    EXPECT_NE(g.H("x-zid-request-id"), h.H("x-zid-request-id"));

    EXPECT_EQ(Do("DELETE", "/dir/123456789.txt").status, 204);
    Reply gone = Do("GET", "/dir/123456789.txt");
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.Xml("Code"), "NoSuchKey");
    EXPECT_FALSE(gone.Xml("Message").empty());
    // The error document repeats the id from the header, so a logged error can be matched to its
    // answer.
    EXPECT_EQ(gone.Xml("RequestId"), gone.H("x-zid-request-id"));
    EXPECT_EQ(Do("DELETE", "/dir/123456789.txt").status, 204);  // deleting twice is no error
}

// Each case sends one Range header against the same ten-byte object.
TEST_F(ObjectTest, RangesAnswer206OrRefuseWith416) {
    Svc().PutObject(kBucket, "r", "0123456789");
    struct Case {
        const char* range;
        int status;
        const char* body;
        const char* contentRange;
    };
    const Case cases[] = {
        {"bytes=0-4", 206, "01234", "bytes 0-4/10"},
        {"bytes=6-", 206, "6789", "bytes 6-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"bytes=9-9", 206, "9", "bytes 9-9/10"},
        {"bytes=0-9", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=10-12", 416, nullptr, "bytes */10"},
        {"bytes=5-2", 416, nullptr, "bytes */10"},
        {"bytes=x-y", 416, nullptr, "bytes */10"},
        {"lines=0-1", 416, nullptr, "bytes */10"},
    };
    for (const auto& c : cases) {
        Req r = Make("GET", "/r");
        r.headers["Range"] = c.range;
        Reply rep = Client().Send(r);
        EXPECT_EQ(rep.status, c.status) << c.range;
        EXPECT_EQ(rep.H("Content-Range"), c.contentRange) << c.range;
        // A null body marks the refused cases, which carry an error document instead of data.
        if (c.body) {
            EXPECT_EQ(rep.body, c.body) << c.range;
            // Content-Length must be the size of the served slice, not of the object.
            EXPECT_EQ(rep.H("Content-Length"), std::to_string(std::string(c.body).size())) << c.range;
            // The checksum header always describes the whole object.
            EXPECT_EQ(rep.H("x-zid-hash-crc64ecma"), std::to_string(zid_local::LocalService::Crc64("0123456789")));
        } else {
            EXPECT_EQ(rep.Xml("Code"), "InvalidRange") << c.range;
        }
    }
}

// If-Match and If-None-Match are compared with the quoted MD5 hex of the stored body.
TEST_F(ObjectTest, Preconditions) {
    Svc().PutObject(kBucket, "p", "data");
    std::string etag = "\"" + zid_local::LocalService::Md5Hex("data") + "\"";
    struct Case {
        const char* header;
        std::string value;
        int status;
    };
    // The two dates lie long before and long after any run of the test, so the 412 and 304 answers
    // do not depend on when the object was written.
    const Case cases[] = {
        {"If-Match", etag, 200},
        {"If-Match", zid_local::LocalService::Md5Hex("data"), 200},  // unquoted too
        {"If-Match", "\"0123\"", 412},
        {"If-Match", "*", 200},
        {"If-None-Match", etag, 304},
        {"If-None-Match", "\"0123\"", 200},
        {"If-Unmodified-Since", "Sat, 01 Jan 2000 00:00:00 GMT", 412},
        {"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT", 304},
    };
    for (const auto& c : cases) {
        Req r = Make("GET", "/p");
        r.headers[c.header] = c.value;
        Reply rep = Client().Send(r);
        EXPECT_EQ(rep.status, c.status) << c.header << ": " << c.value;
        // Only refusals carry an error code; a 304 answer is checked by status alone.
        if (c.status == 412) EXPECT_EQ(rep.Xml("Code"), "PreconditionFailed");
        if (c.status == 200) EXPECT_EQ(rep.body, "data");
    }
    // A ranged read of a replaced object fails instead of mixing versions.
    Svc().PutObject(kBucket, "p", "DATA2");
    Req r = Make("GET", "/p");
    r.headers["If-Match"] = etag;
    r.headers["Range"] = "bytes=0-1";
    // The precondition is tested before the range is served, so no slice of the new body is sent
    // under the old ETag.
    EXPECT_EQ(Client().Send(r).status, 412);
}

TEST_F(ObjectTest, ContentMd5AndLengthAreChecked) {
    Req good = Make("PUT", "/m", "body");
    // Content-MD5 carries the base64 of the binary MD5 digest of the exact body bytes.
    good.headers["Content-MD5"] = Md5Base64("body");
    EXPECT_EQ(Client().Send(good).status, 200);

    Req bad = Make("PUT", "/m2", "body");
    bad.headers["Content-MD5"] = Md5Base64("other");
    Reply rep = Client().Send(bad);
    EXPECT_EQ(rep.status, 400);
    EXPECT_EQ(rep.Xml("Code"), "BadDigest");
    // A refused upload must leave nothing under its key.
    EXPECT_FALSE(Svc().GetObject(kBucket, "m2").has_value());
}

// The bucket is the first label of the Host name; a port after the name does not change it.
TEST_F(ObjectTest, BucketComesFromTheHostHeader) {
    Req a = Make("PUT", "/same", "in a");
    a.host = "alpha-7.zid.ap-test.example";
    Req b = Make("PUT", "/same", "in b");
    b.host = "beta-7.zid.ap-test.example:443";
    Req plain = Make("PUT", "/same", "default");
    plain.host = "127.0.0.1:" + std::to_string(Svc().Port());
    // Buckets are created only after the requests are built; building a request does not contact
    // the server.
    Svc().CreateBucket("alpha-7");
    Svc().CreateBucket("beta-7");
    ASSERT_EQ(Client().Send(a).status, 200);
    ASSERT_EQ(Client().Send(b).status, 200);
    EXPECT_EQ(Client().Send(plain).status, 404) << "a bare address names no bucket";
    EXPECT_EQ(Svc().GetObject("alpha-7", "same").value_or(""), "in a");
    EXPECT_EQ(Svc().GetObject("beta-7", "same").value_or(""), "in b");
    // Nothing may be stored under an empty bucket name either.
    EXPECT_FALSE(Svc().GetObject("", "same").has_value());

    // The service records requests in arrival order, so index 1 is the beta-7 PUT, kept with its
    // Host as sent, port included.
    auto rec = Svc().Requests();
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[1].host, "beta-7.zid.ap-test.example:443");
    EXPECT_EQ(rec[1].bucket, "beta-7");
    EXPECT_EQ(rec[1].key, "same");
    EXPECT_EQ(rec[1].method, "PUT");
    EXPECT_EQ(rec[1].bodySize, 4u);
}

// Each key must come back as its exact text: a plus is no space, a percent sign is no escape, and
// a leading slash stays part of the key.
TEST_F(ObjectTest, KeysAreDecodedExactly) {
    const std::string keys[] = {"a b", "100%", "x+y", "é/ü", "/lead", "semi;colon=1&2"};
    for (const auto& k : keys) {
        Reply p = Do("PUT", "/" + k, "v:" + k);
        ASSERT_EQ(p.status, 200) << k << " " << p.body;
        EXPECT_EQ(Svc().GetObject(kBucket, k).value_or("missing"), "v:" + k) << k;
        EXPECT_EQ(Do("GET", "/" + k).body, "v:" + k) << k;
    }
}

TEST_F(ObjectTest, ResponseOverridesAndRestore) {
    Svc().PutObject(kBucket, "o", "x");
    Req r = Make("GET", "/o");
    // The response-content-type parameter replaces the Content-Type of the answer.
    r.params["response-content-type"] = "text/csv";
    EXPECT_EQ(Client().Send(r).H("Content-Type"), "text/csv");

    // The digest below covers these exact bytes, tabs and trailing newlines included.
    std::string restore = "<RestoreRequest>\n\t<Days>1</Days>\n</RestoreRequest>\n\n";
    Req post = Make("POST", "/o", restore);
    // An empty-valued restore parameter selects the restore route instead of an object upload.
    post.params["restore"] = "";
    post.headers["Content-MD5"] = Md5Base64(restore);
    EXPECT_EQ(Client().Send(post).status, 202);
    // Reuses the same body, parameters and digest, so only the missing key can cause the 404.
    post.path = "/missing";
    EXPECT_EQ(Client().Send(post).status, 404);
}

// Live channels are not served here: their requests must be refused, never taken as
// requests for an object of the channel's name, so that a client test cannot pass on one.
TEST_F(ObjectTest, LiveChannelRequestsAreRefusedNotTakenForTheObject) {
    Svc().PutObject(kBucket, "kept", "v");
    struct Case {
        const char* method;
        const char* key;
        std::map<std::string, std::string> params;
    };
    // Covers the live and vod subresources on each method, for a new key and for a stored one.
    const Case cases[] = {
        {"PUT", "/ch", {{"live", ""}}},
        {"PUT", "/kept", {{"live", ""}, {"switch", "disabled"}}},
        {"GET", "/kept", {{"live", ""}}},
        {"GET", "/kept", {{"live", ""}, {"comp", "status"}}},
        {"DELETE", "/kept", {{"live", ""}}},
        {"GET", "/kept", {{"vod", ""}, {"starttime", "1"}, {"endtime", "2"}}},
        {"POST", "/kept/p.m3u8", {{"vod", ""}}},
    };
    for (const auto& c : cases) {
        // std::map orders its keys, so the trace shows the first key alphabetically: endtime for
        // the vod GET, vod for the POST.
        SCOPED_TRACE(std::string(c.method) + " " + c.key + " " + c.params.begin()->first);
        // Each PUT carries a body, so one taken for an object upload would store something under
        // the key.
        Req r = Make(c.method, c.key, c.method == std::string("PUT") ? "<LiveChannelConfiguration/>" : "");
        r.params = c.params;
        Reply rep = Client().Send(r);
        EXPECT_EQ(rep.status, 501) << rep.body;
        EXPECT_EQ(rep.Xml("Code"), "NotImplemented");
        EXPECT_NE(rep.body, "v");
    }
    // The new key must not exist, and the stored one must be neither replaced nor deleted.
    EXPECT_FALSE(Svc().GetObject(kBucket, "ch").has_value());
    EXPECT_EQ(Svc().GetObject(kBucket, "kept").value_or("<gone>"), "v");
}

TEST_F(ObjectTest, FolderRootKeepsObjectsAcrossRestarts) {
    char tmpl[] = "/tmp/zid-svc-root-XXXXXX";
    // mkdtemp replaces the X characters in tmpl in place, so tmpl then names the created folder.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    zid_local::ServiceOptions o;
    o.root = tmpl;
    // A request on path "/" with the bucket named in Host acts on the bucket, not on an object.
    auto inBucket = [](const std::string& method, const std::string& name) {
        Req r = Make(method, "/");
        r.host = name + ".zid.ap-test.example";
        return r;
    };
    {
        // The inner scope ends this service before a second one opens the same root.
        zid_local::LocalService s(o);
        s.Start();
        // The bucket-level PUT on the default host comes before the upload into it.
        ASSERT_EQ(TestClient(s.Port()).Send(Make("PUT", "/")).status, 200);
        // The key holds dot-dot segments and a space; it must be stored as a key inside the root.
        Req r = Make("PUT", "/../../escape/a b", "kept");
        ASSERT_EQ(TestClient(s.Port()).Send(r).status, 200);
        ASSERT_EQ(TestClient(s.Port()).Send(inBucket("PUT", "empty-7")).status, 200);
        ASSERT_EQ(TestClient(s.Port()).Send(inBucket("PUT", "gone-7")).status, 200);
        ASSERT_EQ(TestClient(s.Port()).Send(inBucket("DELETE", "gone-7")).status, 204);
    }
    zid_local::LocalService again(o);
    again.Start();
    Reply g = TestClient(again.Port()).Send(Make("GET", "/../../escape/a b"));
    EXPECT_EQ(g.status, 200);
    EXPECT_EQ(g.body, "kept");
    // Buckets are kept as folders: an empty one too, a deleted one not.
    EXPECT_EQ(TestClient(again.Port()).Send(inBucket("HEAD", "empty-7")).status, 200);
    EXPECT_EQ(TestClient(again.Port()).Send(inBucket("HEAD", "gone-7")).status, 404);
    // Nothing was written outside the root.
    EXPECT_FALSE(std::ifstream(std::string(tmpl) + "/../escape/a b").good());
    again.Clear();
    // Removes the temporary root; its path comes from mkdtemp.
    std::system((std::string("rm -rf ") + tmpl).c_str());
}

TEST_F(ObjectTest, ManyClientsAtOnce) {
    // One MiB of bytes (i * 7919) mod 251, so slices at different offsets differ; byte 1 is 7919 -
    // 31 * 251 = 138.
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7919 % 251);
    Svc().PutObject(kBucket, "shared", data);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                // Starts step by 8191; the last, (15 * 8 + 7) * 8191 = 1040257, runs past the end
                // of the 1048576 bytes, so the server cuts the range and substr cuts the expected
                // slice the same way.
                uint64_t first = static_cast<uint64_t>((t * 8 + i) * 8191);
                Req r = Make("GET", "/shared");
                r.headers["Range"] = "bytes=" + std::to_string(first) + "-" + std::to_string(first + 65535);
                Reply rep = Client().Send(r);
                // Each thread also stores its slice under its own key, mixing writes with the
                // reads.
                Reply put = Do("PUT", "/own/" + std::to_string(t) + "/" + std::to_string(i), rep.body);
                // A round counts only if the range was served, its bytes match and the write
                // succeeded.
                if (rep.status == 206 && rep.body == data.substr(first, 65536) && put.status == 200) ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 16 * 8);
    // 128 keys of the threads plus the shared object.
    EXPECT_EQ(Svc().ListKeys(kBucket).size(), 16u * 8u + 1u);
    // Two requests per round over 128 rounds; the object stored through Svc() directly is not
    // among the recorded requests.
    EXPECT_EQ(Svc().Requests().size(), 2u * 16u * 8u);
}

TEST_F(ObjectTest, TruncatedUploadIsRefusedNotStored) {
    std::string id;
    {
        Req init = Make("POST", "/part");
        init.params["uploads"] = "";
        // The upload id is needed for the part case below.
        id = Client().Send(init).Xml("UploadId");
    }
    struct Case {
        const char* name;
        std::string target;
        std::map<std::string, std::string> params;
    };
    const Case cases[] = {
        {"object", "/short", {}},
        {"part", "/part", {{"partNumber", "1"}, {"uploadId", id}}},
    };
    for (const auto& c : cases) {
        // The signed headers must match those written on the wire, so Content-Length 10 is signed
        // too.
        std::map<std::string, std::string> headers = {{"Host", kHost}, {"Content-Length", "10"}};
        uint64_t now = static_cast<uint64_t>(std::time(nullptr));
        // The signature is valid from ten seconds before now to ten minutes after.
        std::string auth = Sign("AKID", "SK", "PUT", c.target, headers, c.params, now - 10, now + 600).authorization;
        // Declares 10 body bytes but sends 3, and RawExchange then closes the sending half, so the
        // body ends early.
        std::string answer = RawExchange(Svc().Port(), "PUT " + c.target + TestClient::Query(c.params) +
                                                           " HTTP/1.1\r\nHost: " + kHost +
                                                           "\r\nContent-Length: 10\r\nAuthorization: " + auth +
                                                           "\r\n\r\nabc");
        // Compares only the first 12 characters, the protocol and the status code.
        EXPECT_EQ(answer.compare(0, 12, "HTTP/1.1 400"), 0) << c.name << ": " << answer;
        EXPECT_NE(answer.find("<Code>IncompleteBody</Code>"), std::string::npos) << c.name;
    }
    EXPECT_FALSE(Svc().GetObject(kBucket, "short").has_value());
    Req list = Make("GET", "/part");
    list.params["uploadId"] = id;
    // Listing the upload's parts must find none stored from the short part.
    EXPECT_EQ(Client().Send(list).Count("Part"), 0u);
}

// The server reads a head of at most 100 fields: one more is refused with a message that says
// so, as is a head that does not parse, where the HTTP server alone sends a bare 400.
TEST_F(ObjectTest, UnreadableHeadIsRefusedSayingWhy) {
    ASSERT_EQ(Do("PUT", "/many", "v").status, 200);
    // Counts the fields that the test client puts on every request, taken from what the service
    // recorded for a plain PUT.
    const size_t own = Svc().Requests().back().headers.size();  // the fields every request carries
    auto with_fields = [own](size_t fields) {
        Req r = Make("PUT", "/many", "v");
        // Pads with metadata fields up to the total; if own were 6, with_fields(100) adds f6 to
        // f99, 94 fields.
        for (size_t i = own; i < fields; ++i) r.headers["x-zid-meta-f" + std::to_string(i)] = "x";
        return r;
    };
    Reply at_limit = Client().Send(with_fields(100));
    EXPECT_EQ(at_limit.status, 200) << at_limit.body;
    // At exactly 100 fields, the request is served and recorded with all of its fields.
    EXPECT_EQ(Svc().Requests().back().headers.size(), 100u);

    Reply over = Client().Send(with_fields(101));
    EXPECT_EQ(over.status, 400) << over.error;
    EXPECT_EQ(over.Xml("Code"), "RequestHeaderSectionTooLarge") << over.body;
    EXPECT_EQ(over.Xml("Message"), "The request has more header fields than the service reads: at most 100.");
    EXPECT_FALSE(over.H("x-zid-request-id").empty());
    EXPECT_EQ(over.H("x-zid-request-id"), over.Xml("RequestId"));

    // Sent raw, so a 300-character field name reaches the server as written; the answer must still
    // be an error document naming the cause.
    const std::string answer = RawExchange(Svc().Port(), "GET /many HTTP/1.1\r\nHost: " + std::string(kHost) + "\r\n" + std::string(300, 'X') + ": v\r\n\r\n");
    EXPECT_EQ(answer.compare(0, 12, "HTTP/1.1 400"), 0) << answer;
    EXPECT_NE(answer.find("<Code>InvalidRequest</Code>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<Message>The request head cannot be read: "), std::string::npos) << answer;
}

}  // namespace
}  // namespace zid_service_test
