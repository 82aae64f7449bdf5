// One request's exchange: taken in, answered or refused, bent by its faults, recorded, sent.
#include <Poco/Net/HTTPServerRequestImpl.h>

#include <iostream>

#include "ServiceImpl.h"

namespace zid_local {

namespace {

// Calls Leave on every way out of Handle after Enter succeeded, exceptions included, so the active
// count cannot be left raised.
struct LeaveOnReturn {
    LocalService::Impl& impl;
    ~LeaveOnReturn() { impl.Leave(); }
};

}  // namespace

void LocalService::Impl::Handle(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) {
    // A refused Enter has already closed the socket and did not count the request, so no guard is
    // built.
    if (!Enter(req)) return;
    LeaveOnReturn leave{*this};

    Incoming in = TakeIn(req);
    // After a body that did not come whole, what remains on the connection cannot be framed, so
    // the connection ends after the answer.
    if (!in.bodyCode.empty()) resp.setKeepAlive(false);  // its connection ends after the answer
    ActiveFaults faults = TakeFaults(in.call);
    std::optional<Answer> a = AnswerOrRefuse(req, resp, in, faults);
    // Listing and object faults bend only a real answer. A refused connection gets nothing to
    // bend.
    if (a) {
        ApplyListingFaults(faults, in.call, &*a);
        ApplyObjectFaults(faults, in.call, &*a);
        in.rec.status = a->status;
    }
    if (options.verbose) {
        std::cerr << in.call.method << " " << in.rec.uri << " host=" << in.call.host << " -> " << in.rec.status
                  << "\n";
    }
    // A refusal has already been recorded in Refuse, so returning here keeps it from being
    // recorded twice.
    if (!a) return;
    // The request is recorded before sending, so a test sees it even when the send fails.
    Record(in.rec);
    try {
        Send(req, resp, *a, faults, in.call.method == "HEAD", in.call.requestId);
    } catch (const std::exception&) {
        // The client went away; nothing to tell it.
    }
}

bool LocalService::Impl::Enter(Poco::Net::HTTPServerRequest& req) {
    // active counts handlers in progress under activeMu, and every decrement in Leave notifies
    // activeCv.
    std::lock_guard<std::mutex> lock(activeMu);
    if (stopping) {
        static_cast<Poco::Net::HTTPServerRequestImpl&>(req).socket().close();
        return false;
    }
    ++active;
    return true;
}

void LocalService::Impl::Leave() {
    std::lock_guard<std::mutex> lock(activeMu);
    --active;
    activeCv.notify_all();
}

std::optional<Answer> LocalService::Impl::AnswerOrRefuse(Poco::Net::HTTPServerRequest& req,
                                                         Poco::Net::HTTPServerResponse& resp, Incoming& in,
                                                         const ActiveFaults& faults) {
    try {
        // The store puts nothing into a bucket that does not exist.
        for (const Fault& f : faults.replacements) store.Put(in.call.bucket, in.call.key, f.data, {});
        if (faults.refuse) {
            Refuse(req, resp, in.rec);
            return std::nullopt;
        }
        return CheckAndRoute(in, faults);
    } catch (const std::exception& e) {
        return Error(in.call, 500, "InternalError", e.what());
    }
}

void LocalService::Impl::Refuse(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp,
                                const RecordedRequest& rec) {
    try {
        // Recorded before the client can see the refusal, so a test that looks right after
        // its call sees this request too.
        Record(rec);
        auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(req);
        // No response is written: the connection is shut down and closed, so the client sees the
        // connection drop.
        resp.setKeepAlive(false);
        impl.socket().shutdown();
        impl.socket().close();
    } catch (const std::exception&) {
        // A client already gone is refused all the same.
    }
}

Answer LocalService::Impl::CheckAndRoute(Incoming& in, const ActiveFaults& faults) {
    Call& c = in.call;
    // The order decides precedence: URI, then scripted status, then signature, then the 200
    // faults, then body framing, then routing. A scripted status therefore answers even unsigned
    // calls.
    if (in.badUri) return Error(c, 400, "InvalidURI", "Couldn't parse the specified URI.");
    if (faults.status) {
        const Fault& f = *faults.status;
        return Error(c, f.status, f.errorCode, "Scripted fault", f.withRequestId);
    }
    const auth::SignCheck check = CheckCallSignature(c, in.rec);
    if (!check.ok) return Error(c, check.status, check.code, check.message);
    if (faults.errorBody200) {
        const std::string& code = faults.errorBody200->errorCode;
        // ServiceUnavailable is written into the body as InternalError, and the status is forced
        // to 200 only after the error body is built.
        Answer a = Error(c, 500, code == "ServiceUnavailable" ? "InternalError" : code,
                         "We encountered an internal error. Please try again.");
        a.status = 200;
        return a;
    }
    if (faults.textBody200) {
        Answer a;
        a.Set("Content-Type", "text/plain");
        // An empty fault payload answers "OK".
        a.body = faults.textBody200->data.empty() ? "OK" : faults.textBody200->data;
        return a;
    }
    // Never store a truncated upload as if it were whole.
    if (!in.bodyCode.empty()) return Error(c, 400, in.bodyCode, in.bodyMessage);
    return Route(c);
}

auth::SignCheck LocalService::Impl::CheckCallSignature(Call& c, RecordedRequest& rec) const {
    auth::SignInput in;
    in.method = c.method;
    in.path = c.path;
    in.params = c.params;
    in.headers = c.headers;
    in.authorization = c.Header("Authorization");
    // The signature may come from the Authorization header or from the "sign" query parameter.
    if (in.authorization.empty()) in.authorization = c.Param("sign");
    size_t ak = in.authorization.find("q-ak=");
    // The access key runs from "q-ak=" to the next "&", or to the end when there is none. For
    // example, "q-ak=AK1&q-x=1" gives AK1.
    if (ak != std::string::npos) c.accessKey = in.authorization.substr(ak + 5, in.authorization.find('&', ak) - ak - 5);
    in.now = ServiceStore::Now();
    auth::SignCheck check;
    if (options.checkSignature) {
        check = auth::CheckSignature(in, options.credentials);
        // signatureOk is written only when signatures are checked.
        rec.signatureOk = check.ok;
    } else {
        check.ok = true;
    }
    return check;
}

void LocalService::Impl::Record(const RecordedRequest& rec) {
    std::lock_guard<std::mutex> lock(recordMu);
    record.push_back(rec);
}

void LocalService::Impl::Send(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp,
                              Answer& a, const ActiveFaults& f, bool head, const std::string& requestId) {
    // Hash and ETag faults come last, after Handle has applied the listing and object faults.
    ApplyHashAndETagFaults(f, &a);

    resp.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(a.status));
    for (const auto& h : a.headers) resp.set(h.first, h.second);
    if (!a.omitRequestId) resp.set("x-zid-request-id", requestId);

