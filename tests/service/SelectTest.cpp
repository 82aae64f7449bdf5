// The select route: the stored object framed as Records, Stats and End with the service's own
// CRC-32, compared byte for byte with frames the test writes itself; a query the service does
// not evaluate is refused, not answered with the whole object.
#include <gtest/gtest.h>

#include "ServiceTestBase.h"
#include "support/EventStreamEncoder.h"

namespace zid_service_test {
namespace {

// Builds a SQL SelectRequest from an expression and input and output serializations, with progress
// reports off; the defaults read and write CSV.
std::string SelectBody(const std::string& expression,
                       const std::string& input = "<InputSerialization><CSV/></InputSerialization>",
                       const std::string& output = "<OutputSerialization><CSV/></OutputSerialization>") {
    return "<SelectRequest><Expression>" + expression + "</Expression><ExpressionType>SQL</ExpressionType>" +
           input + output + "<RequestProgress><Enabled>FALSE</Enabled></RequestProgress></SelectRequest>";
}

const std::string kSelectBody = SelectBody("select * from zidobject");

// 30 bytes: a header line and three records of 7 bytes each.
const char* const kPeople = "name,age\nann,31\nbob,17\ncid,45\n";

// The answer to a select that returns `records` of the stored `object`.
std::string AnswerOf(const std::string& object, const std::string& records) {
    // Bytes scanned and processed are both the whole object size; bytes returned are the size of
    // the records, for example 30 and 21 when a header line is dropped from kPeople.
    const std::string scanned = std::to_string(object.size());
    const std::string stats = "<Stats><BytesScanned>" + scanned + "</BytesScanned><BytesProcessed>" + scanned +
                              "</BytesProcessed><BytesReturned>" + std::to_string(records.size()) +
                              "</BytesReturned></Stats>";
    // Frames in the order Records, Stats, End, encoded by the test's own writer, so a byte-wise
    // comparison also checks the framing and CRC.
    return zid_test::EsEvent("Records", records, "application/octet-stream") +
           zid_test::EsEvent("Stats", stats, "text/xml") + zid_test::EsEvent("End");
}

class SelectTest : public ServiceTestBase {
protected:
    // Adds the select and select-type=2 parameters and the body digest that the service checks.
    static Req SelectOf(const std::string& path, const std::string& body) {
        Req r = Make("POST", path, body);
        r.params["select"] = "";
        r.params["select-type"] = "2";
        r.headers["Content-MD5"] = Md5Base64(body);
        return r;
    }
};

TEST_F(SelectTest, AnswersTheObjectAsRecordsStatsAndEnd) {
    // The length 8 keeps the embedded NUL, which the constructor would otherwise stop at.
    const std::string data("a,b\n\0,c\n", 8);
    Svc().PutObject(kBucket, "t.csv", data);
    Reply r = Client().Send(SelectOf("/t.csv", kSelectBody));
    ASSERT_EQ(r.status, 200) << r.body;
    // Select-star returns the whole object as its records.
    EXPECT_EQ(r.body, AnswerOf(data, data));
}

TEST_F(SelectTest, AnswersEveryRecordForEachFormOfSelectStar) {
    const std::string lines = "{\"name\":\"ann\"}\n{\"name\":\"bob\"}\n";
    Svc().PutObject(kBucket, "people.csv", kPeople);
    Svc().PutObject(kBucket, "people.json", lines);
    const std::string json_in = "<InputSerialization><JSON><Type>LINES</Type></JSON></InputSerialization>";
    const std::string json_out = "<OutputSerialization><JSON/></OutputSerialization>";
    struct Case {
        const char* path;
        std::string body;
        std::string records;
    };
    // Case, an alias, missing spaces, a trailing semicolon and explicit NONE settings all leave
    // every record; only FileHeaderInfo USE drops the first line.
    const Case cases[] = {
        {"/people.csv", SelectBody("SELECT * FROM ZIDOBJECT"), kPeople},
        {"/people.csv", SelectBody("select * from zidobject s"), kPeople},
        {"/people.csv", SelectBody(" select*from ZidObject AS s ; "), kPeople},
        {"/people.csv",
         SelectBody("select * from zidobject",
                    "<InputSerialization><CompressionType>NONE</CompressionType><CSV><FileHeaderInfo>NONE"
                    "</FileHeaderInfo></CSV></InputSerialization>"),
         kPeople},
        // A header line is no record.
        {"/people.csv",
         SelectBody("select * from zidobject",
                    "<InputSerialization><CSV><FileHeaderInfo>USE</FileHeaderInfo></CSV></InputSerialization>"),
         "ann,31\nbob,17\ncid,45\n"},
        {"/people.json", SelectBody("select * from zidobject", json_in, json_out), lines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Reply r = Client().Send(SelectOf(c.path, c.body));
        ASSERT_EQ(r.status, 200) << r.body;
        // The statistics always count the stored object, not the returned records.
        EXPECT_EQ(r.body, AnswerOf(c.path == std::string("/people.json") ? lines : kPeople, c.records));
    }
}

TEST_F(SelectTest, RefusesWhatItDoesNotEvaluateWith501) {
    Svc().PutObject(kBucket, "people.csv", kPeople);
    const std::string csv_in = "<InputSerialization><CSV/></InputSerialization>";
    const std::string csv_out = "<OutputSerialization><CSV/></OutputSerialization>";
    // Each body leaves plain select-star over CSV or JSON lines: a projection, filter, limit,
    // aggregate, other or quoted table, comment, second statement, changed output format,
    // compression, delimiter, quoting or Parquet input.
    const std::string bodies[] = {
        SelectBody("select s.name from zidobject s where cast(s.age as int) &gt; 18"),
        SelectBody("select * from zidobject limit 1"),
        SelectBody("select * from zidobject s where s._1 = 'ann'"),
        SelectBody("select s._1 from zidobject s"),
        SelectBody("select count(*) from zidobject"),
        SelectBody("select * from othertable"),
        SelectBody("select * from zidobject where"),
        SelectBody("select *, s._1 from zidobject s"),
        SelectBody("select * from zidobject s limit 1"),
        SelectBody("select * from \"zidobject\""),
        SelectBody("select * from zidobject -- every record"),
        SelectBody("select * from zidobject /* every record */"),
        SelectBody("select * from zidobject; select * from zidobject"),
        SelectBody("select * from zidobjects"),
        SelectBody("select * from zidobject", csv_in, "<OutputSerialization><JSON/></OutputSerialization>"),
        SelectBody("select * from zidobject",
                   "<InputSerialization><CompressionType>GZIP</CompressionType><CSV/></InputSerialization>"),
        SelectBody("select * from zidobject",
                   "<InputSerialization><CSV><FieldDelimiter>;</FieldDelimiter></CSV></InputSerialization>"),
        SelectBody("select * from zidobject", csv_in,
                   "<OutputSerialization><CSV><QuoteFields>ALWAYS</QuoteFields></CSV></OutputSerialization>"),
        SelectBody("select * from zidobject", "<InputSerialization><Parquet/></InputSerialization>", csv_out),
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        Reply r = Client().Send(SelectOf("/people.csv", body));
        EXPECT_EQ(r.status, 501);
        EXPECT_EQ(r.Xml("Code"), "NotImplemented") << r.body;
        // find() returning 0 requires the message to begin with this text.
        EXPECT_EQ(r.Xml("Message").find("The loopback service does not evaluate this query: it answers only"), 0u)
            << r.body;
    }
}

TEST_F(SelectTest, RefusesWhatIsNoSelect) {
    Svc().PutObject(kBucket, "t.csv", "x");
    struct Case {
        const char* name;
        Req req;
        int status;
        const char* code;
    };
    // A digest of other bytes, with the rest of the select left valid, so only the digest can
    // fail.
    Req wrong_md5 = SelectOf("/t.csv", kSelectBody);
    wrong_md5.headers["Content-MD5"] = Md5Base64("other");
    const Case cases[] = {
        {"missing object", SelectOf("/none.csv", kSelectBody), 404, "NoSuchKey"},
        {"not a select body", SelectOf("/t.csv", "<Other/>"), 400, "MalformedXML"},
        {"no output serialization", SelectOf("/t.csv", "<SelectRequest><Expression>select * from zidobject"
                                                       "</Expression><ExpressionType>SQL</ExpressionType>"
                                                       "<InputSerialization><CSV/></InputSerialization>"
                                                       "</SelectRequest>"),
         400, "MalformedXML"},
        {"wrong Content-MD5", wrong_md5, 400, "BadDigest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = Client().Send(c.req);
        EXPECT_EQ(r.status, c.status);
        // Looks for the code anywhere in the body instead of parsing the document.
        EXPECT_NE(r.body.find(c.code), std::string::npos) << r.body;
    }
}

}  // namespace
}  // namespace zid_service_test
