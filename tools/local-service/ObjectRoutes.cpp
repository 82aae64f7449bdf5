/*
 * Answers object-level requests on a key: upload, restore check, read, head and delete, all
 * against the service's store. ObjectRoutes picks the handler by method and sub-resource. It
 * returns nullopt for anything it does not take, so the caller can try other routes.
 * CheckContentMd5 guards every call that carries a body before that body is used. GetObject runs
 * Preconditions, builds headers with ObjectHead, then narrows the answer to a byte range and
 * applies response-* overrides. PutObject keeps only the headers that MetaFromHeaders selects.
 */
#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>

#include <set>
#include <sstream>

#include "ServiceImpl.h"

namespace zid_local {

std::optional<Answer> LocalService::Impl::ObjectRoutes(Call& c) {
    const std::string& m = c.method;
    // With no key there is no object to act on, so the call is left to bucket-level routes.
    if (c.key.empty()) return std::nullopt;
    // Live channels are not kept here: their requests are refused, never taken for an
    // upload, read or delete of the object of the channel's name.
    for (const char* live : {"live", "vod"}) {
        if (c.Has(live))
            return Error(c, 501, "NotImplemented",
                         std::string("The object sub-resource is not implemented: ") + live);
    }
    // PUT is taken before any sub-resource check, so every PUT on a key other than live or vod is
    // an upload.
    if (m == "PUT") return PutObject(c);
    // Restore only validates and changes nothing in the store. Content-MD5 is checked first, then
    // the XML root, then whether the key exists; a malformed body on a missing key therefore gets
    // 400, not 404.
    if (m == "POST" && c.Has("restore")) {
        Answer md5err;
        if (!CheckContentMd5(c, &md5err)) return md5err;
        XmlDoc doc(c.body);
        if (!doc.Root("RestoreRequest"))
            return Error(c, 400, "MalformedXML", "The XML you provided was not well-formed.");
        if (!store.Get(c.bucket, c.key)) return Error(c, 404, "NoSuchKey", "The specified key does not exist.");
        Answer a;
        a.status = 202;
        return a;
    }
    if (m == "GET" || m == "HEAD") return GetObject(c);
    if (m == "DELETE") {
        // The result of the delete is not looked at, so a key that never existed also gets 204.
        store.Delete(c.bucket, c.key);
        Answer a;
        a.status = 204;
        return a;
    }
    return std::nullopt;
}

// Header names are lower-cased before they are kept, so "Content-Type" and "content-type" fall on
// one entry. Any name starting with the 11 characters "x-zid-meta-" is kept as well as the fixed
// set.
std::map<std::string, std::string> LocalService::Impl::MetaFromHeaders(const Call& c) const {
    static const std::set<std::string> kept = {"content-type", "content-disposition", "content-encoding",
                                               "cache-control", "expires", "content-language",
                                               "x-zid-storage-class"};
    std::map<std::string, std::string> meta;
    for (const auto& h : c.headers) {
        std::string n = Lower(h.first);
        if (kept.count(n) || n.compare(0, 11, "x-zid-meta-") == 0) meta[n] = h.second;
    }
    return meta;
}

bool LocalService::Impl::CheckContentMd5(const Call& c, Answer* error) const {
    if (!c.HasHeader("Content-MD5")) return true;
    // The trimmed header must equal the base64 of the raw MD5 digest of the body exactly. A
    // missing header passes.
    if (Trim(c.Header("Content-MD5")) == auth::Base64(auth::Md5Raw(c.body))) return true;
    *error = Error(c, 400, "BadDigest", "The Content-MD5 you specified did not match what we received.");
    return false;
}

// The checks run in a fixed order: If-Match, If-Unmodified-Since, If-None-Match,
// If-Modified-Since. The first one that fails fills *out and returns false; true means every check
// present held.
bool LocalService::Impl::Preconditions(const Call& c, const StoredObject& obj, const std::string& prefix,
                                       Answer* out) const {
    // The header is a comma list, and each item is trimmed and unquoted before it is compared. For
    // example, If-Match: "x", "abc" matches an object whose etag is abc, and "*" matches any
    // object.
    auto matches = [&](const std::string& list) {
        std::stringstream ss(list);
        std::string item;
        while (std::getline(ss, item, ',')) {
            item = Trim(item);
            if (item == "*" || Unquote(item) == obj.etag) return true;
        }
        return false;
    };
    auto parseTime = [](const std::string& text, int64_t* t) {
        try {
            int tz = 0;
            // Poco hands back the zone offset in seconds, and subtracting it gives UTC epoch
            // seconds. A date that does not parse makes its header count as absent, not as a
            // failure.
            Poco::DateTime dt = Poco::DateTimeParser::parse(Trim(text), tz);
            *t = static_cast<int64_t>(dt.timestamp().epochTime()) - tz;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    bool copy = !prefix.empty();
    const std::string& h = prefix;
    if (c.HasHeader(h + "If-Match") && !matches(c.Header(h + "If-Match"))) {
        *out = Error(c, 412, "PreconditionFailed", "At least one of the preconditions you specified did not hold.");
        return false;
    }
    int64_t t = 0;
    // The check fails only when the object is strictly newer. With lastModified 100 and a header
    // time of 100, the condition holds.
    if (c.HasHeader(h + "If-Unmodified-Since") && parseTime(c.Header(h + "If-Unmodified-Since"), &t) &&
        obj.lastModified > t) {
        *out = Error(c, 412, "PreconditionFailed", "At least one of the preconditions you specified did not hold.");
        return false;
    }
    // For a plain read, a match means the client's copy is current, so the answer is a 304
    // carrying the object's headers. With a prefix, a match is a 412 instead.
    if (c.HasHeader(h + "If-None-Match") && matches(c.Header(h + "If-None-Match"))) {
        if (copy)
            *out = Error(c, 412, "PreconditionFailed", "At least one of the preconditions you specified did not hold.");
        else {
            *out = ObjectHead(std::make_shared<StoredObject>(obj), 304);
        }
        return false;
    }
    // A lastModified at or before the given time means the object has not changed since then.
    if (c.HasHeader(h + "If-Modified-Since") && parseTime(c.Header(h + "If-Modified-Since"), &t) &&
        obj.lastModified <= t) {
        if (copy)
            *out = Error(c, 412, "PreconditionFailed", "At least one of the preconditions you specified did not hold.");
        else
            *out = ObjectHead(std::make_shared<StoredObject>(obj), 304);
        return false;
    }
    return true;
}

// The default Content-Type is set before the stored metadata is applied. a.object keeps the stored
// object so Send can write from its data at a.offset without copying it into a.body.
Answer LocalService::Impl::ObjectHead(const ServiceStore::ObjectPtr& obj, int status) const {
    Answer a;
    a.status = status;
    a.Set("Content-Type", "application/octet-stream");
    for (const auto& m : obj->meta) a.Set(m.first, m.second);
    a.Set("ETag", "\"" + obj->etag + "\"");
    a.Set("Last-Modified", HttpTime(obj->lastModified));
    a.Set("Accept-Ranges", "bytes");
    a.Set("x-zid-hash-crc64ecma", std::to_string(obj->crc64));
    a.Set("x-zid-object-type", "normal");
    a.object = obj;
    return a;
}

Answer LocalService::Impl::GetObject(Call& c) {
    auto obj = store.Get(c.bucket, c.key);
    if (!obj) return Error(c, 404, "NoSuchKey", "The specified key does not exist.");
    Answer pre;
    if (!Preconditions(c, *obj, "", &pre)) return pre;
    Answer a = ObjectHead(obj);
    a.useObject = true;
    // offset and length mark the slice of the object's data that Send writes; the full object is
    // the default.
    uint64_t size = obj->data.size();
    a.offset = 0;
    a.length = size;
    if (c.method == "HEAD" && !c.HasHeader("Range")) {
        // A HEAD sends no body, so the length may be one the store does not hold.
        uint64_t reported = ReportedSize(c.bucket, c.key);
        // When ReportedSize gives zero, the stored size stays as the reported length.
        if (reported) a.length = reported;
    }
    if (c.HasHeader("Range")) {
        uint64_t first = 0, last = 0;
        if (!ParseRange(c.Header("Range"), size, &first, &last)) {
            Answer e = Error(c, 416, "InvalidRange", "The requested range is not satisfiable");
            e.Set("Content-Range", "bytes */" + std::to_string(size));
            return e;
        }
        a.status = 206;
        a.offset = first;
        // The last byte is inclusive: bytes=0-99 gives length 100 and Content-Range "bytes
        // 0-99/size".
        a.length = last - first + 1;
        a.Set("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                   std::to_string(size));
    }
    // These query overrides are applied last, after the stored metadata. substr(9) drops
    // "response-", so response-content-type=text/plain sets content-type.
    for (const char* p : {"response-content-type", "response-content-disposition", "response-cache-control",
                          "response-content-encoding", "response-expires", "response-content-language"}) {
        if (c.Has(p)) a.Set(std::string(p).substr(9), c.Param(p));
    }
    return a;
}

Answer LocalService::Impl::PutObject(Call& c) {
    Answer err;
    // The digest is checked before the body is moved into the store, because after the move it
    // cannot be checked.
    if (!CheckContentMd5(c, &err)) return err;
    auto obj = store.Put(c.bucket, c.key, std::move(c.body), MetaFromHeaders(c));
    // Clearing after the move leaves c.body at a known empty state.
    c.body.clear();
    // Put returns null when the bucket is gone.
    if (!obj) return GoneBucket(c);
    if (c.HasHeader("x-zid-acl")) store.SetAcl(c.bucket, c.key, DefaultAcl(c.accessKey, c.Header("x-zid-acl")));
    Answer a;
    a.Set("ETag", "\"" + obj->etag + "\"");
    a.Set("x-zid-hash-crc64ecma", std::to_string(obj->crc64));
    return a;
}

}  // namespace zid_local
