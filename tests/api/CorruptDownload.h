// A whole-object download whose body changed on its way and has no CRC-64 beside it, so that
// the MD5 against the ETag is the only check that can catch it, and the facade's whole-object
// download forms judged on such an answer.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "ApiTestSupport.h"

namespace zid_test {

// Every GET of `key` from now on: one bit of the body changed, the stored bytes' ETag and
// length, no CRC-64.
inline void CorruptEveryGet(zid_local::LocalService& service, const std::string& key) {
    for (zid_local::FaultKind kind : {zid_local::FaultKind::CorruptBody, zid_local::FaultKind::NoCrc}) {
        zid_local::Fault f;
        f.kind = kind;
        f.method = "GET";
        f.keySubstring = key;
        f.times = -1;
        service.AddFault(f);
    }
}

// Each whole-object download of `key` (to a file, asynchronously to a file, to a stream) fails
// on the MD5, and a file form leaves the user's earlier `file` as it was. `prepare` sets each
// request up before it goes.
inline void ExpectEachWholeDownloadFailsOnItsMd5(
    zuzezi_zid::ZidAPI& api, const std::string& key, const std::string& file,
    const std::function<void(zuzezi_zid::BaseReq&)>& prepare) {
    using namespace zuzezi_zid;
    struct Form {
        const char* name;
        bool to_file;
        std::function<ZidResult()> run;
    };
    const Form forms[] = {
        {"GetObject to a file", true,
         [&] {
             GetObjectByFileReq req(kBucketName, key, file);
             prepare(req);
             GetObjectByFileResp resp;
             return api.GetObject(req, &resp);
         }},
        {"AsyncGetObject", true,
         [&] {
             AsyncGetObjectReq req(kBucketName, key, file);
             prepare(req);
             auto ctx = api.AsyncGetObject(req);
             if (!WaitFinal(ctx)) ADD_FAILURE() << "the download never ended";
             return ctx->GetResult();
         }},
        {"GetObject to a stream", false,
         [&] {
             std::ostringstream sink;
             GetObjectByStreamReq req(kBucketName, key, sink);
             prepare(req);
             GetObjectResp resp;
             return api.GetObject(req, &resp);
         }},
    };
    const std::string earlier = "the user's file as it was before the download";
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        WriteFile(file, earlier);
        const ZidResult r = form.run();
        EXPECT_FALSE(r.IsSucc());
        EXPECT_NE(r.GetErrorMsg().find("Md5 of response body is not equal to the etag"),
                  std::string::npos)
            << r.GetErrorMsg();
        if (form.to_file) EXPECT_TRUE(SameBytes(earlier, ReadFile(file))) << "the user's file";
    }
}

}  // namespace zid_test
