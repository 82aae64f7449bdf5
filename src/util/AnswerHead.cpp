#include "util/AnswerHead.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPMessage.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NetException.h>
#include <Poco/String.h>

#include "util/HttpConnection.h"

namespace zuzezi_zid {

namespace {

using Clock = std::chrono::steady_clock;

// What a head may hold, as the HTTP library allows it.
constexpr size_t kMaxVersion = 8;
constexpr size_t kMaxStatus = 3;
constexpr size_t kMaxReason = 512;
constexpr size_t kMaxName = 256;
constexpr size_t kMaxValue = 8192;

[[noreturn]] void Malformed(const std::string& what) { throw Poco::Net::MessageException(what); }

// The head's bytes, a line at a time from what the connection holds (never past a line end,
// so no byte of the body), each wait for more ending by the deadline. A head the connection's end
// cuts short fails: taken for whole, it would frame whatever followed as its body.
class HeadBytes {
public:
    HeadBytes(HttpConnection& conn, Clock::time_point deadline)
        : m_conn(conn), m_deadline(deadline) {}

    // The first byte; false when the connection ended before it.
    bool First(int* ch) {
        if (Refill() == 0) return false;
        *ch = Next();
        return true;
    }
    int Next() {
        if (m_spent + static_cast<size_t>(m_pos) >= kMaxAnswerHead) {
            Malformed("Answer head too large (over " + std::to_string(kMaxAnswerHead) +
                      " bytes with its fields)");
        }
        if (m_pos == m_end && Refill() == 0) {
            Malformed("connection ended within the answer's head");
        }
        return static_cast<unsigned char>(m_line[m_pos++]);
    }

    // With `ch` the byte last returned: appends it and the bytes after it to `out` while
    // `more` holds and `out` is shorter than `max`, a run at a time; returns the byte it
    // stopped at.
    template <typename More>
    int Take(int ch, std::string* out, size_t max, More more) {
        while (more(ch) && out->size() < max) {
            const int from = m_pos - 1;
            const int last = from + static_cast<int>(std::min<size_t>(
                                        max - out->size(), static_cast<size_t>(m_end - from)));
            int to = from + 1;
            while (to < last && more(static_cast<unsigned char>(m_line[to]))) ++to;
            out->append(m_line + from, static_cast<size_t>(to - from));
            m_pos = to;
            ch = Next();
        }
        return ch;
    }

    // Counts a field kept against the head's bound.
    void Keep() { m_spent += kAnswerFieldCost; }

private:
    int Refill() {
        m_spent += static_cast<size_t>(m_end);
        m_conn.WaitNoLaterThan(m_deadline);
        const int n = m_conn.GetLine(&m_line);
        m_pos = 0;
        m_end = n > 0 ? n : 0;
        return m_end;
    }

