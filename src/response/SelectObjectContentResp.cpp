/*
 * Decodes a select query's answer, a run of framed binary messages, into kept events, a final
 * stream state and any refusal code and message, then prints or stores the records.
 * ParseFromXmlString walks the body message by message. ReadFrame checks each message's lengths
 * and CRCs and splits it into string headers and a payload, and the loop acts on the message and
 * event types, stopping at End, at an error message or at the first bad message. Stop records the
 * state and the reason that WhyNotWhole later reports. PrintResult and WriteResultToLocalFile emit
 * the Records payloads only when the state is Complete, and WriteLocalFile is the shared open,
 * write and check path, also used for any response body.
 */
#include "response/SelectObjectContentResp.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include <Poco/Checksum.h>

#include "response/XmlBodyReader.h"
#include "util/LogUtil.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

namespace {

// Prelude (total length, header length, prelude CRC) and the trailing message CRC.
constexpr size_t kPreludeBytes = 12;
constexpr size_t kCrcBytes = 4;
constexpr uint32_t kMinHeaderBytes = 40;
// With these values the smallest acceptable message is 12 + 40 + 4 = 56 bytes, and anything
// shorter is rejected before a CRC is computed over it.
constexpr uint32_t kMinTotalBytes = kPreludeBytes + kMinHeaderBytes + kCrcBytes;
// The only header value type ReadFrame accepts; such a value is read as a two-byte big-endian
// length followed by that many bytes.
constexpr unsigned kStringValueType = 7;

// Narrowing len to unsigned int holds here, because every length passed in comes from a 32-bit
// field.
uint32_t Crc32(const unsigned char* data, size_t len) {
    Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
    crc.update(reinterpret_cast<const char*>(data), static_cast<unsigned int>(len));
    return crc.checksum();
}

// total is the message's full byte length, which the caller adds to its offset to reach the next
// message.
struct Frame {
    uint32_t total = 0;
    std::map<std::string, std::string> headers;  // first value of a repeated name wins
    std::string payload;
};

// Checks one message that starts at msg, with `remaining` bytes of body from there, and
// takes it apart. Every length is checked against what it may span before a byte under it
// is read. On false *why holds the reason.
bool ReadFrame(const unsigned char* msg, size_t remaining, Frame* frame, std::string* why) {
    // Twelve bytes are needed before either length or the prelude CRC can be read at all.
    if (remaining < kPreludeBytes) {
        *why = LogUtil::Format("Incomplete message prelude, remaining bytes:%zu", remaining);
        return false;
    }
    // The prelude CRC covers only the first 8 bytes, the two lengths; it is compared only after
    // both lengths are vetted.
    const uint32_t prelude_crc = Crc32(msg, 8);
    const uint32_t total = StringUtil::BigEndianToUint32(msg);
    // Checked before any CRC over total bytes, so a total below 4 cannot make total - kCrcBytes
    // wrap around.
    if (total < kMinTotalBytes) {
        *why = LogUtil::Format("Invalid total_byte_length:%u", total);
        return false;
    }
    ZID_LOG_DBG("total_byte_length:%u", total);
    // Checked before the message CRC so that the CRC never reads past the body; e.g. total 100
    // with 80 bytes left means a cut-off message.
    if (total > remaining) {
        *why = LogUtil::Format("Incomplete message, total_byte_length:%u, remaining bytes:%zu",
                               total, remaining);
        return false;
    }
    // The message CRC spans everything before the trailing 4 bytes, the prelude included, and is
    // stored big-endian in those 4 bytes.
    const uint32_t message_crc = Crc32(msg, total - kCrcBytes);
    const uint32_t stored_message_crc = StringUtil::BigEndianToUint32(msg + total - kCrcBytes);
    if (message_crc != stored_message_crc) {
        *why = LogUtil::Format("Message data crc check faield, crc=%u, expected=%u", message_crc,
                               stored_message_crc);
        return false;
    }
    // For total 100, header_len may range from 40 to 100 - 12 - 4 = 84, and the payload then takes
    // the other 84 - header_len bytes.
    const uint32_t header_len = StringUtil::BigEndianToUint32(msg + 4);
    ZID_LOG_DBG("header_byte_length:%u", header_len);
    // The header block must leave room for the prelude and the message CRC.
    if (header_len < kMinHeaderBytes || header_len > total - kPreludeBytes - kCrcBytes) {
        *why = LogUtil::Format("Invalid header_byte_length:%u", header_len);
        return false;
    }
    // A message whose whole CRC matched is still rejected when its prelude CRC does not.
    const uint32_t stored_prelude_crc = StringUtil::BigEndianToUint32(msg + 8);
    if (prelude_crc != stored_prelude_crc) {
        *why = LogUtil::Format("Prelude crc check faield, crc=%u, expected=%u", prelude_crc,
                               stored_prelude_crc);
        return false;
    }

    // block starts right after the prelude; at is the offset of the next entry inside it.
    const unsigned char* block = msg + kPreludeBytes;
    size_t at = 0;
    // Each entry is a one-byte name length, the name, a one-byte value type, a two-byte big-endian
    // value length and the value.
    while (at < header_len) {
        // at < header_len here, so header_len - at - 1 in the check below cannot wrap; e.g. at 0,
        // header_len 40 and name_len 13 need 16 of the 39 bytes left.
        const size_t name_len = block[at];
        ZID_LOG_DBG("header_name_len:%u", static_cast<unsigned>(name_len));
        // Name, value type and the two bytes of the value length.
        if (header_len - at - 1 < name_len + 3) {
            *why = LogUtil::Format("Header entry runs past the header block at offset %zu", at);
            return false;
        }
        std::string name(reinterpret_cast<const char*>(block + at + 1), name_len);
        ZID_LOG_DBG("header_name:%s", name.c_str());
        at += 1 + name_len;
        const unsigned value_type = block[at];
        ZID_LOG_DBG("header_value_type:%u", value_type);
        if (value_type != kStringValueType) {
            *why = LogUtil::Format("Invalid header value type:%u, expect 7", value_type);
            return false;
        }
        // Both length bytes lie inside the block thanks to the name_len + 3 check above.
        const size_t value_len = StringUtil::BigEndianToUint16(block + at + 1);
        ZID_LOG_DBG("header_value_len:%u", static_cast<unsigned>(value_len));
        at += 3;
        // at is at most header_len after the += 3, so this subtraction cannot wrap; a value ending
        // exactly at header_len is accepted and ends the loop.
        if (header_len - at < value_len) {
            *why = LogUtil::Format("Header entry runs past the header block at offset %zu", at);
            return false;
        }
        std::string value(reinterpret_cast<const char*>(block + at), value_len);
        ZID_LOG_DBG("header_value:%s", value.c_str());
        at += value_len;
        frame->headers.emplace(std::move(name), std::move(value));
    }
    frame->total = total;
    // The payload is total minus the header block, the prelude and the CRC; header_len's upper
    // bound keeps this from wrapping, and the payload may be empty.
    frame->payload.assign(reinterpret_cast<const char*>(block + header_len),
                          total - header_len - kPreludeBytes - kCrcBytes);
    return true;
}

// A refusal in a 2xx answer comes as an "Error" document where the stream should begin.
bool ReadErrorDocument(const std::string& body, std::string* code, std::string* message) {
    // Only a body that parses as XML with an Error root counts as a refusal; any other body gives
    // false.
    const XmlBodyReader xml(body);
    const XmlBodyReader::Node* root = xml.Root("Error");
    if (!root) {
        return false;
    }
    // Code and Message are each optional; a missing one leaves its output string as it was, which
    // the caller has just cleared.
    for (const auto& field : {std::make_pair("Code", code), std::make_pair("Message", message)}) {
        const XmlBodyReader::Node* node = XmlBodyReader::Child(root, field.first);
        if (node) *field.second = XmlBodyReader::Text(node);
    }
    return true;
}

// A missing header yields an empty string, so the event comparisons that follow simply do not
// match it.
std::string HeaderValue(const std::map<std::string, std::string>& headers, const char* name) {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// Opens path truncated, lets write fill it, and checks the stream after writing and after
// closing: a full disk shows only at the last flush.
int WriteLocalFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
    std::ofstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        ZID_LOG_ERR("Failed to open file:%s, error info:%s", path.c_str(), std::strerror(errno));
        return -1;
    }
    write(out);
    // The state is sampled before close, so a failed write is not hidden, and close sets failbit
    // when its final flush fails.
    const bool written = static_cast<bool>(out);
    out.close();
    if (!written || out.fail()) {
        ZID_LOG_ERR("Failed to write file:%s, error info:%s", path.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

}  // namespace

// Logs why under the ParseFromXmlString name and stores the state and reason for WhyNotWhole and
// GetStreamFailure; it returns false so callers can return its result directly.
bool SelectObjectContentResp::Stop(StreamState state, const std::string& why) {
    ZID_LOG_NAMED(1, "ParseFromXmlString", "%s", why.c_str());
    m_state = state;
    m_failure = why;
    return false;
}

bool SelectObjectContentResp::ParseFromXmlString(const std::string& body) {
    // A reused response must not carry an earlier answer's records or error into this one.
    m_messages.clear();
    m_error_msg.clear();
    m_error_code.clear();
    m_state = StreamState::NotDecoded;
    m_failure.clear();
    // Read as unsigned bytes, so a name length or value type byte is taken as 0 to 255.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(body.data());
    const size_t size = body.size();
    ZID_LOG_DBG("body_length:%u", static_cast<unsigned>(size));
    // Whichever way the service refuses, the printout and the call tell its code and message.
    auto refused = [this] {
        return Stop(StreamState::ErrorEvent,
                    "Get error-message:" + m_error_msg + ", error-code:" + m_error_code);
    };
    // pos is the offset of the next message; it advances by totals ReadFrame has checked against
    // what remains, so it never passes size.
    size_t pos = 0;
    for (;;) {
        // A body that ends on a message boundary without End is sound but partial: true is
        // returned, and the NoEnd state with its text tells it apart from Complete.
        if (pos == size) {
            ZID_LOG_DBG("Succefully parse body");
            m_state = StreamState::NoEnd;
            m_failure = "The select answer ended without its End event";
            return true;
        }
        Frame frame;
        std::string why;
        if (!ReadFrame(data + pos, size - pos, &frame, &why)) {
            // Only a failure at the very first message can mean an XML Error document was sent in
            // place of the stream; any later failure is Malformed.
            if (pos == 0 && ReadErrorDocument(body, &m_error_code, &m_error_msg)) {
                return refused();
            }
            return Stop(StreamState::Malformed, why);
        }
        auto type = frame.headers.find(":message-type");
        if (type == frame.headers.end()) {
            return Stop(StreamState::Malformed, "No message type in header");
        }
        if (type->second == "event") {
            const std::string event = HeaderValue(frame.headers, ":event-type");
            const std::string content_type = HeaderValue(frame.headers, ":content-type");
            // End stops decoding at once; any bytes after it are never read.
            if (event == "End") {
                ZID_LOG_DBG("Get event End, finish parse body");
                m_state = StreamState::Complete;
                return true;
            }
            if (event == "Records" || event == "Progress" || event == "Stats") {
                ZID_LOG_DBG("Get event:%s, content_type:%s, payload:%s", event.c_str(),
                            content_type.c_str(), LogUtil::QuoteBody(frame.payload).c_str());
                m_messages.push_back(SelectMessage{event, content_type, std::move(frame.payload)});
            } else if (event == "Cont") {
                ZID_LOG_DBG("Get event Continue");
            } else {
                return Stop(StreamState::Malformed, "Invalid event:" + event);
            }
        } else if (type->second == "error") {
            // Either header may be absent, and refused() then shows that part as empty in its
            // text.
            auto message = frame.headers.find(":error-message");
            if (message != frame.headers.end()) m_error_msg = message->second;
            auto code = frame.headers.find(":error-code");
            if (code != frame.headers.end()) m_error_code = code->second;
            return refused();
        } else {
            return Stop(StreamState::Malformed, "Unknown message type:" + type->second);
        }
        pos += frame.total;
    }
}

// For ErrorEvent with a code or message, the service's message is returned, which is empty when
// only a code came; otherwise the text stored by Stop or by the parse loop is returned.
std::string SelectObjectContentResp::WhyNotWhole() const {
    switch (m_state) {
        case StreamState::Complete:
            return std::string();
        case StreamState::NotDecoded:
            return "The select answer has not been decoded";
        case StreamState::ErrorEvent:
            if (!m_error_msg.empty() || !m_error_code.empty()) return m_error_msg;
            break;
        default:
            break;
    }
    return m_failure;
}

void SelectObjectContentResp::PrintResult() const {
    // Records before a break in the stream are not the result: only why is printed.
    if (m_state != StreamState::Complete) {
        std::cout << "Error code:" << m_error_code << ", error message:" << WhyNotWhole()
                  << std::endl;
        return;
    }
    // Payloads go out raw with their sizes, so zero bytes pass through; Progress and Stats events
    // are not printed.
    for (const auto& message : m_messages) {
        if (message.m_event_type == "Records") {
            std::cout.write(message.m_payload.data(),
                            static_cast<std::streamsize>(message.m_payload.size()));
        }
    }
    std::cout.flush();
}

int SelectObjectContentResp::WriteResultToLocalFile(const std::string& path) const {
    // Refused before the file is opened, so an existing file is never truncated for it.
    if (m_state != StreamState::Complete) {
        ZID_LOG_ERR("Select result not written to %s: %s", path.c_str(), WhyNotWhole().c_str());
        return -1;
    }
    // Only Records payloads go to the file, in stream order.
    return WriteLocalFile(path, [this](std::ostream& out) {
        for (const auto& message : m_messages) {
            if (message.m_event_type == "Records") {
                out.write(message.m_payload.data(),
                          static_cast<std::streamsize>(message.m_payload.size()));
            }
        }
    });
}

// The body is written as received, not decoded, so for a select answer the file holds the framed
// binary stream.
int WriteResultToFile(const BaseResp& resp, const std::string& path) {
    const std::string& body = resp.GetBody();
    return WriteLocalFile(path, [&body](std::ostream& out) {
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    });
}

}  // namespace zuzezi_zid
