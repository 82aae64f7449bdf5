/*
 * Presents an HTTP response body as a std::streambuf that reads through a raw read callback,
 * framed by Content-Length, chunked coding, connection close, or no body at all. The static
 * TransferCodings and FramingOf turn the response's Transfer-Encoding fields and Content-Length
 * into the Framing and length the constructor takes. underflow and xsgetn both go through
 * ReadSome, which dispatches on the framing. Fill and Pull share m_buffer, m_pos and m_end, so
 * bytes buffered while scanning chunk lines are handed out before the connection is read again.
 * Framing errors are stored in m_broken for RethrowIfBroken, and Complete tells whether the body
 * ended exactly.
 */
#include "util/ResponseBody.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>

#include <Poco/Net/NetException.h>

namespace zuzezi_zid {

namespace {

// Size of both m_buffer and m_get; each is allocated only when first needed.
const size_t kBufferSize = 64 * 1024;
// One read off the connection; larger requests are split.
const size_t kMaxRead = 1024 * 1024;
// A chunk header or trailer line longer than this is not an answer worth reading.
const size_t kMaxLine = 8192;
// A trailer holds no more fields than a head may.
const int kMaxTrailerFields = 100;

// Every framing error becomes a Poco MessageException; xsgetn and underflow catch it and keep it
// in m_broken.
[[noreturn]] void Broken(const std::string& why) { throw Poco::Net::MessageException(why); }

// Returns -1 for a non-hex character, which is what stops the chunk-size scan.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// m_left starts at 0 for chunked framing, so the first ReadSome reads a chunk header.
ResponseBodyBuf::ResponseBodyBuf(RawRead raw, Framing framing, uint64_t length)
    : m_raw(std::move(raw)),
      m_framing(framing),
      m_length(length),
      m_left(framing == Framing::kLength ? length : 0) {}

// Splits each field on commas, drops any parameters after ';', trims spaces and tabs, and
// lowercases the result, keeping order across fields. For example, {"gzip, Chunked;q=1", ""} gives
// {"gzip", "chunked"}.
std::vector<std::string> ResponseBodyBuf::TransferCodings(const std::vector<std::string>& fields) {
    std::vector<std::string> codings;
    for (const std::string& field : fields) {
        size_t start = 0;
        // The `<=` also visits the text after the last comma, so "a," yields the elements "a" and
        // "".
        while (start <= field.size()) {
            size_t end = field.find(',', start);
            if (end == std::string::npos) end = field.size();
            std::string coding = field.substr(start, end - start);
            coding = coding.substr(0, coding.find(';'));
            const size_t first = coding.find_first_not_of(" \t");
            if (first != std::string::npos) {
                coding = coding.substr(first, coding.find_last_not_of(" \t") - first + 1);
                std::transform(coding.begin(), coding.end(), coding.begin(), [](unsigned char c) {
                    return static_cast<char>(std::tolower(c));
                });
                codings.push_back(coding);  // empty list elements are allowed and mean nothing
            }
            start = end + 1;
        }
    }
    return codings;
}

// Returns false with *reason set for an unsupported coding or a bad Content-Length; otherwise it
// sets *framing, with chunked taking precedence over Content-Length. Content-Length is validated
// even when has_body is false, and *length stays 0 without it.
bool ResponseBodyBuf::FramingOf(bool has_body, const std::vector<std::string>& codings,
                                const std::string* content_length, Framing* framing,
                                uint64_t* length, std::string* reason) {
    *length = 0;
    bool chunked = false;
    if (has_body) {
        // The request asked for no coding: one the server applied anyway cannot be undone, and
        // "chunked" is the framing only as the last one (applied once).
        for (size_t i = 0; i < codings.size(); ++i) {
            if (codings[i] == "identity") continue;
            // "chunked" anywhere but last is refused: {"chunked", "identity"} fails on index 0.
            if (codings[i] == "chunked" && i + 1 == codings.size()) {
                chunked = true;
                continue;
            }
            *reason = "unsupported transfer coding in response: [" + codings[i] + "]";
            return false;
        }
    }
    if (content_length) {
        // Digits only, and no more than a signed 64-bit length holds: "-5" must not become 2^64-5.
        const std::string& text = *content_length;
        // Nineteen digits are at most 9999999999999999999, which fits an unsigned long long, so
        // stoull cannot throw; values above INT64_MAX are refused next. Leading zeros count toward
        // the 19.
        bool valid = !text.empty() && text.size() <= 19 &&
                     std::all_of(text.begin(), text.end(),
                                 [](char c) { return c >= '0' && c <= '9'; });
        if (valid) {
            const unsigned long long value = std::stoull(text);
            valid = value <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
            *length = value;
        }
        if (!valid) {
            *reason = "invalid Content-Length in response: [" + text + "]";
            return false;
        }
    }
    if (!has_body) {
        *framing = Framing::kNone;
    } else if (chunked) {
        *framing = Framing::kChunked;
    } else if (content_length) {
        *framing = Framing::kLength;
    } else {
        *framing = Framing::kUntilClose;
    }
    return true;
}

void ResponseBodyBuf::RethrowIfBroken() const {
    if (m_broken) {
        std::rethrow_exception(m_broken);
    }
}

// Returns true while buffered bytes remain; otherwise it refills m_buffer with one read. A zero or
// negative read leaves the buffer empty and returns false.
bool ResponseBodyBuf::Fill() {
    if (m_pos < m_end) {
        return true;
    }
    if (m_buffer.empty()) {
        m_buffer.resize(kBufferSize);
    }
    // m_read_by is used only during the trailer, bounded by the deadline that ReadChunkHeader set.
    const int n = m_in_trailer && m_read_by
                      ? m_read_by(m_buffer.data(), static_cast<int>(m_buffer.size()),
                                  m_trailer_deadline)
                      : m_raw(m_buffer.data(), static_cast<int>(m_buffer.size()));
    m_pos = 0;
    m_end = n > 0 ? static_cast<size_t>(n) : 0;
    return n > 0;
}

int ResponseBodyBuf::NextByte() {
    // Going through unsigned char keeps byte 0xFF distinct from the -1 end marker.
    return Fill() ? static_cast<unsigned char>(m_buffer[m_pos++]) : -1;
}

// Drains leftover m_buffer bytes first, since ReadLine may have read past a header into chunk
// data; only then reads straight into dst. Returns 0 at the end or on a failed read.
size_t ResponseBodyBuf::Pull(char* dst, size_t max) {
    if (m_pos < m_end) {
        const size_t n = std::min(max, m_end - m_pos);
        std::memcpy(dst, m_buffer.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    // The kMaxRead cap also keeps the size within int.
    const int n = m_raw(dst, static_cast<int>(std::min<size_t>(max, kMaxRead)));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Reads up to LF and strips one trailing CR, so a bare LF is accepted. Input that ends first, or
// more than kMaxLine bytes before the LF, throws.
std::string ResponseBodyBuf::ReadLine() {
    std::string line;
    for (;;) {
        const int c = NextByte();
        if (c < 0) {
            Broken("chunked response body ended before its last chunk");
        }
        if (c == '\n') {
            break;
        }
        if (line.size() >= kMaxLine) {
            Broken("chunked response body has a line longer than " + std::to_string(kMaxLine));
        }
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Parses a hex size with optional extensions, so "1a;ext=x" gives 26. A size of 0 reads trailer
// lines up to the empty one and sets m_done.
void ResponseBodyBuf::ReadChunkHeader() {
    // Each chunk's data ends with its own line break.
    if (!m_first_chunk && !ReadLine().empty()) {
        Broken("chunk of the response body is longer than its size");
    }
    m_first_chunk = false;
    const std::string line = ReadLine();
    uint64_t size = 0;
    size_t digits = 0;
    for (; digits < line.size() && HexValue(line[digits]) >= 0; ++digits) {
        // Above max>>4, size*16 would overflow, so at most 16 significant hex digits pass.
        if (size > (std::numeric_limits<uint64_t>::max() >> 4)) {
            Broken("chunk size too large in response body: [" + line + "]");
        }
        size = size * 16 + static_cast<uint64_t>(HexValue(line[digits]));
    }
    // Only white space may come between the size and its extensions: "5 5" is 0x55 to a
    // reader that drops it.
    size_t rest = digits;
    while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t')) ++rest;
    // "5 ;x" passes, while "5 5" stops at the second '5' and throws.
    if (digits == 0 || (rest < line.size() && line[rest] != ';')) {
        Broken("malformed chunk header in response body: [" + line.substr(0, 64) + "]");
    }
    if (size == 0) {
        // The last chunk; the trailer section ends with an empty line.
        m_in_trailer = true;
        // The deadline covers the whole trailer section, not each line.
        m_trailer_deadline = std::chrono::steady_clock::now() + m_trailer_time;
        for (int fields = 0; !ReadLine().empty(); ++fields) {
            // Checked before counting, so 100 fields pass and the 101st throws.
            if (fields == kMaxTrailerFields) {
                Broken("chunked response body has more than " +
                       std::to_string(kMaxTrailerFields) + " trailer fields");
            }
        }
        m_done = true;
        return;
    }
    m_left = size;
}

// m_done is sticky: once set, every later call returns 0 without reading.
size_t ResponseBodyBuf::ReadSome(char* dst, size_t max) {
    if (m_done || max == 0) {
        return 0;
    }
    size_t n = 0;
    switch (m_framing) {
        case Framing::kNone:
            m_done = true;
            return 0;
        case Framing::kUntilClose:
            // A zero read is the normal end here, though Complete still never reports success for
            // this framing.
            n = Pull(dst, max);
            if (n == 0) {
                m_done = true;
            }
            break;
        case Framing::kLength:
            if (m_left == 0) {
                m_done = true;
                return 0;
            }
            // Capping at m_left keeps reads from consuming bytes past the body.
            n = Pull(dst, static_cast<size_t>(std::min<uint64_t>(m_left, max)));
            if (n == 0) {
                // With Content-Length 100 and a close after 40 bytes, this reports "ended after 40
                // of 100 bytes".
                Broken("response body ended after " + std::to_string(m_received) + " of " +
                       std::to_string(m_length) + " bytes");
            }
            m_left -= n;
            break;
        case Framing::kChunked:
            if (m_left == 0) {
                ReadChunkHeader();
                if (m_done) {
                    return 0;
                }
            }
            n = Pull(dst, static_cast<size_t>(std::min<uint64_t>(m_left, max)));
            if (n == 0) {
                Broken("chunked response body ended before its last chunk");
            }
            m_left -= n;
            break;
    }
    m_received += n;
    return n;
}

// True only with no stored error, nothing left in the get area, the framing's end reached, and no
// stray bytes in m_buffer. For kNone, or kLength with nothing left, it marks m_done without
// reading.
bool ResponseBodyBuf::Complete() {
    if (m_broken || gptr() < egptr()) {
        return false;
    }
    if (!m_done && (m_framing == Framing::kNone ||
                    (m_framing == Framing::kLength && m_left == 0))) {
        m_done = true;
    }
    return m_done && m_framing != Framing::kUntilClose && m_pos == m_end;
}

// Copies what underflow already buffered, then reads straight into s until n bytes arrive, the
// body ends, or an error is stored. Returns the count so far.
std::streamsize ResponseBodyBuf::xsgetn(char* s, std::streamsize n) {
    std::streamsize done = std::min<std::streamsize>(n, egptr() - gptr());
    if (done > 0) {
        std::memcpy(s, gptr(), static_cast<size_t>(done));
        gbump(static_cast<int>(done));
    }
    while (done < n && !m_broken) {
        try {
            const size_t got = ReadSome(s + done, static_cast<size_t>(n - done));
            if (got == 0) {
                break;
            }
            done += static_cast<std::streamsize>(got);
        } catch (...) {
            // The stream reading this buffer would swallow the exception; keep it for the caller.
            m_broken = std::current_exception();
        }
    }
    return done;
}

// Refills m_get with one ReadSome call; an exception is stored and reported as EOF.
ResponseBodyBuf::int_type ResponseBodyBuf::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (m_broken) {
        return traits_type::eof();
    }
    if (m_get.empty()) {
        m_get.resize(kBufferSize);
    }
    size_t n = 0;
    try {
        n = ReadSome(m_get.data(), m_get.size());
    } catch (...) {
        m_broken = std::current_exception();
    }
    if (n == 0) {
        return traits_type::eof();
    }
    setg(m_get.data(), m_get.data(), m_get.data() + n);
    return traits_type::to_int_type(*gptr());
}

}  // namespace zuzezi_zid
