#pragma once

// Reading an answer's head off a connection of the sender, internal to the library.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include <Poco/Net/HTTPResponse.h>

#include "util/ResponseBody.h"

namespace zuzezi_zid {

class HttpConnection;

// The most an answer's head may take: its bytes, and kAnswerFieldCost more for each field it
// keeps, what keeping one costs in memory and in the lookups of a head's fields.
constexpr size_t kMaxAnswerHead = 256 * 1024;
constexpr size_t kAnswerFieldCost = 64;

// Reads the next head of an answer into response, and not one byte after it. Every wait for
// bytes ends by the deadline, with Poco::TimeoutException, however the server spaces them.
// Returns false when the connection ended before the head's first byte; throws
// Poco::Net::MessageException for a head malformed, cut short by the connection's end, or
// larger than kMaxAnswerHead (then no more of it is read).
bool ReadAnswerHead(HttpConnection& conn, Poco::Net::HTTPResponse& response,
                    std::chrono::steady_clock::time_point deadline);

// How the head frames the body that follows it. Throws Poco::Net::MessageException when the
// framing cannot be trusted. *keeps is false when the connection is to carry nothing after this
// answer: the head says it ends, or frames the body in a way too rare to trust with another.
// *idle_limit is how long the server keeps the connection idle by its Keep-Alive field
// ("timeout=N"), less a margin for the time its timer ran before the answer was read; max
// when it does not say.
ResponseBodyBuf::Framing FramingOfHead(const Poco::Net::HTTPResponse& response, bool has_body,
                                       uint64_t* length, bool* keeps,
                                       std::chrono::milliseconds* idle_limit);

}  // namespace zuzezi_zid
