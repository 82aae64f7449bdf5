// One client connection of the service, served request after request.
#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServerConnection.h>

#include <string>

#include "ChunkedBody.h"
#include "LocalService.h"

namespace zid_local {

// Serves a connection the way Poco's HTTPServerConnection does, but answers a request head it
// cannot read (more fields than it reads, a line that does not parse) with an Error document
// that says why, where Poco sends a bare 400, and ends the connection after a body not taken whole.
class ServiceConnection : public Poco::Net::TCPServerConnection {
public:
    ServiceConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                      Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, LocalService::Impl& impl);
    void run() override;

private:
    // One exchange: false once the connection is to end.
    bool ServeOne(BodySession& session);
    void Exchange(BodySession& session);
    void RefuseHead(Poco::Net::HTTPServerSession& session, const std::string& why);
    void Drain();

    Poco::Net::HTTPServerParams::Ptr params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
    LocalService::Impl& impl_;
};

}  // namespace zid_local
