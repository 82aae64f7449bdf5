// Chunked request bodies: each size line, chunk and trailer line checked as it comes.
#include "ChunkedBody.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "ServiceStore.h"

namespace zid_local {

namespace {

// All a uint64 holds; a longer size could not be held anyway.
constexpr size_t kMaxSizeDigits = 16;
// Extensions and trailer fields are dropped, but one that runs on is no framing: they get the
// room the HTTP server gives a head (8 KiB a field, 100 fields).
constexpr size_t kMaxLine = 8 * 1024;
constexpr int kMaxTrailerLines = 100;

// A byte as a message shows it.
std::string Shown(int b) {
    if (b > ' ' && b < 0x7f) return std::string("'") + static_cast<char>(b) + "'";
    char buf[16];
    snprintf(buf, sizeof buf, "byte 0x%02X", static_cast<unsigned>(b));
    return buf;
}

int HexValue(int b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

BodyEnd Ended() { return {BodyEnd::Cut, "the connection ended"}; }
BodyEnd Malformed(const std::string& why) { return {BodyEnd::Malformed, why}; }
bool Whole(const BodyEnd& end) { return end.kind == BodyEnd::Whole; }

class ChunkedReader {
public:
    ChunkedReader(BodySession& in, std::string* body) : in_(in), body_(body) {}

    BodyEnd Read() {
        for (uint64_t n = 1;; ++n) {
            const std::string chunk = "chunk " + std::to_string(n);
            uint64_t size = 0;
            BodyEnd end = ReadSizeLine(chunk, &size);
            if (!Whole(end)) return end;
            if (size == 0) return ReadTrailer();
            end = ReadData(chunk, size);
            if (!Whole(end)) return end;
        }
    }

private:
    BodyEnd ReadSizeLine(const std::string& chunk, uint64_t* size);
    BodyEnd ReadData(const std::string& chunk, uint64_t size);
    BodyEnd ReadTrailer();
    // Reads on from `b`, the line's next byte, to its CRLF; `length` bytes of it came before `b`,
    // and `line` names it in a message. Tells through `colon` whether a ':' came.
    BodyEnd LineEnd(const std::string& line, int b, size_t length, bool* colon = nullptr);

    BodySession& in_;
    std::string* body_;
    std::vector<char> piece_ = std::vector<char>(64 * 1024);
};

BodyEnd ChunkedReader::ReadSizeLine(const std::string& chunk, uint64_t* size) {
    size_t digits = 0;
    int b = in_.NextByte();
    for (int v; (v = HexValue(b)) >= 0; b = in_.NextByte()) {
        if (++digits > kMaxSizeDigits)
            return Malformed("the size of " + chunk + " has more than " + std::to_string(kMaxSizeDigits) + " hex digits");
        *size = *size * 16 + static_cast<uint64_t>(v);
    }
    if (b < 0) return Ended();
    const std::string line = "the size line of " + chunk;
    if (digits == 0) return Malformed(line + " starts with " + Shown(b) + ", not a hex digit");
    size_t length = digits;
    for (; b == ' ' || b == '\t'; ++length) b = in_.NextByte();
    // Extensions (";name=value") are legal and mean nothing here.
    if (b == ';' || b == '\r') return LineEnd(line, b, length);
    if (b < 0) return Ended();
    return Malformed("the size of " + chunk + " is followed by " + Shown(b) + ", not an extension or CRLF");
}

BodyEnd ChunkedReader::ReadData(const std::string& chunk, uint64_t size) {
    const BodyEnd tooLarge = Malformed(chunk + " is larger than the service can hold");
    if (size > body_->max_size() - body_->size()) return tooLarge;
    try {
        ReserveBytes(body_, body_->size() + static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return tooLarge;
    }
    // Read through a piece of its own, so that only bytes that came are written into the body.
    for (uint64_t left = size; left > 0;) {
        const uint64_t want = std::min<uint64_t>(left, piece_.size());
        const int got = in_.read(piece_.data(), static_cast<std::streamsize>(want));
        if (got <= 0) return Ended();
        body_->append(piece_.data(), static_cast<size_t>(got));
        left -= static_cast<uint64_t>(got);
    }
    const int cr = in_.NextByte();
    const int lf = cr == '\r' ? in_.NextByte() : cr;
    if (cr == '\r' && lf == '\n') return {};
    if (lf < 0) return Ended();
    return Malformed("the data of " + chunk + " is not followed by CRLF");
}

BodyEnd ChunkedReader::ReadTrailer() {
    for (int n = 1;; ++n) {
        const int b = in_.NextByte();
        if (b == '\r') return LineEnd("the line that ends the body", b, 0);
        if (b < 0) return Ended();
        if (n > kMaxTrailerLines)
            return Malformed("the trailer has more than " + std::to_string(kMaxTrailerLines) + " lines");
        const std::string line = "trailer line " + std::to_string(n);
        if (b == ':' || b == ' ' || b == '\t') return Malformed(line + " is not a field");
        bool colon = false;
        const BodyEnd end = LineEnd(line, b, 0, &colon);
        if (!Whole(end)) return end;
        if (!colon) return Malformed(line + " is not a field");
    }
}

BodyEnd ChunkedReader::LineEnd(const std::string& line, int b, size_t length, bool* colon) {
    for (; b != '\r'; b = in_.NextByte()) {
        if (b < 0) return Ended();
        if (b == '\n') return Malformed(line + " ends in a LF without its CR");
        if (b == ':' && colon) *colon = true;
        if (++length > kMaxLine) return Malformed(line + " is longer than " + std::to_string(kMaxLine) + " bytes");
    }
    b = in_.NextByte();
    if (b == '\n') return {};
    if (b < 0) return Ended();
    return Malformed(line + " has a CR without its LF");
}

}  // namespace

BodyEnd ReadChunkedBody(BodySession& in, std::string* body) {
    try {
        return ChunkedReader(in, body).Read();
    } catch (const Poco::Exception& e) {
        // A reset, or a body that stalls past the receive time-out.
        return {BodyEnd::Cut, e.displayText()};
    }
}

}  // namespace zid_local
