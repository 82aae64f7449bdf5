#include "ServiceConnection.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>

#include <memory>
#include <ostream>

#include "ServiceImpl.h"

namespace zid_local {

namespace {

// Poco's words for a head past its field limit (a fresh head's, which a request is read
// with); any other unreadable head is refused as such.
const char* const kTooManyFields = "Too many header fields";

Answer HeadRefusal(const LocalService::Impl& impl, const std::string& why, const std::string& requestId) {
    Call c;
    c.requestId = requestId;
    if (why == kTooManyFields) {
        return impl.Error(c, 400, "RequestHeaderSectionTooLarge",
                          "The request has more header fields than the service reads: at most " +
                              std::to_string(Poco::Net::MessageHeader().getFieldLimit()) + ".");
    }
    return impl.Error(c, 400, "InvalidRequest", "The request head cannot be read: " + why + ".");
}

}  // namespace

ServiceConnection::ServiceConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                                     Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, LocalService::Impl& impl)
    : TCPServerConnection(socket), params_(std::move(params)), handlers_(std::move(handlers)), impl_(impl) {}

void ServiceConnection::run() {
    BodySession session(socket(), params_);
    while (session.hasMoreRequests() && ServeOne(session)) {
    }
}

bool ServiceConnection::ServeOne(BodySession& session) {
    try {
        Exchange(session);
    } catch (const Poco::Net::NoMessageException&) {
        return false;
    } catch (const Poco::Net::MessageException& e) {
        RefuseHead(session, e.message());
        return false;
    } catch (const Poco::Exception&) {
        if (session.networkException()) session.networkException()->rethrow();
        throw;
    }
    if (!session.FramingLost()) return true;
    // The answer went out as the exchange's response ended; what is left of the body cannot be
    // told from a request, so it is read past and the connection ends.
    Drain();
    return false;
}

void ServiceConnection::Exchange(BodySession& session) {
    Poco::Net::HTTPServerResponseImpl response(session);
    Poco::Net::HTTPServerRequestImpl request(response, session, params_.get());
    response.setDate(Poco::Timestamp());
    response.setVersion(request.getVersion());
    response.setKeepAlive(params_->getKeepAlive() && request.getKeepAlive() && session.canKeepAlive());
    try {
        std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(handlers_->createRequestHandler(request));
        if (request.getExpectContinue() && response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK)
            response.sendContinue();
        handler->handleRequest(request, response);
        session.setKeepAlive(params_->getKeepAlive() && response.getKeepAlive() && session.canKeepAlive());
    } catch (const Poco::Exception&) {
        if (!response.sent()) {
            try {
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
                response.setKeepAlive(false);
                response.send();
            } catch (...) {
            }
        }
        throw;
    }
}

void ServiceConnection::RefuseHead(Poco::Net::HTTPServerSession& session, const std::string& why) {
    const std::string requestId = impl_.NewRequestId();
    const Answer a = HeadRefusal(impl_, why, requestId);
    try {
        Poco::Net::HTTPServerResponseImpl response(session);
        response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
        response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(a.status));
        for (const auto& h : a.headers) response.set(h.first, h.second);
        response.set("x-zid-request-id", requestId);
        response.setContentLength64(static_cast<Poco::Int64>(a.body.size()));
        response.setKeepAlive(false);
        response.send() << a.body << std::flush;
        session.setKeepAlive(false);
    } catch (const Poco::Exception&) {
        return;  // the client went away; nothing to tell it
    }
    Drain();
}

// Reads what is left of a refused request until the client hangs up: closing with it unread
// would reset the connection and could take the refusal with it before the client reads it.
void ServiceConnection::Drain() {
    try {
        socket().shutdownSend();
        socket().setReceiveTimeout(Poco::Timespan(5, 0));
        char buf[16 * 1024];
        while (socket().receiveBytes(buf, sizeof buf) > 0) {
        }
    } catch (const Poco::Exception&) {
        // A client that stalls or resets ends the drain the same way.
    }
}

}  // namespace zid_local
