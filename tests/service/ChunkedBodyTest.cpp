// Chunked request bodies, framed byte for byte on connections of the test's own: only a whole
// body is stored, a cut or malformed one leaves the old object, and a trailer is read past.
#include <gtest/gtest.h>

#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>
#include <string>

#include "ServiceTestBase.h"

namespace zid_service_test {
namespace {

// One connection, written as the test frames it and read answer by answer.
class RawConnection {
public:
    // Connects over loopback with a 5-second receive time-out, so a missing answer cannot block a
    // test forever; Fill treats that time-out as no more data.
    explicit RawConnection(uint16_t port) : s_(Poco::Net::SocketAddress("127.0.0.1", port)) {
        s_.setReceiveTimeout(Poco::Timespan(5, 0));
    }
    void Send(const std::string& bytes) { s_.sendBytes(bytes.data(), static_cast<int>(bytes.size())); }
    // Shuts only the sending side, so the service sees the body end while answers can still be
    // read.
    void EndSending() { s_.shutdownSend(); }

    // The next answer, framed by its Content-Length; status -1 when none comes.
    Reply Next() {
        Reply r;
        size_t headEnd;
        // Reads until the blank line that ends the head. If the connection ends or times out
        // first, the default Reply is returned.
        while ((headEnd = in_.find("\r\n\r\n")) == std::string::npos)
            if (!Fill()) return r;
        std::istringstream head(in_.substr(0, headEnd + 2));
        std::string line;
        std::getline(head, line);
        // "HTTP/1.1 " is nine characters, so the status code is the three characters after it.
        r.status = std::stoi(line.substr(9, 3));
        while (std::getline(head, line) && line.size() > 1) {
            const size_t colon = line.find(':');
            // getline leaves the CR on each line, so the value skips the ": " after the colon and
            // drops the last character. Names are lower-cased for lookup.
            r.headers[LowerCase(line.substr(0, colon))] = line.substr(colon + 2, line.size() - colon - 3);
        }
        in_.erase(0, headEnd + 4);
        const std::string framing = r.H("Content-Length");
        // Without Content-Length the body is empty. If the connection ends early the body is just
        // shorter, and the loop does not wait for more.
        const size_t length = framing.empty() ? 0 : std::stoul(framing);
        while (in_.size() < length)
            if (!Fill()) break;
        r.body = in_.substr(0, length);
        // Leaves any bytes of the next answer in in_ for the following Next call.
        in_.erase(0, r.body.size());
        return r;
    }
    // True once the service has closed the connection (a silence past the time-out is not that).
    bool Ended() {
        // Drains until a read returns nothing or times out. Only a zero read or a reset sets
        // ended_.
        while (Fill()) {
        }
        return ended_;
    }

private:
    bool Fill() {
        char buf[4096];
        try {
            const int n = s_.receiveBytes(buf, sizeof buf);
            // A zero-byte read is the peer's orderly close.
            ended_ = n <= 0;
            if (n > 0) in_.append(buf, static_cast<size_t>(n));
            return n > 0;
        } catch (const Poco::TimeoutException&) {
            return false;
        } catch (const Poco::Net::ConnectionResetException&) {
            ended_ = true;
            return false;
        }
    }

