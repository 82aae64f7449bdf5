// A download takes only the answer it asked for: the whole object in a 200, or the asked range in
// a 206 whose Content-Range names that range; the object's CRC-64 is one decimal value or fails.
#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>

#include "OpTestSupport.h"
#include "support/CannedServer.h"
#include "util/Crc64Util.h"

using namespace zuzezi_zid;
using zid_test::CannedServer;

namespace {

// Field name of the object's CRC-64 in the canned answers; one CRC case spells it in another
// letter case to check that it still counts as the same field.
const char kCrcName[] = "x-zid-hash-crc64ecma";

// Builds a whole HTTP/1.1 answer whose Content-Length comes from the body; each of headers must
// end with CRLF, and Connection: close makes it the last answer on its connection.
std::string Answer(const std::string& status_line, const std::string& headers,
                   const std::string& body) {
    return "HTTP/1.1 " + status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

// The same answer sent chunked: one chunk holding the body, then the zero chunk, with no
// Content-Length, so the client learns the length only by reading it.
std::string Chunked(const std::string& status_line, const std::string& headers,
                    const std::string& body) {
    char size[32];
    // The chunk size is written in lowercase hex, so a 6-byte body gives "6" and a 26-byte one
    // gives "1a".
    std::snprintf(size, sizeof(size), "%zx", body.size());
    return "HTTP/1.1 " + status_line + "\r\nTransfer-Encoding: chunked\r\n" + headers +
           "Connection: close\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n";
}

// The decimal text of Crc64Util::Update started from 0 over the whole body, the form the CRC field
// takes in the sound cases.
std::string CrcOf(const std::string& data) {
    return std::to_string(Crc64Util::Update(0, data.data(), data.size()));
}

// Each test points the client at a CannedServer instead of the service and checks the result
// together with the local file, which starts as "precious" so that a refused download shows up as
// an untouched file.
class DownloadAnswerTest : public zid_test::ObjectOpTest {
protected:
    void SetUp() override {
        zid_test::ObjectOpTest::SetUp();
        ClientSettings::SetLogLevel(0);
        m_path = Local("f");
        WriteFile(m_path, "precious");
    }

    // Sends every later request made through m_op to this server.
    void PointAt(const CannedServer& server) { ClientSettings::SetDestDomain(server.DestDomain()); }

    // Single GET into m_path with an optional Range field; the 5-second receive limit ends the
    // call when a server stops answering.
    ZidResult GetToFile(const std::string& range = "") {
        GetObjectByFileReq req("bkt", "k", m_path);
        if (!range.empty()) req.AddHeader("Range", range);
        req.SetRecvTimeoutInms(5000);
        GetObjectByFileResp resp;
        return m_op->GetObject(req, &resp);
    }

    // The same GET into a string stream; body receives whatever reached the stream, also when the
    // call fails.
    ZidResult GetToStream(const std::string& range, std::string* body) {
        std::ostringstream out;
        GetObjectByStreamReq req("bkt", "k", out);
        if (!range.empty()) req.AddHeader("Range", range);
        req.SetRecvTimeoutInms(5000);
        GetObjectResp resp;
        ZidResult r = m_op->GetObject(req, &resp);
        *body = out.str();
        return r;
    }

    // A multi-threaded download against a server answering the HEAD with head_fields and each
    // slice with the matching 206 of `data`.
    ZidResult MultiGet(const std::string& data, const std::string& head_fields) {
        // Serves requests on one connection in a loop until the client sends no more: a HEAD gets
        // the length, ETag "e" and head_fields, and each ranged GET gets the 206 for the bytes it
        // names.
        CannedServer server([&](Poco::Net::StreamSocket& peer, std::string head) {
            while (!head.empty()) {
                std::string reply;
                // A HEAD answer has no body; head_fields end with CRLF and the final CRLF closes
                // the head.
                if (head.compare(0, 5, "HEAD ") == 0) {
                    reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(data.size()) +
                            "\r\nETag: \"e\"\r\n" + head_fields + "\r\n";
                } else {
                    const size_t at = head.find("Range: bytes=");
                    // 13 is the length of "Range: bytes="; first is read from there and last from
                    // after the next hyphen, so bytes=4096-8191 gives 4096 and 8191.
                    const unsigned long long first = std::stoull(head.substr(at + 13));
                    const unsigned long long last =
                        std::stoull(head.substr(head.find('-', at + 13) + 1));
                    // The slice is last - first + 1 bytes because the range is inclusive.
                    const std::string part = data.substr(first, last - first + 1);
                    reply = "HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                            std::to_string(part.size()) + "\r\nContent-Range: bytes " +
                            std::to_string(first) + "-" + std::to_string(last) + "/" +
                            std::to_string(data.size()) + "\r\n" + head_fields + "\r\n" + part;
                }
                // A failed send, or an empty head on the next read, means the client is done, and
                // the loop ends.
                if (!CannedServer::Send(peer, reply)) return;
                head = CannedServer::ReadHead(peer);
            }
        });
        return MultiGetFrom(server);
    }

    // resumable picks ResumableGetObject over MultiGetObject, so the slicing tests can run both
    // downloaders against the same server.
    ZidResult MultiGetFrom(const CannedServer& server, bool resumable = false) {
        PointAt(server);
        GetObjectByFileReq req("bkt", "k", m_path);
        req.SetRecvTimeoutInms(5000);
        GetObjectByFileResp resp;
        return resumable ? m_op->ResumableGetObject(req, &resp, nullptr, false)
                         : m_op->MultiGetObject(req, &resp);
    }

    std::string m_path;
};

}  // namespace

// Whatever the server sends with it, an answer that is not the object fails the download and
// leaves the user's file as it was.
TEST_F(DownloadAnswerTest, AnAnswerThatIsNotTheObjectFailsAndKeepsTheFile) {
    // Fields that must not matter here: the status alone has to refuse each answer.
    const std::string lies = "ETag: \"00000000000000000000000000000000\"\r\n" +
                             std::string(kCrcName) + ": 1\r\n";
    // 2xx statuses other than 200 and 206, both registered and made up, sent to a GET without a
    // range.
    for (const char* status : {"201 Created", "203 Non-Authoritative Information",
                               "204 No Content", "208 Already Reported", "220 X", "240 X",
                               "284 X"}) {
        SCOPED_TRACE(status);
        CannedServer server(Answer(status, lies, "hello"));
        PointAt(server);
        ZidResult r = GetToFile();
        EXPECT_FALSE(r.IsSucc());
        EXPECT_FALSE(r.GetErrorMsg().empty());
        EXPECT_EQ(ReadFile(m_path), "precious");
    }
    // Half the object, as a 206 to a GET that asked for all of it.
    const std::string half(50000, 'h');
    // A 206 naming half the object, while the GET asked for no range at all.
    CannedServer partial(
        Answer("206 Partial Content", "Content-Range: bytes 0-49999/100000\r\n", half));
    PointAt(partial);
    ZidResult r = GetToFile();
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(ReadFile(m_path), "precious");
    std::string body;
    // A refused answer leaves the stream empty, not half-written.
    EXPECT_FALSE(GetToStream("", &body).IsSucc());
    EXPECT_EQ(body, "");
}

// Each case pairs a Range field with a canned answer and whether the download takes it, and every
// case is tried both into a stream and into the file.
TEST_F(DownloadAnswerTest, ARangedGetTakesOnlyTheRangeItAskedFor) {
    struct Case {
        const char* range;
        std::string reply;
        bool taken;
    };
    const std::string ten = "0123456789";
    // Taken: a 206 naming exactly the range, with the suffix -3 meaning 7-9 and an end past the
    // object cut to 8-9, or a 200 when the range starts at 0 and so covers the whole object.
    // Refused: another range, a Content-Range that is missing, lacks a total, is not numeric, is
    // signed or is given twice, an open range stopping short of the end, a 200 for a range not at
    // 0, another 2xx, and a body longer or shorter than the range.
    const Case cases[] = {
        {"bytes=2-5", Answer("206 Partial Content", "Content-Range: bytes 2-5/10\r\n", "2345"), true},
        {"bytes=6-", Answer("206 Partial Content", "Content-Range: bytes 6-9/10\r\n", "6789"), true},
        {"bytes=-3", Answer("206 Partial Content", "Content-Range: bytes 7-9/10\r\n", "789"), true},
        {"bytes=8-100", Answer("206 Partial Content", "Content-Range: bytes 8-9/10\r\n", "89"), true},
        {"bytes=0-", Answer("200 OK", "", ten), true},
        {"bytes=0-99", Answer("200 OK", "", ten), true},
        {"bytes=2-5", Answer("206 Partial Content", "Content-Range: bytes 3-6/10\r\n", "3456"), false},
        {"bytes=2-5", Answer("206 Partial Content", "", "2345"), false},
        {"bytes=2-5", Answer("206 Partial Content", "Content-Range: bytes 2-5\r\n", "2345"), false},
        {"bytes=2-5", Answer("206 Partial Content", "Content-Range: bytes 2-5/x\r\n", "2345"), false},
        {"bytes=2-5", Answer("206 Partial Content", "Content-Range: bytes +2-5/10\r\n", "2345"), false},
        {"bytes=2-5", Answer("206 Partial Content", "Content-Range: bytes 2-5/10\r\n"
                                                    "Content-Range: bytes 3-6/10\r\n", "2345"), false},
        {"bytes=6-", Answer("206 Partial Content", "Content-Range: bytes 6-8/10\r\n", "678"), false},
        {"bytes=2-5", Answer("200 OK", "", ten), false},  // the whole object, not the range
        {"bytes=1-", Answer("200 OK", "", ten), false},
        {"bytes=2-5", Answer("203 Non-Authoritative Information", "", "2345"), false},
        // A body of another length than the range it names.
        {"bytes=2-5", Answer("206 Partial Content", "Content-Range: bytes 2-5/10\r\n", "234567"), false},
        {"bytes=2-5", Answer("206 Partial Content", "Content-Range: bytes 2-5/10\r\n", "23"), false},
        {"bytes=6-", Answer("206 Partial Content", "Content-Range: bytes 6-9/10\r\n", "6789012"), false},
        {"bytes=2-5", Chunked("206 Partial Content", "Content-Range: bytes 2-5/10\r\n", "2345"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " answered " + c.reply.substr(0, 40));
        CannedServer server(c.reply);
        PointAt(server);
        std::string body;
        ZidResult r = GetToStream(c.range, &body);
        EXPECT_EQ(r.IsSucc(), c.taken) << r.GetErrorMsg();
        // A refused answer must not have put any of its bytes into the stream.
        if (!c.taken) EXPECT_EQ(body, "") << "the bytes of an answer not taken reached the stream";
        // Reset here because a taken file download, in this case or the one before, overwrote the
        // file.
        WriteFile(m_path, "precious");
        r = GetToFile(c.range);
        EXPECT_EQ(r.IsSucc(), c.taken) << r.GetErrorMsg();
        if (!c.taken) EXPECT_EQ(ReadFile(m_path), "precious");
    }
    // Without a length to refuse it by, a range too long still fails once it is measured.
    CannedServer chunked(Chunked("206 Partial Content", "Content-Range: bytes 2-5/10\r\n", "234567"));
    PointAt(chunked);
    std::string body;
    EXPECT_FALSE(GetToStream("bytes=2-5", &body).IsSucc());
    WriteFile(m_path, "precious");
    ZidResult r = GetToFile("bytes=2-5");
    EXPECT_FALSE(r.IsSucc());
    // The message gives the 6 bytes measured against the 4 that the range asks for.
    EXPECT_NE(r.GetErrorMsg().find("6 bytes of 4"), std::string::npos) << r.GetErrorMsg();
    EXPECT_EQ(ReadFile(m_path), "precious");
}

// Two Range fields that differ only in letter case: the bytes taken and the answer judged must
// follow the same one, or a refused body passes for an empty range.
TEST_F(DownloadAnswerTest, OneRangeFieldIsJudgedWhateverItsSpelling) {
    // This answer fits only the RANGE field's bytes=0-3.
    CannedServer server(Answer("206 Partial Content", "Content-Range: bytes 0-3/10\r\n", "0123"));
    PointAt(server);
    std::ostringstream out;
    GetObjectByStreamReq req("bkt", "k", out);
    req.AddHeader("RANGE", "bytes=0-3");
    req.AddHeader("Range", "bytes=2-5");
    req.SetRecvTimeoutInms(5000);
    GetObjectResp resp;
    ZidResult r = m_op->GetObject(req, &resp);
    // Success would mean the answer was judged against bytes=0-3; the test requires that it be
    // judged against bytes=2-5 and that none of its four bytes be taken.
    EXPECT_FALSE(r.IsSucc()) << "taken as " << out.str().size() << " bytes";
    EXPECT_EQ(out.str(), "");
}

// A slice is taken only from a 206 naming exactly that slice of the object the HEAD measured:
// its size, and its ETag when the answer gives one.
TEST_F(DownloadAnswerTest, ASliceIsTakenOnlyFromTheAnswerNamingIt) {
    const std::string data = RandomBytes(10000, 3);
    const std::string sound_range = "Content-Range: bytes 0-9999/10000\r\n";
    // Every slice answer is the whole 0-9999 range with a Content-Length of 10000, and only its
    // Content-Range and ETag vary; a missing ETag is accepted, while any other than the HEAD's
    // "e", including a weak one, is refused as another object.
    const struct {
        const char* name;
        std::string fields;
        const char* refusal;  // what the caller is told; null when the slice is taken
    } cases[] = {
        {"the object's ETag", sound_range + "ETag: \"e\"\r\n", nullptr},
        {"no ETag", sound_range, nullptr},
        {"no total", "Content-Range: bytes 0-9999\r\n", "not the bytes asked for"},
        {"another total", "Content-Range: bytes 0-9999/20000\r\n", "not the bytes asked for"},
        {"signed first byte", "Content-Range: bytes +0-9999/10000\r\n", "not the bytes asked for"},
        {"trailing bytes", "Content-Range: bytes 0-9999/10000x\r\n", "not the bytes asked for"},
        {"another object's ETag", sound_range + "ETag: \"f\"\r\n", "another object"},
        {"a weak ETag", sound_range + "ETag: W/\"e\"\r\n", "another object"}};
    for (const auto& c : cases) {
        // Both downloaders run every case.
        for (const bool resumable : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (resumable ? ", resumable" : ", multi-threaded"));
            CannedServer server([&](Poco::Net::StreamSocket& peer, std::string head) {
                while (!head.empty()) {
                    std::string reply =
                        head.compare(0, 5, "HEAD ") == 0
                            ? "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nETag: \"e\"\r\n\r\n"
                            : "HTTP/1.1 206 Partial Content\r\nContent-Length: 10000\r\n" +
                                  c.fields + "\r\n" + data;
                    if (!CannedServer::Send(peer, reply)) return;
                    head = CannedServer::ReadHead(peer);
                }
            });
            // Reset per run so that each downloader starts from the same file.
            WriteFile(m_path, "precious");
            ZidResult r = MultiGetFrom(server, resumable);
            const bool taken = c.refusal == nullptr;
            EXPECT_EQ(r.IsSucc(), taken) << r.GetErrorMsg();
            if (!taken) EXPECT_NE(r.GetErrorMsg().find(c.refusal), std::string::npos) << r.GetErrorMsg();
            // The resumable download writes in place: a failure leaves its bytes for the next call.
            if (taken) EXPECT_EQ(ReadFile(m_path), data);
            // Only the multi-threaded download must leave the file untouched on failure; after a
            // resumable failure the file is not checked.
            if (!taken && !resumable) EXPECT_EQ(ReadFile(m_path), "precious");
        }
    }
}

// Without an ETag from the HEAD, the first slice's names the object the others must be of.
TEST_F(DownloadAnswerTest, SlicesOfTwoObjectsDoNotMakeOneFile) {
    // With 4096-byte slices the 10000-byte object takes several slices, so a later slice can carry
    // another ETag.
    ClientSettings::SetDownSliceSize(4096);
    const std::string data = RandomBytes(10000, 5);
    for (const bool mixed : {false, true}) {
        for (const bool resumable : {false, true}) {
            SCOPED_TRACE(std::string(mixed ? "two ETags" : "one ETag") +
                         (resumable ? ", resumable" : ", multi-threaded"));
            // Counts the slice answers served so far.
            std::atomic<int> slices{0};
            // One answer per connection: the slices' connections are served one at a time.
            CannedServer server([&](Poco::Net::StreamSocket& peer, const std::string& head) {
                if (head.compare(0, 5, "HEAD ") == 0) {
                    CannedServer::Send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n"
                                             "Connection: close\r\n\r\n");
                    return;
                }
                // Position just past "Range: bytes="; first and last are read from there as in
                // MultiGet.
                const size_t at = head.find("Range: bytes=") + 13;
                const size_t first = std::stoul(head.substr(at));
                const size_t last = std::stoul(head.substr(head.find('-', at) + 1));
                // With mixed, the first slice served gets ETag "a" and every later one "b", and
                // without it every slice gets "a"; the HEAD sends no ETag, so the rest must match
                // the first slice's "a".
                const bool other = mixed && slices++ > 0;
                CannedServer::Send(
                    peer, "HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                              std::to_string(last - first + 1) + "\r\nContent-Range: bytes " +
                              std::to_string(first) + "-" + std::to_string(last) +
                              "/10000\r\nETag: \"" + (other ? "b" : "a") +
                              "\"\r\nConnection: close\r\n\r\n" +
                              data.substr(first, last - first + 1));
            });
            WriteFile(m_path, "precious");
            ZidResult r = MultiGetFrom(server, resumable);
            EXPECT_EQ(r.IsSucc(), !mixed) << r.GetErrorMsg();
            if (mixed) EXPECT_NE(r.GetErrorMsg().find("another object"), std::string::npos) << r.GetErrorMsg();
            if (!mixed) EXPECT_EQ(ReadFile(m_path), data);
            // Only the multi-threaded download must leave the file untouched when it fails.
            if (mixed && !resumable) EXPECT_EQ(ReadFile(m_path), "precious");
        }
    }
}

