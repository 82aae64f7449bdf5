/*
 * Serves a select request only when the answer can be given without evaluating anything. The query
 * must be "select * from zidobject" and the input and output must be the same format with no
 * record-changing settings. Words, IsAlias and SelectsEverything check the expression; FormatOf
 * and PassesThrough check the two serializations. The whole object is then returned, minus a CSV
 * header line when the input declares one. It goes out as three framed event messages, Records,
 * Stats and End, built by EventMessage with big-endian lengths and zlib CRC-32 checksums.
 */
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "ServiceImpl.h"

namespace zid_local {

namespace {

// The select answer's framing, written here with zlib's CRC-32 and nothing of the client's.
void PutBe32(std::string* out, uint32_t v) {
    // Writes the high byte first: 0x01020304 becomes the bytes 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xff));
}

uint32_t Crc32Of(const std::string& bytes) {
    // Seeding with 0 gives the CRC-32 of these bytes alone.
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Builds one message in this layout: total length, headers length, a CRC of those 8 bytes, then
// headers, payload and a CRC of everything before it.
std::string EventMessage(const std::string& event, const std::string& contentType,
                         const std::string& payload) {
    std::string headers;
    auto header = [&headers](const std::string& name, const std::string& value) {
        // Each header is a one-byte name length, the name, a type byte 7, a two-byte big-endian
        // value length, then the value.
        headers.push_back(static_cast<char>(name.size()));
        headers += name;
        headers.push_back(7);
        headers.push_back(static_cast<char>((value.size() >> 8) & 0xff));
        headers.push_back(static_cast<char>(value.size() & 0xff));
        headers += value;
    };
    header(":message-type", "event");
    header(":event-type", event);
    // End passes an empty content type, so its message carries only the two type headers.
    if (!contentType.empty()) header(":content-type", contentType);
    std::string msg;
    // The 12 covers the two lengths plus the prelude CRC, and the 4 covers the trailing CRC.
    // Headers of 40 bytes with a 10-byte payload give a total of 66.
    PutBe32(&msg, static_cast<uint32_t>(12 + headers.size() + payload.size() + 4));
    PutBe32(&msg, static_cast<uint32_t>(headers.size()));
    // The prelude CRC has to be taken here, while msg holds only the two lengths.
    PutBe32(&msg, Crc32Of(msg));
    msg += headers;
    msg += payload;
    // This CRC covers the prelude, the prelude CRC, the headers and the payload.
    PutBe32(&msg, Crc32Of(msg));
    return msg;
}

const char* const kUnevaluated =
    "The loopback service does not evaluate this query: it answers only \"select * from zidobject\" "
    "(with or without an alias, keywords in any case), with no other clause, over uncompressed CSV "
    "answered as CSV or JSON answered as JSON, and returns every record of the object.";

// The words of an expression, lower-cased; "*" and ";" stand alone even when unspaced.
std::vector<std::string> Words(const std::string& sql) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(word);
        word.clear();
    };
    // Example: "SELECT*FROM zidobject;" gives select, *, from, zidobject, ;.
    for (char ch : sql) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (std::isspace(u)) {
            flush();
        } else if (ch == '*' || ch == ';') {
            flush();
            words.emplace_back(1, ch);
        } else {
            word.push_back(static_cast<char>(std::tolower(u)));
        }
    }
    flush();
    return words;
}

