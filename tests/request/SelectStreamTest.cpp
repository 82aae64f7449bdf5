/*
 * Tests the decoder in SelectObjectContentResp. It takes a body of length-prefixed binary
 * messages, each made of a prelude, a block of typed headers, a payload and a trailing CRC, and
 * turns it into kept messages, an error code and message, and a stream state. Bodies are built
 * with the support encoder (EsEvent, EsError, EsMessage, EsHeaderBlock), so a case can set
 * lengths, CRCs and header bytes one at a time. ParseFromXmlString runs first, and GetStreamState,
 * GetMessages, the error getters and GetStreamFailure then read what it left. PrintResult and
 * WriteResultToLocalFile give out Records payloads only for a stream that reached its End event,
 * and log lines are checked through LogCapture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <Poco/TemporaryFile.h>

#include "response/SelectObjectContentResp.h"
#include "support/EventStreamEncoder.h"
#include "support/LogCapture.h"

using namespace zuzezi_zid;
using namespace zid_test;
using State = SelectObjectContentResp::StreamState;

namespace {

// Turns each pair of hex digits into one byte. The i + 1 bound drops a trailing odd digit, and a
// pair that is not hex makes std::stoi throw.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Hex form of a whole End message, kept apart from the encoder so the first test checks EsEvent
// against bytes the encoder did not produce.
const char* const kEndHex =
    "0000003800000028c1c684d40d3a6d6573736167652d747970650700056576656e740b3a6576656e742d74797065"
    "070003456e64cf97d392";

// ":message-type" = "event" plus filler headers up to exactly `header_len` bytes, so that a
// frame can sit on any header length; the event type header comes last when given.
std::string EventBlockOfLength(size_t header_len, const char* event) {
    // An entry costs 1 byte of name length, the name, 1 type byte, 2 bytes of value length and the
    // value. So ":message-type"="event" is 1+13+1+2+5 = 22 bytes and ":event-type"="End" is
    // 1+11+1+2+3 = 18 bytes.
    std::string tail = event ? EsHeaderBlock({{":event-type", event}}) : "";
    std::string block = EsHeaderBlock({{":message-type", "event"}});
    const size_t fixed = block.size() + tail.size();
    // Filler entries of at most 255 + 5 bytes each, the last one exactly what remains.
    size_t left = header_len - fixed;
    while (left > 0) {
        // Worked example: header_len 39 with no event leaves 39 - 22 = 17 bytes, so one filler "f"
        // entry with a 12-byte value fills it exactly (12 + 5 = 17).
        const size_t value = std::min<size_t>(left - 5, 250);
        block += EsHeaderBlock({{"f", std::string(value, 'x')}});
        left -= value + 5;
    }
    return block + tail;
}

// Reads the file as bytes, so embedded NULs survive. A file that cannot be opened reads as an
// empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One decoding in brief: the parse result, the stream state and the event type of each kept
// message, in order.
struct Decoded {
    bool ok;
    State state;
    std::vector<std::string> events;
};

// Parses into resp_in when one is given, so a test can reuse an object that holds an earlier
// decoding. Otherwise it parses into a local response.
Decoded Decode(const std::string& body, SelectObjectContentResp* resp_in = nullptr) {
    SelectObjectContentResp local;
    SelectObjectContentResp* resp = resp_in ? resp_in : &local;
    Decoded d;
    d.ok = resp->ParseFromXmlString(body);
    d.state = resp->GetStreamState();
    for (const auto& m : resp->GetMessages()) d.events.push_back(m.m_event_type);
    return d;
}

}  // namespace

// Pins the encoder to fixed bytes, so the later tests, which build every frame with EsEvent, rest
// on a known message.
TEST(SelectStreamEncoderTest, EncoderWritesTheKnownEndMessage) {
    EXPECT_EQ(EsEvent("End"), FromHex(kEndHex));
}

TEST(SelectStreamTest, KnownEndMessageEndsTheStream) {
    LogCapture log;
    // End finishes decoding and is not itself kept as a message, so the event list stays empty.
    Decoded d = Decode(FromHex(kEndHex));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.state, State::Complete);
    EXPECT_TRUE(d.events.empty());
    EXPECT_TRUE(log.Contains("Get event End, finish parse body"));
}

TEST(SelectStreamTest, EmptyBodyHasNoMessagesAndNoEnd) {
    SelectObjectContentResp resp;
    EXPECT_TRUE(resp.ParseFromXmlString(""));
    EXPECT_TRUE(resp.GetMessages().empty());
    // Parsing nothing returns true, but the state still records that End never came and
    // GetStreamFailure carries a reason.
    EXPECT_EQ(resp.GetStreamState(), State::NoEnd);
    EXPECT_FALSE(resp.GetStreamFailure().empty());
}

TEST(SelectStreamTest, EventSequenceKeepsRecordsProgressStatsAndStopsAtEnd) {
    // Seven bytes with a NUL inside, built with an explicit length so the NUL is not taken as the
    // end. This shows payloads are kept byte for byte.
    const std::string payload("a,b\n\0c\n", 7);
    // Cont frames are read past and not kept, and nothing after End is parsed, so the trailing
    // text cannot make the parse fail.
    const std::string body = EsEvent("Records", payload, "application/octet-stream") +
                             EsEvent("Progress", "<Progress/>", "text/xml") +
                             EsEvent("Stats", "<Stats/>", "text/xml") + EsEvent("Cont") +
                             EsEvent("End") + "bytes after End are never looked at";
    SelectObjectContentResp resp;
    ASSERT_TRUE(resp.ParseFromXmlString(body));
    EXPECT_EQ(resp.GetStreamState(), State::Complete);
    EXPECT_TRUE(resp.GetStreamFailure().empty());
    const auto& m = resp.GetMessages();
    // Three kept messages (Records, Progress, Stats): Cont and End are never among them.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].m_event_type, "Records");
    EXPECT_EQ(m[0].m_content_type, "application/octet-stream");
    EXPECT_EQ(m[0].m_payload, payload);
    EXPECT_EQ(m[1].m_event_type, "Progress");
    EXPECT_EQ(m[1].m_payload, "<Progress/>");
    EXPECT_EQ(m[2].m_event_type, "Stats");
    EXPECT_EQ(m[2].m_content_type, "text/xml");
}

TEST(SelectStreamTest, StreamWithoutEndDecodesButIsIncomplete) {
    // Frames that each decode whole but never reach End give a true parse with the NoEnd state,
    // and the Records message is still kept.
    Decoded d = Decode(EsEvent("Records", "1\n") + EsEvent("Cont"));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.state, State::NoEnd);
    EXPECT_EQ(d.events, std::vector<std::string>{"Records"});
}

// A response decoded once and reused for the next answer keeps nothing of the first.
TEST(SelectStreamTest, ReusedResponseStartsEachDecodingEmpty) {
    LogCapture quiet;
    struct Case {
        const char* name;
        std::string earlier;
    };
    // Each earlier body leaves a different kind of state behind: kept messages, an error code with
    // its message, a malformed stream, or a completed one.
    const Case cases[] = {
        {"error event", EsEvent("Records", "old") + EsError("InvalidQuery", "Syntax error")},
        {"error without a message", EsError("Code7", nullptr)},
        {"malformed frame", EsEvent("Stats", "S") + EsEvent("Records", "old").substr(0, 20)},
        {"complete stream", EsEvent("Records", "old") + EsEvent("Progress", "P") + EsEvent("End")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectObjectContentResp resp;
        resp.ParseFromXmlString(c.earlier);
        // Guards that the earlier decoding really left something to clear, either kept messages or
        // an error code.
        ASSERT_FALSE(resp.GetMessages().empty() && resp.GetErrorCode().empty());

        // The second decoding must report only its own Records message, with empty error fields
        // and no failure text.
        Decoded d = Decode(EsEvent("Records", "new") + EsEvent("End"), &resp);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.state, State::Complete);
        EXPECT_EQ(d.events, std::vector<std::string>{"Records"});
        EXPECT_EQ(resp.GetMessages()[0].m_payload, "new");
        EXPECT_EQ(resp.GetErrorCode(), "");
        EXPECT_EQ(resp.GetErrorMsg(), "");
        EXPECT_TRUE(resp.GetStreamFailure().empty());

        // Writing and printing read the same kept state, so both must show only the new payload.
        Poco::TemporaryFile file;
        EXPECT_EQ(resp.WriteResultToLocalFile(file.path()), 0);
        EXPECT_EQ(ReadAll(file.path()), "new");
        testing::internal::CaptureStdout();
        resp.PrintResult();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "new");
    }
}

TEST(SelectStreamTest, RepeatedHeaderKeepsItsFirstValue) {
    // Two event types and two content types in one block. The first of each wins, so this frame is
    // a Records message with content type "first", and End comes from the next frame.
    const std::string block = EsHeaderBlock({{":message-type", "event"},
                                             {":event-type", "Records"},
                                             {":event-type", "End"},
                                             {":content-type", "first"},
                                             {":content-type", "second"}});
    SelectObjectContentResp resp;
    resp.ParseFromXmlString(EsMessage(block, "r") + EsEvent("End"));
    ASSERT_EQ(resp.GetMessages().size(), 1u);
    EXPECT_EQ(resp.GetMessages()[0].m_content_type, "first");
    EXPECT_EQ(resp.GetStreamState(), State::Complete);
}

TEST(SelectStreamTest, ErrorEventStopsWithTheServiceCodeAndMessage) {
    LogCapture log;
    SelectObjectContentResp resp;
    // The Records before the error is kept, and the End after the error is never reached.
    Decoded d = Decode(EsEvent("Records", "kept") +
                           EsError("InvalidQuery", "Syntax error near FROM") + EsEvent("End"),
                       &resp);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.state, State::ErrorEvent);
    EXPECT_EQ(d.events, std::vector<std::string>{"Records"});
    EXPECT_EQ(resp.GetErrorCode(), "InvalidQuery");
    EXPECT_EQ(resp.GetErrorMsg(), "Syntax error near FROM");
    EXPECT_TRUE(log.Contains("Get error-message:Syntax error near FROM, error-code:InvalidQuery"));

    // An error without a code leaves the code empty, also after an earlier error's code.
    EXPECT_FALSE(resp.ParseFromXmlString(EsError(nullptr, "second")));
    EXPECT_EQ(resp.GetErrorCode(), "");
    EXPECT_EQ(resp.GetErrorMsg(), "second");
    EXPECT_TRUE(resp.GetMessages().empty());

    // A fresh response shows the same empty code with no earlier error behind it.
    SelectObjectContentResp fresh;
    EXPECT_FALSE(fresh.ParseFromXmlString(EsError(nullptr, "only a message")));
    EXPECT_EQ(fresh.GetErrorCode(), "");
}

// Frames that break one rule each, with the log line the decoder must name.
TEST(SelectStreamTest, MalformedFramesFailWithTheirReason) {
    // Built from a 22-byte and an 18-byte entry, this block is 40 bytes. With no payload the
    // message is 40 + 16 = 56 bytes, the 16 being the prelude and the message CRC.
    const std::string end_block = EsHeaderBlock({{":message-type", "event"}, {":event-type", "End"}});
    const std::string records = EsEvent("Records", "abc");
    const uint32_t records_len = static_cast<uint32_t>(records.size());
    std::string type6_block = end_block;
    // Byte 0 is the name length and bytes 1 to 13 hold ":message-type", so index 14 is its value
    // type, changed here from 7 to 6.
    type6_block[1 + 13] = 6;  // value type of ":message-type"

    struct Case {
        const char* name;
        std::string body;
        std::string log;
    };
    // The braces given to EsMessage set, in order, a total length, a header length, a spoiled
    // prelude CRC and a spoiled message CRC; nullopt keeps the computed length. Worked lengths: 39
    // header bytes and no payload total 55; with a one-byte payload the total is 56, so only the
    // header length 39 can be refused; 57 exceeds the 56 total; 41 leaves under 4 bytes for the
    // CRC.
    const std::vector<Case> cases = {
        {"total 55", EsMessage(EventBlockOfLength(39, nullptr), ""), "Invalid total_byte_length:55"},
        {"header length 39",
         EsMessage(EventBlockOfLength(39, nullptr), "z", {std::nullopt, 39u, false, false}),
         "Invalid header_byte_length:39"},
        {"header length above total",
         EsMessage(end_block, "", {std::nullopt, 57u, false, false}), "Invalid header_byte_length:57"},
        {"header block leaves no room for the CRC",
         EsMessage(end_block, "", {std::nullopt, 41u, false, false}), "Invalid header_byte_length:41"},
        {"prelude CRC wrong", EsMessage(end_block, "", {std::nullopt, std::nullopt, true, false}),
         "Prelude crc check faield"},
        {"message CRC wrong", EsMessage(end_block, "", {std::nullopt, std::nullopt, false, true}),
         "Message data crc check faield"},
        {"both CRCs wrong: the message CRC is named",
         EsMessage(end_block, "", {std::nullopt, std::nullopt, true, true}),
         "Message data crc check faield"},
        {"total length one long", EsMessage(EsHeaderBlock({{":message-type", "event"}, {":event-type", "Records"}}), "abc", {records_len + 1, std::nullopt, false, false}),
         "Incomplete message"},
        {"total length one long, more data behind",
         EsMessage(EsHeaderBlock({{":message-type", "event"}, {":event-type", "Records"}}), "abc",
                   {records_len + 1, std::nullopt, false, false}) + EsEvent("End"),
         "Message data crc check faield"},
        {"total length one short",
         EsMessage(EsHeaderBlock({{":message-type", "event"}, {":event-type", "Records"}}), "abc",
                   {records_len - 1, std::nullopt, false, false}) + EsEvent("End"),
         "Message data crc check faield"},
        {"header value type 6", EsMessage(type6_block, ""), "Invalid header value type:6, expect 7"},
        {"name runs past the block",
         EsMessage(end_block + EsHeaderBlock({{std::string(20, 'n'), ""}}), "",
                   {std::nullopt, static_cast<uint32_t>(end_block.size() + 10), false, false}),
         "Header entry runs past the header block"},
        {"value runs past the block",
         EsMessage(end_block + EsHeaderBlock({{"v", std::string(20, 'v')}}), "",
                   {std::nullopt, static_cast<uint32_t>(end_block.size() + 10), false, false}),
         "Header entry runs past the header block"},
        {"event without event type", EsMessage(EventBlockOfLength(40, nullptr), ""), "Invalid event:"},
        {"unknown event", EsEvent("Finish"), "Invalid event:Finish"},
        {"no message type",
         EsMessage(EsHeaderBlock({{":event-type", "End"}, {"pad", std::string(20, 'p')}}), ""),
         "No message type in header"},
        {"unknown message type",
         EsMessage(EsHeaderBlock({{":message-type", "exception"}, {":event-type", "End"}}), ""),
         "Unknown message type:exception"},
        {"prelude cut short", std::string("\0\0\0\x38\0\0\0", 7), "Incomplete message prelude"},
    };
    // A total one byte too long fails as incomplete when nothing follows. When End follows, the
    // borrowed byte is read as message data and the CRC check fails instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        SelectObjectContentResp resp;
        EXPECT_FALSE(resp.ParseFromXmlString(c.body));
        EXPECT_EQ(resp.GetStreamState(), State::Malformed);
        EXPECT_TRUE(log.Contains(c.log)) << "expected a line with: " << c.log;
        EXPECT_NE(resp.GetStreamFailure().find(c.log), std::string::npos) << resp.GetStreamFailure();
    }
}

TEST(SelectStreamTest, HeaderLengthBoundsAreAccepted) {
    // 40 bytes of headers: the smallest message there is.
    EXPECT_EQ(Decode(EsMessage(EventBlockOfLength(40, "End"), "")).state, State::Complete);
    // A header block that takes all but the prelude and the CRC: an empty payload.
    const std::string block = EsHeaderBlock({{":message-type", "event"}, {":event-type", "Records"}});
    // A 44-byte block (22 + 22 for the Records type) with no payload makes the header length
    // exactly the total minus 16. The message is still kept, with an empty payload.
    SelectObjectContentResp resp;
    EXPECT_TRUE(resp.ParseFromXmlString(EsMessage(block, "") + EsEvent("End")));
    ASSERT_EQ(resp.GetMessages().size(), 1u);
    EXPECT_EQ(resp.GetMessages()[0].m_payload, "");
}

TEST(SelectStreamTest, EveryTruncationFailsOrStopsAtAMessageBoundary) {
    const std::string first = EsEvent("Records", "1,2\n");
    const std::string stream = first + EsEvent("Stats", "<Stats/>") + EsEvent("End");
    // Cuts the stream at every byte. A cut at 0 or at either boundary before End leaves only whole
    // frames and gives NoEnd; any other cut lands inside a frame and is Malformed.
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        Decoded d = Decode(stream.substr(0, cut));
        if (cut == 0 || cut == first.size() ||
            cut == first.size() + EsEvent("Stats", "<Stats/>").size()) {
            EXPECT_TRUE(d.ok);
            EXPECT_EQ(d.state, State::NoEnd);
        } else {
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.state, State::Malformed);
        }
        // Only Records and Stats come before End, so no cut can keep more than two messages.
        EXPECT_LE(d.events.size(), 2u);
    }
}

TEST(SelectResultTest, PrintResultWritesRecordsOrTheErrorLine) {
    LogCapture quiet;
    SelectObjectContentResp records;
    records.ParseFromXmlString(EsEvent("Records", "a\n") + EsEvent("Stats", "S") +
                               EsEvent("Records", "b") + EsEvent("End"));
    testing::internal::CaptureStdout();
    // Only Records payloads are printed, in order and with nothing between them, so Stats is
    // skipped and the output is "a\nb".
    records.PrintResult();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb");

    SelectObjectContentResp error;
    error.ParseFromXmlString(EsEvent("Records", "hidden") + EsError("Code7", nullptr));
    testing::internal::CaptureStdout();
    // An error event replaces the result, so the earlier Records is not printed. A missing message
    // prints as empty after the code.
    error.PrintResult();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error code:Code7, error message:\n");
}

TEST(SelectResultTest, WriteResultToLocalFileWritesRecordsInOrder) {
    LogCapture quiet;
    Poco::TemporaryFile file;
    SelectObjectContentResp resp;
    // A payload of a single NUL checks that the file is written by byte count. The Progress
    // payload between the two Records is not written.
    resp.ParseFromXmlString(EsEvent("Records", "x") + EsEvent("Progress", "P") +
                            EsEvent("Records", std::string(1, '\0')) + EsEvent("End"));
    EXPECT_EQ(resp.WriteResultToLocalFile(file.path()), 0);
    EXPECT_EQ(ReadAll(file.path()), std::string("x\0", 2));
}

TEST(SelectResultTest, WritersFailOnErrorsAndUnwritableFiles) {
    LogCapture log;
    Poco::TemporaryFile file;
    {
        // Earlier content shows whether a refused write touched the file.
        std::ofstream(file.path()) << "before";
    }
    SelectObjectContentResp error;
    error.ParseFromXmlString(EsError("Code", "Message"));
    EXPECT_EQ(error.WriteResultToLocalFile(file.path()), -1);
    EXPECT_EQ(ReadAll(file.path()), "before");

    SelectObjectContentResp records;
    records.ParseFromXmlString(EsEvent("Records", std::string(64 * 1024, 'r')) + EsEvent("End"));
    // The free function WriteResultToFile, which takes any BaseResp, is checked against the same
    // unopenable path and full device.
    BaseResp plain;
    plain.SetBody(std::string(64 * 1024, 'b'));
    // The missing folder makes the open itself fail, which is logged under its own message.
    EXPECT_EQ(records.WriteResultToLocalFile("/nonexistent-folder/out"), -1);
    EXPECT_TRUE(log.Contains("Failed to open file:/nonexistent-folder/out"));
    EXPECT_EQ(WriteResultToFile(plain, "/nonexistent-folder/out"), -1);
    // A full device takes the open but not the data.
    log.Clear();
    EXPECT_EQ(records.WriteResultToLocalFile("/dev/full"), -1);
    EXPECT_TRUE(log.Contains("Failed to write file:/dev/full"));
    EXPECT_EQ(WriteResultToFile(plain, "/dev/full"), -1);
}

// Records that came before the stream broke off are no result: neither the file nor the
// printed output may pass them off as one, and a file that was there stays as it was.
TEST(SelectResultTest, IncompleteStreamsAreNeitherWrittenNorPrinted) {
    LogCapture quiet;
    const std::string records = EsEvent("Records", "partial\n");
    const std::string records_block =
        EsHeaderBlock({{":message-type", "event"}, {":event-type", "Records"}});
    struct Case {
        const char* name;
        std::string body;
        const char* why;
    };
    // Each case holds a Records message yet no usable result. The reason checked in the printed
    // line differs per case, from a missing End to a response never parsed.
    const Case cases[] = {
        {"no End", records + EsEvent("Stats", "S"), "ended without its End event"},
        {"message CRC fails",
         records + EsMessage(records_block, "more", {std::nullopt, std::nullopt, false, true}) +
             EsEvent("End"),
         "Message data crc check faield"},
        {"cut inside a message", records + EsEvent("End").substr(0, 30), "Incomplete message"},
        {"error event without code or message", records + EsError(nullptr, nullptr),
         "Get error-message:, error-code:"},
        {"never decoded", "", "not been decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectObjectContentResp resp;
        // The never-decoded case skips parsing, so its response keeps its initial state and has no
        // messages to assert.
        if (!c.body.empty()) {
            resp.ParseFromXmlString(c.body);
            ASSERT_FALSE(resp.GetMessages().empty());
        }
        Poco::TemporaryFile existing;
        {
            std::ofstream(existing.path()) << "before";
        }
        EXPECT_EQ(resp.WriteResultToLocalFile(existing.path()), -1);
        EXPECT_EQ(ReadAll(existing.path()), "before");
        Poco::TemporaryFile absent;
        // Poco::TemporaryFile only names a path and does not create the file, so a refused write
        // must leave nothing there.
        EXPECT_EQ(resp.WriteResultToLocalFile(absent.path()), -1);
        EXPECT_FALSE(absent.exists());

        testing::internal::CaptureStdout();
        resp.PrintResult();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("partial"), std::string::npos) << printed;
        // The printed text must begin with the error line, so no record bytes can come before it.
        EXPECT_EQ(printed.rfind("Error code:", 0), 0u) << printed;
        EXPECT_NE(printed.find(c.why), std::string::npos) << printed;
    }
}

TEST(SelectResultTest, WriteResultToFileStoresAnyBody) {
    Poco::TemporaryFile file;
    {
        std::ofstream(file.path()) << "a longer text that must be truncated away";
    }
    BaseResp resp;
    // Ten bytes given by length so the NUL stays in. Writing them over the longer earlier text
    // must also truncate it.
    resp.SetBody(std::string("body\0bytes", 10));
    EXPECT_EQ(WriteResultToFile(resp, file.path()), 0);
    EXPECT_EQ(ReadAll(file.path()), std::string("body\0bytes", 10));
}
