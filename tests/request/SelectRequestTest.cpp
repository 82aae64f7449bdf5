/*
 * Tests cover the select-object-content request, whose constructor sets POST and the select query
 * parameters. GenerateRequestBody appends an indented SelectRequest document built from the
 * expression, the expression type, both serialization fragments and the progress flag. When a
 * field is missing, unparsable or nested too deeply, it returns false, logs a reason and leaves
 * the output string as it was. The last test checks that XmlBodyWriter::AddCopy keeps its own copy
 * of a node, so printing does not depend on the source buffer.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <algorithm>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "request/SelectObjectContentReq.h"
#include "request/XmlBodyWriter.h"
#include "support/LogCapture.h"

using namespace zuzezi_zid;
using zid_test::LogCapture;

namespace {

// In C++ source "\\n" is a backslash followed by n, so the body carries those two characters, not
// a newline.
const char* const kCsvInput =
    "<InputSerialization><CompressionType>NONE</CompressionType><CSV>"
    "<FileHeaderInfo>USE</FileHeaderInfo><RecordDelimiter>\\n</RecordDelimiter>"
    "</CSV></InputSerialization>";
const char* const kJsonOutput =
    "<OutputSerialization><JSON><RecordDelimiter>,</RecordDelimiter></JSON></OutputSerialization>";

// Every field is valid here, so each refusal test can break exactly one of them.
SelectObjectContentReq ValidRequest() {
    SelectObjectContentReq req("bucket-1250000000", "/data/table.csv");
    req.SetExpression("Select * from zidobject s where s.age > 3");
    req.SetExpressionType("SQL");
    req.SetInputSerialization(kCsvInput);
    req.SetOutputSerialization(kJsonOutput);
    return req;
}

// One element holding `depth` - 1 more, each inside the last.
std::string Nested(const std::string& outer, size_t depth) {
    std::string open = "<" + outer + ">", close;
    // A depth of 1 yields "<outer></outer>", and a depth of 3 yields
    // "<outer><a><a></a></a></outer>".
    for (size_t i = 1; i < depth; ++i) {
        open += "<a>";
        close += "</a>";
    }
    return open + close + "</" + outer + ">";
}

}  // namespace

TEST(SelectRequestTest, ConstructionSetsMethodPathAndQuery) {
    SelectObjectContentReq req("bucket-1250000000", "/data/table.csv");
    EXPECT_EQ(req.GetMethod(), "POST");
    EXPECT_EQ(req.GetPath(), "/data/table.csv");
    // The constructor adds an empty "select" parameter and "select-type" set to "2". Request
    // progress is off by default.
    EXPECT_EQ(req.GetParams(), (std::map<std::string, std::string>{{"select", ""}, {"select-type", "2"}}));
    EXPECT_FALSE(req.GetRequestProgress());
    // A bucket name such as "Bad_Bucket" makes the constructor throw instead of building the
    // request.
    EXPECT_THROW(SelectObjectContentReq("Bad_Bucket", "k"), std::invalid_argument);
}

TEST(SelectRequestTest, BodyHoldsTheFieldsAndBothSerializationsInOrder) {
    SelectObjectContentReq req = ValidRequest();
    req.SetRequestProgress(true);
    // The string starts non-empty to show that generation appends to the output rather than
    // replacing it.
    std::string body = "kept:";
    ASSERT_TRUE(req.GenerateRequestBody(&body));
    // The ">" in the expression is escaped as &gt;. The fragments are re-indented one tab per
    // depth, and the document ends with two newlines.
    EXPECT_EQ(body,
              "kept:<SelectRequest>\n"
              "\t<Expression>Select * from zidobject s where s.age &gt; 3</Expression>\n"
              "\t<ExpressionType>SQL</ExpressionType>\n"
              "\t<InputSerialization>\n"
              "\t\t<CompressionType>NONE</CompressionType>\n"
              "\t\t<CSV>\n"
              "\t\t\t<FileHeaderInfo>USE</FileHeaderInfo>\n"
              "\t\t\t<RecordDelimiter>\\n</RecordDelimiter>\n"
              "\t\t</CSV>\n"
              "\t</InputSerialization>\n"
              "\t<OutputSerialization>\n"
              "\t\t<JSON>\n"
              "\t\t\t<RecordDelimiter>,</RecordDelimiter>\n"
              "\t\t</JSON>\n"
              "\t</OutputSerialization>\n"
              "\t<RequestProgress>\n"
              "\t\t<Enabled>TRUE</Enabled>\n"
              "\t</RequestProgress>\n"
              "</SelectRequest>\n\n");

    req.SetRequestProgress(false);
    body.clear();
    ASSERT_TRUE(req.GenerateRequestBody(&body));
    // Turning progress off still writes the RequestProgress element, with Enabled set to FALSE.
    EXPECT_NE(body.find("\t<RequestProgress>\n\t\t<Enabled>FALSE</Enabled>\n\t</RequestProgress>\n"),
              std::string::npos);
}

TEST(SelectRequestTest, OnlyTheFirstElementOfASerializationIsCopiedWhole) {
    SelectObjectContentReq req = ValidRequest();
    // The XML declaration, the comments and the second top-level element are all dropped. The
    // attribute and the entities are written back still escaped.
    req.SetInputSerialization(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- csv input -->\n"
        "<InputSerialization kind=\"a&amp;b\"><CSV><QuoteCharacter>&quot;</QuoteCharacter></CSV>"
        "</InputSerialization><!-- trailing --><Second/>");
    std::string body;
    ASSERT_TRUE(req.GenerateRequestBody(&body));
    EXPECT_NE(body.find("\t<InputSerialization kind=\"a&amp;b\">\n\t\t<CSV>\n"
                        "\t\t\t<QuoteCharacter>&quot;</QuoteCharacter>\n\t\t</CSV>\n"
                        "\t</InputSerialization>\n\t<OutputSerialization>"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("Second"), std::string::npos);
    EXPECT_EQ(body.find("csv input"), std::string::npos);
}

TEST(SelectRequestTest, RefusedRequestsLeaveTheBodyUntouched) {
    struct Case {
        const char* name;
        void (*spoil)(SelectObjectContentReq*);
        const char* log;
    };
    // The expression type must be exactly "SQL", so "sql" is refused like an empty field.
    const Case cases[] = {
        {"no expression", [](SelectObjectContentReq* r) { r->SetExpression(""); },
         "Invalid request, please check again"},
        {"lower-case type", [](SelectObjectContentReq* r) { r->SetExpressionType("sql"); },
         "Invalid request, please check again"},
        {"no input", [](SelectObjectContentReq* r) { r->SetInputSerialization(""); },
         "Invalid request, please check again"},
        {"no output", [](SelectObjectContentReq* r) { r->SetOutputSerialization(""); },
         "Invalid request, please check again"},
        {"input does not parse",
         [](SelectObjectContentReq* r) { r->SetInputSerialization("<InputSerialization>"); },
         "input_serialization parse error"},
        {"output does not parse",
         [](SelectObjectContentReq* r) { r->SetOutputSerialization("<Out><JSON></Out>"); },
         "out serialization parse error"},
        {"input holds no element",
         [](SelectObjectContentReq* r) { r->SetInputSerialization("<?xml version=\"1.0\"?>  "); },
         "input serialization holds no element"},
        {"output holds no element",
         [](SelectObjectContentReq* r) { r->SetOutputSerialization(" \n "); },
         "output serialization holds no element"},
        {"input nested too deep",
         [](SelectObjectContentReq* r) { r->SetInputSerialization(Nested("InputSerialization", 50000)); },
         "input_serialization parse error elements nested deeper than 256"},
        {"output nested too deep",
         [](SelectObjectContentReq* r) { r->SetOutputSerialization(Nested("OutputSerialization", 50000)); },
         "out serialization parse error elements nested deeper than 256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectObjectContentReq req = ValidRequest();
        c.spoil(&req);
        LogCapture log;
        std::string body = "untouched";
        EXPECT_FALSE(req.GenerateRequestBody(&body));
        EXPECT_EQ(body, "untouched");
        EXPECT_TRUE(log.Contains(c.log));
    }
    // At the bound the body is still made.
    SelectObjectContentReq deep = ValidRequest();
    // This fragment has 256 levels including the outer element, which is exactly at the bound, so
    // it is accepted.
    deep.SetInputSerialization(Nested("InputSerialization", 256));
    std::string deep_body;
    EXPECT_TRUE(deep.GenerateRequestBody(&deep_body));
    EXPECT_NE(deep_body.find("<InputSerialization>"), std::string::npos);

    // The parse error names the text that failed, even when the other one is sound.
    SelectObjectContentReq req = ValidRequest();
    // Only the output fragment is broken, so the log must quote that text and not the valid input.
    req.SetOutputSerialization("<Out><JSON></Out>");
    LogCapture log;
    std::string body;
    EXPECT_FALSE(req.GenerateRequestBody(&body));
    EXPECT_TRUE(log.Contains("<Out><JSON></Out>"));
}

TEST(XmlBodyWriterTest, CopiedNodesOutliveTheirSource) {
    XmlBodyWriter writer;
    auto* root = writer.Root("R");
    {
        const std::string text = "<A b=\"c\"><D>text</D><E/></A>";
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        rapidxml::xml_document<> source;
        // rapidxml parses in place, so the source nodes' names and values point into this buffer.
        source.parse<0>(buffer.data());
        writer.AddCopy(root, source.first_node());
        // The source's strings live in this buffer: spoil it before printing.
        std::fill(buffer.begin(), buffer.end(), 'X');
    }
    std::string out;
    writer.PrintTo(&out);
    // The empty element is printed as <E/>, with one tab of indent per depth and two newlines at
    // the end.
    EXPECT_EQ(out, "<R>\n\t<A b=\"c\">\n\t\t<D>text</D>\n\t\t<E/>\n\t</A>\n</R>\n\n");
}