    // For object reads the bytes come straight from the stored object at offset. Other answers
    // send their own body.
    const char* data = a.useObject ? a.object->data.data() + a.offset : a.body.data();
    uint64_t length = a.useObject ? a.length : a.body.size();
    resp.setContentLength64(static_cast<Poco::Int64>(length));

    // Every fault that cuts or stalls the body also turns keep-alive off before the headers go
    // out.
    if (f.closeMidBody || f.reset || f.stall || f.closeConnection) resp.setKeepAlive(false);
    ApplyFieldNameCase(f, &resp);
    std::ostream& out = resp.send();
    // The destructor runs on every exit after send, including the early return for HEAD and 304.
    // closeAfterAnswer therefore also closes after a headers-only answer.
    struct CloseAfter {
        Poco::Net::HTTPServerRequestImpl& conn;
        std::ostream& out;
        bool on;
        ~CloseAfter() {
            if (!on) return;
            try {
                out.flush();
                conn.socket().shutdown();
                conn.socket().close();
            } catch (...) {
            }
        }
    } closeAfter{static_cast<Poco::Net::HTTPServerRequestImpl&>(req), out, f.closeAfterAnswer};
    // HEAD and 304 send headers only, with the full Content-Length already set.
    if (head || a.status == 304) return;
    WriteBody(req, out, data, length, f);
}

void LocalService::Impl::WriteBody(Poco::Net::HTTPServerRequest& req, std::ostream& out, const char* data,
                                   uint64_t length, const ActiveFaults& f) {
    // When both a close and a reset are scripted, the close is used.
    const Fault* cut = f.closeMidBody ? f.closeMidBody : f.reset;
    uint64_t limit = length;
    // A negative afterBytes cuts at half the body, so a length of 1000 gives 500. Otherwise the
    // cut is capped at the length: an afterBytes of 2000 on 1000 bytes gives 1000.
    if (cut) limit = cut->afterBytes < 0 ? length / 2 : std::min<uint64_t>(length, cut->afterBytes);
    uint64_t chunk = 64 * 1024;
    if (f.stall && f.stall->chunkBytes > 0) chunk = f.stall->chunkBytes;
    // A chunkBytes of 0 means a single stall before the first byte, followed by 64 KiB writes. Any
    // positive value stalls before every chunk of that size.
    bool stallOnce = f.stall && f.stall->chunkBytes == 0;
    uint64_t sent = 0;
    // When Sleep returns false, the body is abandoned at that point.
    if (stallOnce && !Sleep(f.stall->stallMs, f.clearings)) return;
    while (sent < limit) {
        if (f.stall && !stallOnce && !Sleep(f.stall->stallMs, f.clearings)) return;
        uint64_t n = std::min(chunk, limit - sent);
        out.write(data + sent, static_cast<std::streamsize>(n));
        // Under a stall, each chunk is flushed so it reaches the client before the next pause.
        if (f.stall) out.flush();
        // A failed stream, such as a client that is gone, ends the write.
        if (!out) return;
        sent += n;
    }
    if (cut) {
        auto& conn = static_cast<Poco::Net::HTTPServerRequestImpl&>(req);
        out.flush();
        // A linger of zero makes close send a reset; otherwise the send side is shut down first
        // for an orderly close.
        if (cut->kind == FaultKind::Reset) conn.socket().setLinger(true, 0);
        else conn.socket().shutdown();
        conn.socket().close();
    }
}

}  // namespace zid_local
