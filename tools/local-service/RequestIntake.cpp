// How a request comes in: its target decoded, its headers and body read, and the record a
// test looks at afterwards.
#include <Poco/Net/HTTPServerRequestImpl.h>

#include <istream>
#include <sstream>

#include "ChunkedBody.h"
#include "ServiceImpl.h"

namespace zid_local {

namespace {

// Decodes "a=1&b&c=" into params; false when any piece does not percent-decode.
bool DecodeQuery(const std::string& query, std::map<std::string, std::string>* params) {
    bool ok = true;
    if (query.empty()) return ok;
    size_t start = 0;
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string piece = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            std::string k, v;
            ok &= auth::PercentDecode(piece.substr(0, eq), &k);
            if (eq != std::string::npos) ok &= auth::PercentDecode(piece.substr(eq + 1), &v);
            (*params)[k] = v;
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return ok;
}

// Reads straight into the body string: a 1 GiB upload must not be held three times. A body not
// taken whole gets the Error to answer, and ends the connection after the answer.
void ReadBody(Poco::Net::HTTPServerRequest& req, Incoming* in) {
    // Every connection is served through a BodySession (ServiceConnection).
    auto& session = dynamic_cast<BodySession&>(static_cast<Poco::Net::HTTPServerRequestImpl&>(req).session());
    std::string* body = &in->call.body;
    // Chunked before Content-Length, as the HTTP server frames the request.
    if (req.getChunkedTransferEncoding()) {
        const BodyEnd end = ReadChunkedBody(session, body);
        if (end.kind == BodyEnd::Cut) {
            in->bodyCode = "IncompleteBody";
            in->bodyMessage = "The chunked request body did not come whole: " + end.why + ".";
        } else if (end.kind == BodyEnd::Malformed) {
            in->bodyCode = "InvalidRequest";
            in->bodyMessage = "The chunked request body is framed wrong: " + end.why + ".";
        }
    } else if (req.hasContentLength() && req.getContentLength64() > 0) {
        std::istream& stream = req.stream();
        const size_t expected = static_cast<size_t>(req.getContentLength64());
        ReserveBytes(body, expected);
        body->resize(expected);
        stream.read(&(*body)[0], static_cast<std::streamsize>(body->size()));
        body->resize(static_cast<size_t>(stream.gcount()));
        if (body->size() != expected) {
            in->bodyCode = "IncompleteBody";
            in->bodyMessage = "The request body is shorter than its Content-Length.";
        }
    } else {
        std::ostringstream whole;
        whole << req.stream().rdbuf();
        *body = whole.str();
    }
    if (!in->bodyCode.empty()) session.LoseFraming();
}

}  // namespace

Incoming LocalService::Impl::TakeIn(Poco::Net::HTTPServerRequest& req) {
    Incoming in;
    Call& c = in.call;
    RecordedRequest& rec = in.rec;
    c.method = req.getMethod();
    c.requestId = NewRequestId();
    rec.method = c.method;
    rec.uri = req.getURI();
    size_t q = rec.uri.find('?');
    rec.query = q == std::string::npos ? std::string() : rec.uri.substr(q + 1);
    in.badUri = !auth::PercentDecode(rec.uri.substr(0, q), &c.path);
    in.badUri |= !DecodeQuery(rec.query, &c.params);
    for (const auto& h : req) c.headers.emplace_back(h.first, h.second);
    c.host = req.get("Host", "");
    c.bucket = BucketOfHost(c.host);
    if (c.bucket.empty()) c.bucket = options.domainBucket;
    c.key = c.path.size() > 1 ? c.path.substr(1) : std::string();
    ReadBody(req, &in);

    rec.path = c.path;
    rec.params = c.params;
    rec.host = c.host;
    rec.headers = c.headers;
    rec.bucket = c.bucket;
    rec.key = c.key;
    rec.bodySize = c.body.size();
    if (c.body.size() <= (1u << 20)) rec.body = c.body;
    return in;
}

}  // namespace zid_local