    Poco::Net::StreamSocket s_;
    std::string in_;
    bool ended_ = false;
};

// Builds a signed PUT head with one framing header (Transfer-Encoding or Content-Length), signed
// together with Host. The two times passed are ten seconds before now and ten minutes after.
std::string SignedHead(const std::string& key, const std::string& framing, const std::string& value) {
    const std::map<std::string, std::string> headers = {{"Host", kHost}, {framing, value}};
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    return "PUT /" + key + " HTTP/1.1\r\nHost: " + kHost + "\r\n" + framing + ": " + value +
           "\r\nAuthorization: " + Sign("AKID", "SK", "PUT", "/" + key, headers, {}, now - 10, now + 600).authorization +
           "\r\n\r\n";
}

std::string ChunkedPut(const std::string& key) { return SignedHead(key, "Transfer-Encoding", "chunked"); }

std::string LengthPut(const std::string& key, const std::string& body) {
    return SignedHead(key, "Content-Length", std::to_string(body.size())) + body;
}

// Lower-case hex without a prefix, the form a chunk size line takes.
std::string Hex(size_t n) {
    char buf[32];
    snprintf(buf, sizeof buf, "%zx", n);
    return buf;
}

// Every byte value, CR, LF and 0xFF among them.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // 7 has no factor in common with 256, so each 256-byte run holds every byte value once.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 256);
    return s;
}

class ChunkedBodyTest : public ServiceTestBase {
protected:
    void SetUp() override {
        ServiceTestBase::SetUp();
        // Each test starts with a 100000-byte object, so a partial or refused store shows up as a
        // changed size.
        Svc().PutObject(kBucket, "obj", Old());
    }
    static std::string Old() { return std::string(100000, 'o'); }
    static std::string Stored(const std::string& key) { return Svc().GetObject(kBucket, key).value_or("<none>"); }
};

TEST_F(ChunkedBodyTest, WholeBodyIsStored) {
    const std::string data = Pattern(100000);
    struct Case {
        const char* name;
        std::string framed;
        std::string stored;
    };
    // Worked sizes: 1 + 0xABC + the rest adds up to 100000 bytes. "0AbC" mixes letter case with a
    // leading zero, and "000" is a zero-size last chunk written with three digits.
    const Case cases[] = {
        {"one chunk", Hex(data.size()) + "\r\n" + data + "\r\n0\r\n\r\n", data},
        {"chunks of sizes in either case and with leading zeros",
         "1\r\n" + data.substr(0, 1) + "\r\n0AbC\r\n" + data.substr(1, 0xabc) + "\r\n" +
             Hex(data.size() - 1 - 0xabc) + "\r\n" + data.substr(1 + 0xabc) + "\r\n000\r\n\r\n",
         data},
        {"extensions, one with a byte over 0x7F",
         "5;name=value\r\nhello\r\n6 ; q=\"x\xffy\"\r\n world\r\n0;last\r\n\r\n", "hello world"},
        {"no chunk at all", "0\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        RawConnection conn(Svc().Port());
        conn.Send(ChunkedPut("obj") + c.framed);
        const Reply r = conn.Next();
        EXPECT_EQ(r.status, 200) << c.name << ": " << r.body;
        // Compared with ==, so a mismatch prints only the stored size and not 100000 bytes.
        EXPECT_TRUE(Stored("obj") == c.stored) << c.name << ": " << Stored("obj").size() << " bytes stored";
    }
}

// The connection ends part of the way through the body: the old object stays.
TEST_F(ChunkedBodyTest, CutBodyKeepsTheOldObject) {
    const std::string half = Pattern(50000);
    struct Case {
        const char* name;
        std::string framed;
    };
    // Each cut stops the sending at a different point of the chunk grammar, from before the first
    // size line to just before the empty line after the trailer.
    const Case cases[] = {
        {"before any chunk", ""},
        {"in a chunk's data", Hex(2 * half.size()) + "\r\n" + half},
        {"after whole chunks, before the last one", Hex(half.size()) + "\r\n" + half + "\r\n"},
        {"in a size line", Hex(half.size()) + "\r\n" + half + "\r\nc3"},
        {"between the data and its CRLF", "5\r\nhello\r"},
        {"in the trailer", "5\r\nhello\r\n0\r\nx-a: 1"},
        {"before the line that ends the body", "5\r\nhello\r\n0\r\nx-a: 1\r\n"},
    };
    for (const auto& c : cases) {
        RawConnection conn(Svc().Port());
        conn.Send(ChunkedPut("obj") + c.framed);
        // The shutdown is what tells the service that no more body bytes will come.
        conn.EndSending();
        // Nobody needs the answer, but it shows the request was taken and refused.
        const Reply r = conn.Next();
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.Xml("Code"), "IncompleteBody") << c.name;
        EXPECT_EQ(r.Xml("Message"), "The chunked request body did not come whole: the connection ended.") << c.name;
        EXPECT_TRUE(conn.Ended()) << c.name;
        EXPECT_TRUE(Stored("obj") == Old()) << c.name << ": " << Stored("obj").size() << " bytes stored";
    }
}

// Refused saying why, nothing stored, and the connection closed: a whole PUT after the bad body
// is not taken from what is left of it.
TEST_F(ChunkedBodyTest, MalformedBodyIsRefusedSayingWhy) {
    std::string manyFields;
    // 101 trailer fields, one more than the 100-line limit the last case expects.
    for (int i = 0; i < 101; ++i) manyFields += "x-a: 1\r\n";
    struct Case {
        const char* name;
        std::string framed;
        std::string why;
    };
    // "00000000000000005" is refused for its 17 digits even though its value is 5. Sixteen f's
    // pass the digit count but not the size limit. In the "3" case "hel" is followed by "lo", so
    // the CRLF check fails.
    const Case cases[] = {
        {"size not hex", "zz\r\nhello\r\n0\r\n\r\n", "the size line of chunk 1 starts with 'z', not a hex digit"},
        {"second size not hex", "5\r\nhello\r\n-1\r\n", "the size line of chunk 2 starts with '-', not a hex digit"},
        {"no size", "\r\nhello\r\n", "the size line of chunk 1 starts with byte 0x0D, not a hex digit"},
        {"something after the size", "5x\r\nhello\r\n0\r\n\r\n",
         "the size of chunk 1 is followed by 'x', not an extension or CRLF"},
        {"size ended by a bare LF", "5\nhello\r\n0\r\n\r\n",
         "the size of chunk 1 is followed by byte 0x0A, not an extension or CRLF"},
        {"size line with a CR and no LF", "5\rhello\r\n0\r\n\r\n", "the size line of chunk 1 has a CR without its LF"},
        {"17 hex digits", "00000000000000005\r\nhello\r\n0\r\n\r\n", "the size of chunk 1 has more than 16 hex digits"},
        {"a size nothing can hold", "ffffffffffffffff\r\nhello\r\n0\r\n\r\n", "chunk 1 is larger than the service can hold"},
        {"an extension that runs on", "5;" + std::string(9000, 'e') + "\r\nhello\r\n0\r\n\r\n",
         "the size line of chunk 1 is longer than 8192 bytes"},
        {"data without its CRLF", "5\r\nhelloXY0\r\n\r\n", "the data of chunk 1 is not followed by CRLF"},
        {"more data than the size", "3\r\nhello\r\n0\r\n\r\n", "the data of chunk 1 is not followed by CRLF"},
        {"trailer line not a field", "0\r\nno colon\r\n\r\n", "trailer line 1 is not a field"},
        {"folded trailer line", "0\r\nx-a: 1\r\n folded\r\n\r\n", "trailer line 2 is not a field"},
        {"trailer line ended by a bare LF", "0\r\nx-a: 1\n\r\n", "trailer line 1 ends in a LF without its CR"},
        {"101 trailer lines", "0\r\n" + manyFields + "\r\n", "the trailer has more than 100 lines"},
    };
    for (const auto& c : cases) {
        RawConnection conn(Svc().Port());
        // A whole PUT of "next" follows the bad body on the same connection. It must not be
        // stored, which shows the rest of the stream is dropped along with the connection.
        conn.Send(ChunkedPut("obj") + c.framed + LengthPut("next", "next"));
        conn.EndSending();
        const Reply r = conn.Next();
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
        EXPECT_EQ(r.Xml("Code"), "InvalidRequest") << c.name;
        EXPECT_EQ(r.Xml("Message"), "The chunked request body is framed wrong: " + c.why + ".") << c.name;
        EXPECT_EQ(LowerCase(r.H("Connection")), "close") << c.name;
        EXPECT_TRUE(conn.Ended()) << c.name;
        EXPECT_TRUE(Stored("obj") == Old()) << c.name << ": " << Stored("obj").size() << " bytes stored";
        EXPECT_FALSE(Svc().GetObject(kBucket, "next").has_value()) << c.name;
    }
}

// The trailer is read past, so the request after it, sent at once or after the answer, is served.
TEST_F(ChunkedBodyTest, TrailerIsReadPastAndTheNextRequestServed) {
    // The zero-size last chunk, two trailer fields and the empty line that ends the body.
    const std::string trailer = "0\r\nx-checksum: abc\r\nx-other: 1\r\n\r\n";
    RawConnection conn(Svc().Port());
    // Two requests in one send. The second starts right after the trailer, so it is served only if
    // the trailer is consumed exactly.
    conn.Send(ChunkedPut("a") + "5\r\nfirst\r\n" + trailer + LengthPut("b", "second"));
    EXPECT_EQ(conn.Next().status, 200);
    EXPECT_EQ(conn.Next().status, 200);
    // The same after an answer has been read, then a plain PUT, to show the connection stays
    // usable after a trailer.
    conn.Send(ChunkedPut("c") + "5\r\nthird\r\n" + trailer);
    EXPECT_EQ(conn.Next().status, 200);
    conn.Send(LengthPut("d", "fourth"));
    EXPECT_EQ(conn.Next().status, 200);
    EXPECT_EQ(Stored("a"), "first");
    EXPECT_EQ(Stored("b"), "second");
    EXPECT_EQ(Stored("c"), "third");
    EXPECT_EQ(Stored("d"), "fourth");
}

}  // namespace
}  // namespace zid_service_test