bool IsAlias(const std::string& w) {
    static const std::set<std::string> reserved = {"as",    "where",  "limit", "group",
                                                   "order", "having", "from",  "select"};
    // Reserved words are refused, so "select * from zidobject where" is not taken as an alias.
    // Words starting with a digit are refused too.
    if (w.empty() || reserved.count(w) || std::isdigit(static_cast<unsigned char>(w[0]))) return false;
    return std::all_of(w.begin(), w.end(),
                       [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
}

// "select * from zidobject", optionally aliased ("s" or "as s") and ended by ";".
bool SelectsEverything(const std::string& sql) {
    std::vector<std::string> w = Words(sql);
    // Only one trailing ";" is dropped; a second one makes the word count wrong.
    if (!w.empty() && w.back() == ";") w.pop_back();
    // The only shapes accepted are 4 words, 5 words with an alias, or 6 words with "as" and an
    // alias. For example, "select * from zidobject s where x" has 7 words and is refused.
    if (w.size() < 4 || w[0] != "select" || w[1] != "*" || w[2] != "from" || w[3] != "zidobject") return false;
    if (w.size() == 4) return true;
    if (w.size() == 5) return IsAlias(w[4]);
    return w.size() == 6 && w[4] == "as" && IsAlias(w[5]);
}

// The one format element of a serialization, its name in `format`; false when it has a child
// other than the format and, for input, "CompressionType" NONE.
bool FormatOf(rapidxml::xml_node<>* serialization, bool input, rapidxml::xml_node<>** format) {
    *format = nullptr;
    // CompressionType is allowed only on input and only as NONE. The first CSV or JSON child is
    // the format; a second format or any other child fails the check.
    for (rapidxml::xml_node<>* n = serialization->first_node(); n; n = n->next_sibling()) {
        const std::string name(n->name(), n->name_size());
        if (input && name == "CompressionType") {
            if (Trim(Text(n)) != "NONE") return false;
        } else if (!*format && (name == "CSV" || name == "JSON")) {
            *format = n;
        } else {
            return false;
        }
    }
    return *format != nullptr;
}

// Whether every record passes through unchanged: the same format in and out, and no setting
// that would change a record. A CSV header line, when the input says it has one, is no record.
bool PassesThrough(rapidxml::xml_node<>* input, rapidxml::xml_node<>* output, bool* skipHeader) {
    rapidxml::xml_node<>* in = nullptr;
    rapidxml::xml_node<>* out = nullptr;
    // The output format must have no settings at all.
    if (!FormatOf(input, true, &in) || !FormatOf(output, false, &out) || out->first_node()) return false;
    if (std::string(in->name(), in->name_size()) != std::string(out->name(), out->name_size())) return false;
    const bool csv = std::string(in->name(), in->name_size()) == "CSV";
    // CSV input may carry only FileHeaderInfo, and JSON input only Type. Any other setting could
    // change the records.
    const char* const setting = csv ? "FileHeaderInfo" : "Type";
    for (rapidxml::xml_node<>* n = in->first_node(); n; n = n->next_sibling()) {
        if (std::string(n->name(), n->name_size()) != setting) return false;
    }
    const std::string value = Lower(Trim(ChildText(in, setting)));
    if (csv) {
        if (value != "" && value != "none" && value != "use" && value != "ignore") return false;
        *skipHeader = value == "use" || value == "ignore";
        return true;
    }
    return value == "" || value == "document" || value == "lines";
}

}  // namespace

// POST /key?select: a query the service evaluates is answered as one Records message, then
// Stats and End; any other is refused with 501 rather than answered as if it had been run.
std::optional<Answer> LocalService::Impl::SelectRoutes(Call& c) {
    // Returning nullopt for anything else leaves the call to other routes.
    if (c.method != "POST" || !c.Has("select") || c.key.empty()) return std::nullopt;
    Answer err;
    if (!CheckContentMd5(c, &err)) return err;
    XmlDoc doc(c.body);
    rapidxml::xml_node<>* root = doc.Root("SelectRequest");
    if (!root || Trim(ChildText(root, "Expression")).empty() || ChildText(root, "ExpressionType") != "SQL" ||
        !root->first_node("InputSerialization") || !root->first_node("OutputSerialization"))
        return Error(c, 400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema.");
    bool skipHeader = false;
    // An evaluable query is checked before the object is looked up. A query that cannot be run on
    // a missing key therefore gets 501, not 404.
    if (!SelectsEverything(ChildText(root, "Expression")) ||
        !PassesThrough(root->first_node("InputSerialization"), root->first_node("OutputSerialization"), &skipHeader))
        return Error(c, 501, "NotImplemented", kUnevaluated);
    ServiceStore::ObjectPtr obj = store.Get(c.bucket, c.key);
    if (!obj) return Error(c, 404, "NoSuchKey", "The specified key does not exist.");
    std::string records = obj->data;
    if (skipHeader) {
        const size_t eol = records.find('\n');
        // An object with no newline is all header, so no records are left.
        records.erase(0, eol == std::string::npos ? records.size() : eol + 1);
    }
    // Scanned and processed are the full object size, and returned is what is left after the
    // header is cut. For example, "a,b\n1,2\n" with USE gives 8, 8 and 4.
    const std::string scanned = std::to_string(obj->data.size());
    Answer a;
    a.Set("Content-Type", "application/octet-stream");
    a.body = EventMessage("Records", "application/octet-stream", records) +
             EventMessage("Stats", "text/xml",
                          "<Stats><BytesScanned>" + scanned + "</BytesScanned><BytesProcessed>" + scanned +
                              "</BytesProcessed><BytesReturned>" + std::to_string(records.size()) +
                              "</BytesReturned></Stats>") +
             EventMessage("End", "", "");
    return a;
}

}  // namespace zid_local
