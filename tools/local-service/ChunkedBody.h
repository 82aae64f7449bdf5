// A chunked request body read off the connection's own buffered bytes, so that a body cut short
// or framed wrong is told from a whole one, and its trailer is read up to the next request.
#pragma once

#include <Poco/Net/HTTPServerSession.h>

#include <string>

namespace zid_local {

// The connection's session, its buffered reads open to the body reader (Poco keeps them to its
// own streams), and word of a body not taken whole: what is left of it cannot be told from the
// next request, so the connection ends after the answer.
class BodySession : public Poco::Net::HTTPServerSession {
public:
    using HTTPServerSession::HTTPServerSession;
    using HTTPSession::read;

    // The next byte (0-255), or -1 once the connection has ended: Poco's own get() gives a 0xFF
    // byte as -1 too.
    int NextByte() {
        if (buffered() == 0) refill();
        char c;
        return buffered() > 0 && read(&c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
    }

    void LoseFraming() { framingLost_ = true; }
    bool FramingLost() const { return framingLost_; }

private:
    bool framingLost_ = false;
};

// How a body came in; `why` says what cut it or what is wrong with its framing.
struct BodyEnd {
    enum Kind { Whole, Cut, Malformed } kind = Whole;
    std::string why;
};

// Reads the chunks into `body` and the trailer past; reads no byte beyond the body's end, and
// none past the first one that shows the framing wrong.
BodyEnd ReadChunkedBody(BodySession& in, std::string* body);

}  // namespace zid_local
