// Answers bent the way a broken gateway passes them on: a range ignored, an object's headers
// over the wrong body, a Content-Range off by one, ETags and checksums lost or altered.
#include <cctype>
#include <cstdlib>

#include "ServiceImpl.h"

namespace zid_local {

// Bends an object answer the way a broken gateway would, applying each scripted fault in a fixed
// order so that later faults see what earlier ones made of the answer. A ranged answer may be
// turned whole; a whole GET may then be shortened, given an Error body, or get one flipped bit;
// and a 206 still served from the object may get a skewed Content-Range. ApplyFieldNameCase
// rewrites the answer's field names, and ApplyHashAndETagFaults drops or alters the CRC-64 and the
// ETag in the headers and in XML bodies.
void LocalService::Impl::ApplyObjectFaults(const ActiveFaults& faults, const Call& c, Answer* a) const {
    // The 206 becomes a 200 over the whole object, so the Content-Range is dropped.
    if (faults.ignoreRange && a->status == 206 && a->useObject) {
        a->status = 200;
        a->offset = 0;
        a->length = a->object->data.size();
        a->Remove("Content-Range");
    }
    // Computed after the range fault, so a range it ignored counts as a whole-object GET here.
    const bool wholeObject = c.method == "GET" && a->status == 200 && a->useObject;
    if (faults.shortLength && wholeObject) {
        // With afterBytes -1 the cut is 1000, so a 1500-byte length becomes 500.
        const int64_t cut = faults.shortLength->afterBytes < 0 ? 1000 : faults.shortLength->afterBytes;
        // The min keeps the length from wrapping: a 600-byte object cut by 1000 gives 0.
        a->length -= std::min<uint64_t>(a->length, static_cast<uint64_t>(cut));
    }
    if (faults.errorBodyObject200 && wholeObject) {
        // Only the body is swapped; the status and the object's headers stay. Clearing useObject
        // makes the Error text the bytes sent.
        a->body = Error(c, 500, "InternalError", "We encountered an internal error. Please try again.").body;
        a->useObject = false;
    }
    // A length above zero keeps length - 1 below from wrapping.
    if (faults.corruptBody && c.method == "GET" && a->useObject && a->length > 0) {
        const int64_t at = faults.corruptBody->afterBytes;
        // Copies only the served range. For 10 bytes, afterBytes -1 flips index 5 and afterBytes
        // 50 is clamped to index 9.
        a->body = a->object->data.substr(a->offset, a->length);
        a->body[at < 0 ? a->length / 2 : std::min<uint64_t>(a->length - 1, static_cast<uint64_t>(at))] ^= 0x01;
        a->useObject = false;
    }
    // Faults above that cleared useObject exclude this one.
    if (faults.wrongContentRange && a->status == 206 && a->useObject) {
        uint64_t size = a->object->data.size();
        // Offset 0, length 100, size 1000 gives "bytes 1-100/1000". When the offset is the last
        // byte, first stays and last is clamped to size - 1.
        uint64_t first = a->offset + 1 < size ? a->offset + 1 : a->offset;
        uint64_t last = std::min(first + a->length - 1, size - 1);
        a->Set("Content-Range",
               "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    }
}

void ApplyFieldNameCase(const ActiveFaults& f, Poco::Net::HTTPServerResponse* resp) {
    if (!f.fieldNameCase) return;
    const bool upper = f.fieldNameCase->data == "upper";
    // All fields are copied out and re-added, since a field's name cannot be changed in place. Any
    // data other than "upper" gives lower case.
    std::vector<std::pair<std::string, std::string>> fields(resp->begin(), resp->end());
    resp->clear();
    for (auto& field : fields) {
        for (auto& ch : field.first)
            ch = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(ch))
                                         : std::tolower(static_cast<unsigned char>(ch)));
        resp->add(field.first, field.second);
    }
}

void ApplyHashAndETagFaults(const ActiveFaults& f, Answer* a) {
    if (f.noCrc) a->Remove("x-zid-hash-crc64ecma");
    // Only a header that is there is altered, so with noCrc also set nothing is added back. The
    // value is read as decimal and raised by one.
    if (f.wrongCrc && a->Has("x-zid-hash-crc64ecma")) {
        uint64_t v = std::strtoull(a->Get("x-zid-hash-crc64ecma").c_str(), nullptr, 10);
        a->Set("x-zid-hash-crc64ecma", std::to_string(v + 1));
    }
    std::string& body = a->body;
    if (f.noETag) {
        a->Remove("ETag");
        // Each pass searches from the start again, because the erase shifts the text. 7 is the
        // length of "</ETag>". An unclosed element stops the loop.
        for (size_t p; (p = body.find("<ETag>")) != std::string::npos;) {
            size_t e = body.find("</ETag>", p);
            if (e == std::string::npos) break;
            body.erase(p, e + 7 - p);
        }
    }
    if (f.upperETag) {
        if (a->Has("ETag")) {
            std::string etag = a->Get("ETag");
            for (auto& ch : etag) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            a->Set("ETag", etag);
        }
        for (size_t p = 0; (p = body.find("<ETag>", p)) != std::string::npos;) {
            size_t e = body.find("</ETag>", p);
            if (e == std::string::npos) break;
            // Hex digits only: the quotes around the value are entities.
            for (size_t i = p + 6; i < e; ++i)
                if (body[i] >= 'a' && body[i] <= 'f') body[i] = static_cast<char>(body[i] - 'a' + 'A');
            // Goes on from the element's end, so each element is visited once.
            p = e;
        }
    }
}

}  // namespace zid_local
