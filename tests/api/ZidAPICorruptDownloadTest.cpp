#include <gtest/gtest.h>

#include <string>

#include "ApiTestSupport.h"
#include "CorruptDownload.h"

using namespace zuzezi_zid;
using zid_local::Fault;
using zid_local::FaultKind;

namespace zid_test {
namespace {

class ZidAPICorruptDownload : public ApiFixture {
protected:
    // Every answer to a GET of `key` with its field names in `spelling` ("" leaves the
    // service's own).
    static void SpellFieldNames(const std::string& spelling, const std::string& key) {
        if (spelling.empty()) return;
        Fault f;
        f.kind = FaultKind::FieldNameCase;
        f.data = spelling;
        f.method = "GET";
        f.keySubstring = key;
        f.times = -1;
        Service().AddFault(f);
    }
};

// Field names are case-insensitive: a proxy or an HTTP/2 front may write "etag" or "ETAG".
// However the answer spells it, a body changed on its way with no CRC-64 is caught by its
// MD5, and an unchanged one still comes through.
TEST_F(ZidAPICorruptDownload, Md5CatchesAChangedBodyInAnySpellingOfTheFieldNames) {
    const struct {
        const char* name;
        const char* spelling;
    } rows[] = {{"the service's spelling", ""}, {"lower case", "lower"}, {"upper case", "upper"}};
    const std::string data = Pattern(100000, 31);
    Seed("obj", data);
    ZidAPI api(LoopbackConfig());
    const auto as_is = [](BaseReq&) {};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Service().ClearFaults();
        SpellFieldNames(row.spelling, "obj");
        GetObjectByFileReq clean(kBucketName, "obj", Path("clean"));
        GetObjectByFileResp clean_resp;
        const ZidResult r = api.GetObject(clean, &clean_resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_TRUE(SameBytes(data, ReadFile(Path("clean"))));

        CorruptEveryGet(Service(), "obj");
        ExpectEachWholeDownloadFailsOnItsMd5(api, "obj", Path("user"), as_is);
    }
}

}  // namespace
}  // namespace zid_test
