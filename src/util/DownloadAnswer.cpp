/*
 * Checks a download's answer against what was asked before its body is trusted. The range checks
 * read the request's Range, the answer's status, Content-Range and Content-Length. The ETag check
 * compares the answer's ETag with one measured earlier. Each check returns an empty string when
 * the answer fits and a readable reason when it does not. A CRC-64 field, when present, is parsed
 * as a plain decimal number.
 */
#include "util/DownloadAnswer.h"

#include <strings.h>

#include <algorithm>

#include "util/FieldNames.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

namespace {

// Looked up on every download: made once, and never destroyed, since a transfer thread may
// still read them while the process exits.
const std::string& kCrcName = *new std::string("x-zid-hash-crc64ecma");
const std::string& kRangeName = *new std::string("Range");
const std::string& kLengthName = *new std::string("Content-Length");
const std::string& kContentRangeName = *new std::string("Content-Range");
const std::string& kEtagName = *new std::string("ETag");

// Decimal digits only, no sign, and within 64 bits; advances *at past them.
bool Number(const std::string& text, size_t* at, uint64_t* value) {
    const size_t from = *at;
    uint64_t v = 0;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(text[*at] - '0');
        // Rejects before multiplying, so that v * 10 + digit never passes UINT64_MAX:
        // "18446744073709551616" fails at its last digit.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
        ++*at;
    }
    *value = v;
    // False when no digit was read, as for "-5", so callers can tell an absent number from zero.
    return *at > from;
}

bool Whole(const std::string& text, uint64_t* value) {
    size_t at = 0;
    return Number(text, &at, value) && at == text.size();
}

bool Unit(const std::string& text, char after) {
    // The length above 6 asks for at least one character after "bytes" and its separator; the unit
    // is matched without regard to case.
    return text.size() > 6 && strncasecmp(text.c_str(), "bytes", 5) == 0 && text[5] == after;
}

// One range of a Range header: "bytes=F-L", "bytes=F-" or "bytes=-N".
struct Asked {
    bool has_first = false;
    uint64_t first = 0;
    bool has_last = false;
    uint64_t last = 0;  // the suffix length when there is no first byte
};

bool ParseAsked(const std::string& range, Asked* asked) {
    if (!Unit(range, '=')) return false;
    size_t at = 6;
    asked->has_first = Number(range, &at, &asked->first);
    // A missing first number is allowed here, for the suffix form "bytes=-N".
    if (at >= range.size() || range[at] != '-') return false;
    ++at;
    asked->has_last = Number(range, &at, &asked->last);
    if (at != range.size() || (!asked->has_first && !asked->has_last)) return false;
    // A range whose first byte is past its last, such as "bytes=5-3", is refused.
    return !asked->has_first || !asked->has_last || asked->first <= asked->last;
}

// "bytes F-L/N" or "bytes F-L/*".
bool ParseContentRange(const std::string& text, uint64_t* first, uint64_t* last, bool* sized,
                       uint64_t* size) {
    if (!Unit(text, ' ')) return false;
    size_t at = 6;
    if (!Number(text, &at, first) || at >= text.size() || text[at++] != '-' ||
        !Number(text, &at, last) || at >= text.size() || text[at++] != '/') {
        return false;
    }
    *sized = !(at + 1 == text.size() && text[at] == '*');
    // The last byte must lie inside the stated size: "bytes 0-99/100" passes, "bytes 0-100/100"
    // fails.
    if (*sized && (!Number(text, &at, size) || at != text.size() || *last >= *size)) return false;
    return *first <= *last;
}

std::string Shown(const std::string* text) { return text ? "[" + *text + "]" : "none"; }

}  // namespace

std::string RangeAsked(const std::map<std::string, std::string>& request_headers) {
    return FieldValue(request_headers, kRangeName);
}