// The HEAD's length decides what the slices fetch, and for an empty object it is all there is:
// only a 200 may measure it.
TEST_F(DownloadAnswerTest, OnlyA200MeasuresTheObjectToSlice) {
    // The HEAD's Content-Length of 0 counts only in a 200, where the object is empty and the file
    // must become empty; any other 2xx fails and keeps the file.
    for (const char* status : {"200 OK", "201 Created", "203 Non-Authoritative Information",
                               "204 No Content", "206 Partial Content", "299 X"}) {
        for (const bool resumable : {false, true}) {
            SCOPED_TRACE(std::string(status) + (resumable ? ", resumable" : ", multi-threaded"));
            CannedServer server(std::string("HTTP/1.1 ") + status +
                                "\r\nContent-Length: 0\r\nETag: \"e\"\r\nConnection: close\r\n\r\n");
            WriteFile(m_path, "precious");
            ZidResult r = MultiGetFrom(server, resumable);
            const bool measured = std::string(status) == "200 OK";
            EXPECT_EQ(r.IsSucc(), measured) << r.GetErrorMsg();
            EXPECT_EQ(ReadFile(m_path), measured ? "" : "precious");
            if (!measured) EXPECT_FALSE(r.GetErrorMsg().empty());
        }
    }
}

// A CRC-64 that is not one decimal 64-bit value, or two that differ, cannot vouch for the body:
// the download fails, on the single GET and the multi-threaded one alike.
TEST_F(DownloadAnswerTest, AMalformedOrConflictingCrcFailsTheDownload) {
    const std::string data = "the object's bytes";
    // crc is the body's true value; the cases vary its form, its repetition and the field's
    // spelling.
    const std::string crc = CrcOf(data);
    const std::string name = std::string(kCrcName) + ": ";
    // Taken: the decimal value, the same value twice, or no field. Refused: a sign, hex, a value
    // past 2^64 - 1, a list, an empty value, and a second field that differs in value, in either
    // order, or that is spelled in another letter case, which still counts as the same field.
    const struct {
        const char* what;
        std::string fields;
        bool taken;
    } cases[] = {
        {"sound", name + crc + "\r\n", true},
        {"the same twice", name + crc + "\r\n" + name + crc + "\r\n", true},
        {"absent", "", true},
        {"signed", name + "+" + crc + "\r\n", false},
        {"negative", name + "-1\r\n", false},
        {"hexadecimal", name + "0x1f\r\n", false},
        {"past 64 bits", name + "18446744073709551616\r\n", false},
        {"two values in one", name + crc + ", " + crc + "\r\n", false},
        {"empty", name + "\r\n", false},
        {"a second that differs", name + crc + "\r\n" + name + "1\r\n", false},
        {"a first that differs", name + "1\r\n" + name + crc + "\r\n", false},
        {"a second spelled otherwise", name + crc + "\r\nX-Zid-Hash-Crc64ecma: 1\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CannedServer server(Answer("200 OK", c.fields, data));
            PointAt(server);
            WriteFile(m_path, "precious");
            ZidResult r = GetToFile();
            EXPECT_EQ(r.IsSucc(), c.taken) << r.GetErrorMsg();
            EXPECT_EQ(ReadFile(m_path), c.taken ? data : "precious");
        }
        WriteFile(m_path, "precious");
        // MultiGet puts the same fields on the HEAD and on each slice answer, so the
        // multi-threaded download must judge the CRC the same way the single GET does.
        ZidResult r = MultiGet(data, c.fields);
        EXPECT_EQ(r.IsSucc(), c.taken) << r.GetErrorMsg();
        EXPECT_EQ(ReadFile(m_path), c.taken ? data : "precious");
    }
}