    HttpConnection& m_conn;
    Clock::time_point m_deadline;
    const char* m_line = nullptr;
    int m_pos = 0;
    int m_end = 0;
    size_t m_spent = 0;  // the bytes of earlier lines, and what the fields kept cost
};

bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool NotLineEnd(int c) { return c != '\r' && c != '\n'; }

// The byte after ch. A CR ends a line only with the line feed after it: a bare one would end
// the head where a server or proxy reading it otherwise sees the next field.
int After(HeadBytes& in, int ch) {
    const int next = in.Next();
    if (ch == '\r' && next != '\n') Malformed("bare CR in the answer's head");
    return next;
}

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Fields that decide how the body is framed, whether the connection is kept, or which bytes a
// download takes: read as they come, never as encoded words.
bool IsRawField(const std::string& name) {
    static const char* const kRaw[] = {"Content-Length", "Transfer-Encoding", "Connection",
                                       "Keep-Alive",     "Trailer",           "Upgrade",
                                       "Content-Range"};
    for (const char* raw : kRaw) {
        if (strcasecmp(name.c_str(), raw) == 0) return true;
    }
    return false;
}

// An encoded word is decoded for the application, unless that would hand it a control byte.
void DecodeField(const std::string& name, std::string* value) {
    if (IsRawField(name)) return;
    std::string decoded = Poco::Net::MessageHeader::decodeWord(*value);
    if (std::none_of(decoded.begin(), decoded.end(),
                     [](char c) { return IsControl(static_cast<unsigned char>(c)); })) {
        value->swap(decoded);
    }
}

// Fields that vouch for which bytes the body holds: a second value that differs leaves the
// answer meaning two things, and whichever were believed the other could be the truth. Their
// index in a head's record of them, or -1.
int SingleValued(const std::string& name) {
    if (name.size() == 13 && strcasecmp(name.c_str(), "Content-Range") == 0) return 0;
    if (name.size() == 20 && strcasecmp(name.c_str(), "x-zid-hash-crc64ecma") == 0) return 1;
    return -1;
}

// HTTP/1.0, or a minor version of 1 from 1 to 9, which is read as HTTP/1.1: a later minor
// version only adds what an HTTP/1.1 reader may pass over.
bool IsKnownVersion(std::string* version) {
    if (version->size() != 8 || version->compare(0, 7, "HTTP/1.") != 0) return false;
    const char minor = (*version)[7];
    if (minor < '0' || minor > '9') return false;
    if (minor > '1') *version = Poco::Net::HTTPMessage::HTTP_1_1;
    return true;
}

// Three digits from 100 to 599: anything else names no status the exchange can act on.
bool IsStatusCode(const std::string& status) {
    return status.size() == 3 && status[0] >= '1' && status[0] <= '5' &&
           std::all_of(status.begin(), status.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name that frames the body, with white space around it: a proxy takes the white space out
// and frames by the field, where the library takes it for another one.
void RefusePaddedFramingName(const std::string& name) {
    const std::string bare = Poco::trim(name);
    if (strcasecmp(bare.c_str(), "Content-Length") == 0 ||
        strcasecmp(bare.c_str(), "Transfer-Encoding") == 0) {
        Malformed("white space around the field name " + bare);
    }
}

// The rest of a field's line and its folded lines; the first byte after them is returned.
int FieldValue(HeadBytes& in, int ch, std::string* value) {
    const char* too_long = "Field value too long/no CRLF found";
    for (;;) {
        ch = in.Take(ch, value, kMaxValue, NotLineEnd);
        if (ch == '\r') ch = in.Next();
        if (ch != '\n') Malformed(too_long);
        ch = in.Next();
        if (ch != ' ' && ch != '\t') return ch;
        too_long = "Folded field value too long/no CRLF found";
    }
}

// Whether a Connection field's list holds `option` (lower case, `size` bytes).
// Calls found(item, size) on each item of a comma-separated field, blanks trimmed, until it
// returns true; returns whether it did.
template <typename Found>
bool AnyListItem(const std::string& list, Found found) {
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        size_t from = at;
        size_t to = end;
        while (from < to && (list[from] == ' ' || list[from] == '\t')) ++from;
        while (to > from && (list[to - 1] == ' ' || list[to - 1] == '\t')) --to;
        if (found(list.data() + from, to - from)) return true;
        at = end + 1;
    }
    return false;
}

bool HasOption(const std::string& list, const char* option, size_t size) {
    return AnyListItem(list, [option, size](const char* item, size_t n) {
        return n == size && strncasecmp(item, option, size) == 0;
    });
}

// How long a Keep-Alive field says the server keeps the connection idle ("timeout=N"), less
// a margin for the time its timer ran before the answer was read; max when it does not say.
// The first timeout parameter decides; one that is no number leaves the pool's own limit.
std::chrono::milliseconds IdleLimitOf(const std::string& keep_alive) {
    std::chrono::milliseconds limit = std::chrono::milliseconds::max();
    AnyListItem(keep_alive, [&limit](const char* item, size_t size) {
        const std::string param(item, size);
        const size_t eq = param.find('=');
        if (eq == std::string::npos || Poco::icompare(Poco::trim(param.substr(0, eq)), "timeout")) {
            return false;
        }
        const std::string value = Poco::trim(param.substr(eq + 1));
        if (!value.empty() && value.size() <= 9 &&
            value.find_first_not_of("0123456789") == std::string::npos) {
            const int64_t ms = std::stoll(value) * 1000;
            limit = std::chrono::milliseconds(ms - std::min<int64_t>(1000, ms / 2));
        }
        return true;
    });
    return limit;
}

}  // namespace

// Read as the HTTP library reads a head, but straight from the connection's bytes: its parser
// takes a stream, a virtual call a byte, and takes a head cut short for a whole one.
bool ReadAnswerHead(HttpConnection& conn, Poco::Net::HTTPResponse& response,
                    Clock::time_point deadline) {
    conn.Session().flushRequest();  // a chunked request's last chunk goes out here
    response.clear();
    HeadBytes in(conn, deadline);
    int ch = 0;
    if (!in.First(&ch)) return false;
    while (IsSpace(ch)) ch = After(in, ch);

    const auto word = [](int c) { return !IsSpace(c); };
    std::string version;
    ch = in.Take(ch, &version, kMaxVersion, word);
    if (!IsSpace(ch) || !IsKnownVersion(&version)) Malformed("Invalid HTTP version string");
    // The status is on the version's line: a line of its own ends where the library would go on.
    while (IsSpace(ch) && NotLineEnd(ch)) ch = in.Next();
    std::string status;
    ch = in.Take(ch, &status, kMaxStatus, word);
    if (!IsSpace(ch) || !IsStatusCode(status)) Malformed("Invalid HTTP status code");
    while (IsSpace(ch) && NotLineEnd(ch)) ch = in.Next();
    std::string reason;
    ch = in.Take(ch, &reason, kMaxReason, NotLineEnd);
    if (!IsSpace(ch)) Malformed("HTTP reason string too long");
    if (ch == '\r') ch = in.Next();
    if (ch != '\n') Malformed("Unterminated HTTP response line");

    std::string name;
    std::string value;
    bool seen[2] = {false, false};
    std::string first[2];
    ch = in.Next();
    while (NotLineEnd(ch)) {
        name.clear();
        value.clear();
        ch = in.Take(ch, &name, kMaxName, [](int c) { return c != ':' && NotLineEnd(c); });
        if (ch == '\r') ch = After(in, ch);
        if (ch == '\n') {  // a line without a colon is passed over
            ch = in.Next();
            continue;
        }
        if (ch != ':') Malformed("Field name too long/no colon found");
        // Only the first field's name can start with white space (after it, that is a fold).
        if (!name.empty() && (static_cast<unsigned char>(name.back()) <= ' ' ||
                              static_cast<unsigned char>(name[0]) <= ' ')) {
            RefusePaddedFramingName(name);
        }
        ch = in.Next();
        while (IsSpace(ch) && NotLineEnd(ch)) ch = in.Next();
        ch = FieldValue(in, ch, &value);
        Poco::trimRightInPlace(value);
        if (value.find("=?") != std::string::npos) DecodeField(name, &value);
        const int single = SingleValued(name);
        if (single >= 0) {
            if (seen[single] && first[single] != value) {
                Malformed("conflicting values of " + name + " in the answer: [" + first[single] +
                          "] and [" + value + "]");
            }
            seen[single] = true;
            first[single] = value;
        }
        in.Keep();
        response.add(name, value);
    }
    if (ch == '\r') ch = After(in, ch);  // the blank line
    response.setVersion(version);
    response.setStatus(status);
    response.setReason(reason);
    return true;
}

ResponseBodyBuf::Framing FramingOfHead(const Poco::Net::HTTPResponse& response, bool has_body,
                                       uint64_t* length, bool* keeps,
                                       std::chrono::milliseconds* idle_limit) {
    const auto it = response.find("Content-Length");
    if (has_body && it != response.end()) {
        // Two framings of one body are a split answer waiting to happen: which bytes belong
        // to the next answer depends on which one is believed.
        if (response.has("Transfer-Encoding")) {
            throw Poco::Net::MessageException(
                "response has both Content-Length and Transfer-Encoding");
        }
        for (auto other = it; other != response.end(); ++other) {
            if (Poco::icompare(other->first, "Content-Length") == 0 &&
                other->second != it->second) {
                throw Poco::Net::MessageException(
                    "conflicting Content-Length values in response: [" + it->second + "] and [" +
                    other->second + "]");
            }
        }
    }
    std::vector<std::string> fields;
    // "close" anywhere in the Connection fields ends the connection, whatever else they say.
    bool close = false;
    bool keep_alive = false;
    const std::string* keep_alive_field = nullptr;  // the first: how long the server keeps it
    for (const auto& h : response) {
        if (h.first.size() == 17 && strcasecmp(h.first.c_str(), "Transfer-Encoding") == 0) {
            fields.push_back(h.second);
        } else if (h.first.size() == 10 && strcasecmp(h.first.c_str(), "Connection") == 0) {
            close = close || HasOption(h.second, "close", 5);
            keep_alive = keep_alive || HasOption(h.second, "keep-alive", 10);
        } else if (h.first.size() == 10 && !keep_alive_field &&
                   strcasecmp(h.first.c_str(), "Keep-Alive") == 0) {
            keep_alive_field = &h.second;
        }
    }
    *idle_limit =
        keep_alive_field ? IdleLimitOf(*keep_alive_field) : std::chrono::milliseconds::max();
    const std::vector<std::string> codings = ResponseBodyBuf::TransferCodings(fields);
    // Anything but a lone "chunked" is rare enough that the connection is not worth keeping.
    // HTTP/1.0 keeps a connection only when asked to, and knows no transfer coding: a server
    // that sends one anyway frames in a way nothing after it should rely on.
    const bool http10 = response.getVersion() == Poco::Net::HTTPMessage::HTTP_1_0;
    *keeps = (codings.empty() || (codings.size() == 1 && codings[0] == "chunked")) && !close &&
             (!http10 || (keep_alive && fields.empty()));
    ResponseBodyBuf::Framing framing = ResponseBodyBuf::Framing::kNone;
    std::string reason;
    if (!ResponseBodyBuf::FramingOf(has_body, codings,
                                    it == response.end() ? nullptr : &it->second, &framing,
                                    length, &reason)) {
        throw Poco::Net::MessageException(reason);
    }
    return framing;
}

}  // namespace zuzezi_zid