std::string WhyNotTheBytesAsked(int status, const std::map<std::string, std::string>& answer,
                                const std::string& range, uint64_t object_size,
                                uint64_t* range_length) {
    // Built only for a refusal: the common answer is taken.
    const auto refused = [&](const std::string& detail) {
        return "the answer is not the bytes asked for (" +
               (range.empty() ? std::string("the whole object") : range) +
               "): status " + std::to_string(status) + detail;
    };
    if (status == 200 && range.empty()) return "";
    Asked asked;
    const bool ranged = !range.empty() && ParseAsked(range, &asked);
    if (status == 200) {
        // A server that cannot read the range serves the whole object, which is then the answer.
        if (!ranged) return "";
        uint64_t size = object_size;
        const std::string* length = FindField(answer, kLengthName);
        // UINT64_MAX marks an unknown size; with no whole Content-Length either, coverage cannot
        // be judged.
        if (size == UINT64_MAX && !(length && Whole(*length, &size))) return refused("");
        // With a size of 50, "bytes=0-" and "bytes=0-99" are both covered by the whole object, but
        // "bytes=-10" is covered only when the size is at most 10.
        const bool covers = asked.has_first
                                ? asked.first == 0 && (!asked.has_last || asked.last + 1 >= size)
                                : asked.last >= size;
        return covers ? "" : refused(", the whole object");
    }
    if (status != 206 || !ranged) return refused("");
    const std::string* content_range = FindField(answer, kContentRangeName);
    uint64_t first = 0, last = 0, size = 0;
    bool sized = false;
    if (!content_range || !ParseContentRange(*content_range, &first, &last, &sized, &size) ||
        (sized && object_size != UINT64_MAX && size != object_size)) {
        return refused(", Content-Range " + Shown(content_range));
    }
    if (!sized) size = object_size;
    const bool known = size != UINT64_MAX;
    bool exact = false;
    if (!asked.has_first) {  // the last N bytes
        // A suffix needs a known size: for a size of 100 and "bytes=-10", the answer must be
        // 90-99. A suffix longer than the object asks for the whole of it.
        exact = known && last + 1 == size && first == size - std::min(asked.last, size);
    } else if (!asked.has_last) {
        exact = first == asked.first && (!known || last + 1 == size);
    } else {
        // An asked last byte past the end is cut to the end: "bytes=0-199" of 100 bytes must come
        // back as 0-99.
        exact = first == asked.first && last == (known ? std::min(asked.last, size - 1) : asked.last);
    }
    if (!exact) return refused(", Content-Range " + Shown(content_range));
    const std::string* length = FindField(answer, kLengthName);
    uint64_t length_value = 0;
    // An empty one stands for none: the sender adds it so to an answer without one.
    if (length && !length->empty() &&
        (!Whole(*length, &length_value) || length_value != last - first + 1)) {
        return refused(", Content-Range " + Shown(content_range) + " with Content-Length " +
                       Shown(length));
    }
    // For Content-Range 0-99 this is 100.
    if (range_length) *range_length = last - first + 1;
    return "";
}

std::string WhyNotTheObjectMeasured(const std::map<std::string, std::string>& answer,
                                    const std::string& etag) {
    if (etag.empty()) return "";
    const std::string* found = FindField(answer, kEtagName);
    // The ETag is compared without its enclosing quotes. An answer with no ETag is accepted.
    if (!found || StringUtil::StripEnclosing(*found, "\"") == etag) return "";
    return "the answer is of another object: ETag " + Shown(found) + ", measured [" + etag + "]";
}

ObjectCrc64 ReadObjectCrc64(const std::map<std::string, std::string>& answer, uint64_t* value,
                            std::string* text) {
    const std::string* found = FindField(answer, kCrcName);
    *value = 0;
    text->clear();
    if (!found) return ObjectCrc64::kAbsent;
    *text = *found;
    // A present but non-numeric value is reported as malformed, and *text keeps it as received.
    return Whole(*found, value) ? ObjectCrc64::kValue : ObjectCrc64::kMalformed;
}

}  // namespace zuzezi_zid
