/*
 * Drives BucketOp and ServiceOp against the recording service that Service() returns, and against
 * CannedServer, which sends one fixed raw HTTP answer. The tests check both what each call sends
 * and how each answer is judged. Most tests are tables: each row pairs a name with a std::function
 * that calls one member. A loop then clears the recorded requests, runs the row under SCOPED_TRACE
 * and inspects the single request sent or the result. A fault queued with AddFault shapes the next
 * answer and is used up by one request. The read tables, built fresh by ConfigurationReads and
 * OtherDocumentReads, are shared by every test that demands an answer be exactly one document with
 * the read's own root.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OpTestSupport.h"
#include "op/BucketOp.h"
#include "op/ServiceOp.h"
#include "response/BucketConfigResp.h"
#include "response/BucketResp.h"
#include "response/BucketRuleResp.h"
#include "response/InventoryResp.h"
#include "support/BucketRequests.h"
#include "support/CannedServer.h"

using namespace zuzezi_zid;
using zid_local::Fault;
using zid_local::FaultKind;

namespace zid_test {
namespace {

class BucketOpTest : public ObjectOpTest {
protected:
    // The base SetUp runs first, since it provides m_config, on which the BucketOp is built.
    void SetUp() override {
        ObjectOpTest::SetUp();
        m_bucket_op.reset(new BucketOp(m_config));
    }
    // The one request the call sent.
    static zid_local::RecordedRequest OnlyRequest() {
        // Flags any count but one. With none, it returns an empty record, so the caller's checks
        // fail instead of reading past an empty vector; with several, it returns the last.
        auto requests = Service().Requests();
        EXPECT_EQ(1u, requests.size());
        return requests.empty() ? zid_local::RecordedRequest() : requests.back();
    }
    std::unique_ptr<BucketOp> m_bucket_op;
};

using Call = std::function<ZidResult(const BucketOp&, BaseResp*)>;

// One row: the call, then what the service must record for it; with_md5 asks for a Content-MD5
// equal to ContentMd5(body), and false asks for no such header at all.
struct SentCase {
    const char* name;
    Call call;
    const char* method;
    const char* sub_resource;  // null: none expected
    std::string body;
    bool with_md5;
};

TEST_F(BucketOpTest, EachShapeSendsItsBodyAndContentMd5AsItShould) {
    const std::string xml = "<Conf><A>1</A></Conf>";
    // What the gets below read back must be their own documents.
    const std::string cors = "<CORSConfiguration><CORSRule><ID>r</ID></CORSRule></CORSConfiguration>";
    const std::string inventory = "<InventoryConfiguration><Id>list1</Id></InventoryConfiguration>";
    // Builds a call of a body-taking member with a PUT whose generator yields body; the lambda
    // keeps its own copy of body, while only the pointer of sub is kept, so it must be a literal.
    auto put = [](ZidResult (BucketOp::*member)(const BucketReq&, BaseResp*, bool) const,
                  const char* sub, std::string body) {
        return [member, sub, body](const BucketOp& op, BaseResp* resp) {
            return (op.*member)(ConfigReq("PUT", sub, body), resp, false);
        };
    };
    // The request could generate <unused/>, yet rows built here expect an empty body: reads and
    // deletes do not ask for one.
    auto get = [](ZidResult (BucketOp::*member)(const BucketReq&, BaseResp*, bool) const,
                  const char* method, const char* sub) {
        return [member, method, sub](const BucketOp& op, BaseResp* resp) {
            // A body the request would write is not asked for.
            return (op.*member)(ConfigReq(method, sub, "<unused/>"), resp, false);
        };
    };
    // The rows mark the edges: website puts go without Content-MD5 even when they have a body, an
    // empty generated body still gets one, and a raw body set on the request replaces the
    // generated one.
    const std::vector<SentCase> cases = {
        {"versioning put", put(&BucketOp::PutBucketVersioning, "versioning", xml), "PUT", "versioning", xml, true},
        {"replication put", put(&BucketOp::PutBucketReplication, "replication", xml), "PUT", "replication", xml, true},
        {"lifecycle put", put(&BucketOp::PutBucketLifecycle, "lifecycle", xml), "PUT", "lifecycle", xml, true},
        {"CORS put", put(&BucketOp::PutBucketCORS, "cors", cors), "PUT", "cors", cors, true},
        {"logging put", put(&BucketOp::PutBucketLogging, "logging", xml), "PUT", "logging", xml, true},
        {"domain put", put(&BucketOp::PutBucketDomain, "domain", xml), "PUT", "domain", xml, true},
        {"tagging put", put(&BucketOp::PutBucketTagging, "tagging", xml), "PUT", "tagging", xml, true},
        {"intelligent-tiering put", put(&BucketOp::PutBucketIntelligentTiering, "intelligenttiering", xml),
         "PUT", "intelligenttiering", xml, true},
        {"website put has no Content-MD5", put(&BucketOp::PutBucketWebsite, "website", xml), "PUT", "website", xml, false},
        {"empty generated body still has its Content-MD5", put(&BucketOp::PutBucketLifecycle, "lifecycle", ""), "PUT", "lifecycle", "", true},
        {"website put of an empty body", put(&BucketOp::PutBucketWebsite, "website", ""), "PUT", "website", "", false},
        {"ACL put with a generated body", put(&BucketOp::PutBucketACL, "acl", xml), "PUT", "acl", xml, true},
        {"ACL in a grant header: no body, generator not asked",
         [](const BucketOp& op, BaseResp* resp) {
             // A generator that refuses would fail the call, so success with an empty body shows
             // that a grant header alone is enough and that the generator is never asked.
             ConfigReq req("PUT", "acl", "", ConfigReq::Body::Refused);
             req.AddHeader("x-zid-grant-write", "id=\"100\"");
             return op.PutBucketACL(req, resp, false);
         },
         "PUT", "acl", "", false},
        {"inventory put with its id",
         [&](const BucketOp& op, BaseResp* resp) {
             // A subclass whose generator yields the inventory document, so the body that is sent
             // can be compared with it.
             struct Req : PutBucketInventoryReq {
                 explicit Req(std::string b) : PutBucketInventoryReq("bkt"), body(std::move(b)) {}
                 bool GenerateRequestBody(std::string* out) const override { *out = body; return true; }
                 std::string body;
             } req(inventory);
             // The id is required; without it, the put is refused before anything is sent, as the
             // refusal test shows.
             req.SetId("list1");
             return op.PutBucketInventory(req, resp, false);
         },
         "PUT", "inventory", inventory, true},
        {"raw body", [](const BucketOp& op, BaseResp* resp) {
             ConfigReq req("PUT", nullptr, "<generated/>");
             // A body set directly is sent byte for byte, 0x01 included, and "<generated/>" never
             // leaves.
             req.SetBody("raw \x01 bytes");
             return op.PutBucket(req, resp, false);
         }, "PUT", nullptr, "raw \x01 bytes", false},
        {"raw body with Content-MD5", [](const BucketOp& op, BaseResp* resp) {
             ConfigReq req("PUT", "policy", "<generated/>");
             req.SetBody("{\"p\":1}");
             return op.SendBucketBodyWithMd5(req, resp, false);
         }, "PUT", "policy", "{\"p\":1}", true},
        {"raw empty body with Content-MD5", [](const BucketOp& op, BaseResp* resp) {
             // No body at all: Content-MD5 is still sent, as the digest of the empty string.
             return op.SendBucketBodyWithMd5(ConfigReq("PUT", "policy"), resp, false);
         }, "PUT", "policy", "", true},
        {"generic request with a body", [&](const BucketOp& op, BaseResp* resp) {
             return op.ProcessBucketRequest(ConfigReq("PUT", "tagging", xml), resp, false);
         }, "PUT", "tagging", xml, true},
        {"generic request without a body", [](const BucketOp& op, BaseResp* resp) {
             // The B generic form, given no body, adds no Content-MD5.
             return op.GenericBucketRequestB(ConfigReq("PUT", "tagging"), resp);
         }, "PUT", "tagging", "", false},
        {"CORS get", get(&BucketOp::GetBucketCORS, "GET", "cors"), "GET", "cors", "", false},
        {"lifecycle delete", get(&BucketOp::DeleteBucketLifecycle, "DELETE", "lifecycle"), "DELETE", "lifecycle", "", false},
        {"caller's plain request", get(&BucketOp::PlainBucketRequestE, "GET", "referer"), "GET", "referer", "", false},
        {"inventory get with its id", [](const BucketOp& op, BaseResp* resp) {
             GetBucketInventoryReq req("bkt");
             req.SetId("list1");
             return op.GetBucketInventory(req, resp, false);
         }, "GET", "inventory", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so OnlyRequest sees this row's request alone.
        Service().ClearRequests();
        BaseResp resp;
        ZidResult r = c.call(*m_bucket_op, &resp);
        EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        auto sent = OnlyRequest();
        EXPECT_EQ(c.method, sent.method);
        EXPECT_EQ(StoreBucket(), sent.bucket);
        EXPECT_EQ(c.body, sent.body);
        // The sub-resource must appear once among the query parameters; a null one is not checked.
        if (c.sub_resource) EXPECT_EQ(1u, sent.params.count(c.sub_resource));
        if (c.with_md5) {
            EXPECT_EQ(ContentMd5(c.body), sent.Header("Content-MD5"));
        } else {
            EXPECT_FALSE(sent.HasHeader("Content-MD5"));
        }
    }
}

TEST_F(BucketOpTest, RefusesBeforeSendingAndNamesItsOwnOperation) {
    using B = ConfigReq::Body;
    // Every put here asks a generator set to the given outcome. Throws makes it throw, and the
    // CORS row below expects that to end in the same message as a refusal rather than in an
    // escaping exception.
    auto refused = [](ZidResult (BucketOp::*member)(const BucketReq&, BaseResp*, bool) const,
                      B outcome) {
        return [member, outcome](const BucketOp& op, BaseResp* resp) {
            return (op.*member)(ConfigReq("PUT", "x", "<x/>", outcome), resp, false);
        };
    };
    struct Case {
        const char* message;
        Call call;
    };
    const std::vector<Case> cases = {
        {"Generate PutBucketVersioning Request Body fail.", refused(&BucketOp::PutBucketVersioning, B::Refused)},
        {"Generate PutBucketReplication Request Body fail.", refused(&BucketOp::PutBucketReplication, B::Refused)},
        {"Generate PutBucketLifecycle Request Body fail.", refused(&BucketOp::PutBucketLifecycle, B::Refused)},
        {"Generate PutBucketACL Request Body fail.", refused(&BucketOp::PutBucketACL, B::Refused)},
        {"Generate PutBucketCORS Request Body fail.", refused(&BucketOp::PutBucketCORS, B::Refused)},
        {"Generate PutBucketLogging Request Body fail.", refused(&BucketOp::PutBucketLogging, B::Refused)},
        {"Generate PutBucketDomain Request Body fail.", refused(&BucketOp::PutBucketDomain, B::Refused)},
        {"Generate PutBucketWebsite Request Body fail.", refused(&BucketOp::PutBucketWebsite, B::Refused)},
        {"Generate PutBucketTagging Request Body fail.", refused(&BucketOp::PutBucketTagging, B::Refused)},
        {"Generate PutBucketIntelligentTiering Request Body fail.",
         refused(&BucketOp::PutBucketIntelligentTiering, B::Refused)},
        {"Generate PutBucketCORS Request Body fail.", refused(&BucketOp::PutBucketCORS, B::Throws)},
        {"Generate request body fail.", [](const BucketOp& op, BaseResp* resp) {
             // A generic request whose body cannot be made fails with a message that names no
             // operation.
             return op.GenericBucketRequestA(ConfigReq("POST", "x", "", B::Refused), resp);
         }},
        {"PutBucketinventory need to set Id.", [](const BucketOp& op, BaseResp* resp) {
             return op.PutBucketInventory(PutBucketInventoryReq("bkt"), resp, false);
         }},
        {"Generate PutBucketInventory Request Body fail.", [](const BucketOp& op, BaseResp* resp) {
             // The id is set, so the failure comes from the generator returning false, not from
             // the id check.
             struct Req : PutBucketInventoryReq {
                 Req() : PutBucketInventoryReq("bkt") { SetId("i"); }
                 bool GenerateRequestBody(std::string*) const override { return false; }
             };
             return op.PutBucketInventory(Req(), resp, false);
         }},
        {"GetBucketinventory need to set Id.", [](const BucketOp& op, BaseResp* resp) {
             return op.GetBucketInventory(GetBucketInventoryReq("bkt"), resp, false);
         }},
        {"DeleteBucketinventory need to set Id.", [](const BucketOp& op, BaseResp* resp) {
             return op.DeleteBucketInventory(DeleteBucketInventoryReq("bkt"), resp, false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        BaseResp resp;
        ZidResult r = c.call(*m_bucket_op, &resp);
        EXPECT_FALSE(r.IsSucc());
        // -1 in place of an HTTP status marks a call that ended before any request went out.
        EXPECT_EQ(-1, r.GetHttpStatus());
        EXPECT_EQ(c.message, r.GetErrorMsg());
        // Nothing is written into the response when the call is refused.
        EXPECT_TRUE(resp.GetBody().empty());
    }
    // No row in the whole table reached the service.
    EXPECT_TRUE(Service().Requests().empty());
}

TEST_F(BucketOpTest, DomainRefusalInASuccessfulAnswerFailsTheCall) {
    Fault refusal;
    refusal.kind = FaultKind::ErrorBody200;
    refusal.errorCode = "DomainAlreadyBound";
    refusal.queryParam = "domain";
    Service().AddFault(refusal);
    BaseResp resp;
    ZidResult r = m_bucket_op->PutBucketDomain(ConfigReq("PUT", "domain", "<D/>"), &resp, false);
    // A 2xx status alone does not make a success: the error document's code is taken, and status
    // 200 is kept.
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(200, r.GetHttpStatus());
    EXPECT_EQ("DomainAlreadyBound", r.GetErrorCode());
    EXPECT_EQ("We encountered an internal error. Please try again.", r.GetErrorMsg());
    EXPECT_NE(std::string::npos, resp.GetBody().find("<Error>")) << "the response keeps the answer";

    // Without a response to fill, the refusal is still seen.
    Service().AddFault(refusal);
    // The first fault was used up by the call above, so it is queued again.
    EXPECT_FALSE(m_bucket_op->PutBucketDomain(ConfigReq("PUT", "domain", "<D/>"), nullptr, false).IsSucc());

    // An empty 2xx answer is the plain success.
    BaseResp ok;
    // No fault is left, so this answer is an ordinary empty 2xx.
    EXPECT_TRUE(m_bucket_op->PutBucketDomain(ConfigReq("PUT", "domain", "<D/>"), &ok, false).IsSucc());
}

TEST_F(BucketOpTest, BucketExistsAsksOnceWithAHeadOfTheBucket) {
    EXPECT_TRUE(m_bucket_op->BucketExists("bkt"));
    auto head = OnlyRequest();
    EXPECT_EQ("HEAD", head.method);
    EXPECT_EQ("/", head.path) << "the URL builder supplies the path the request leaves empty";

    Service().ClearRequests();
    Fault missing;
    missing.kind = FaultKind::Status;
    missing.status = 404;
    missing.errorCode = "NoSuchBucket";
    Service().AddFault(missing);
    // A 404 makes the answer false after one request; the miss is not retried.
    EXPECT_FALSE(m_bucket_op->BucketExists("bkt"));
    EXPECT_EQ(1u, Service().Requests().size());

    // An invalid bucket name throws std::invalid_argument instead of returning false.
    EXPECT_THROW(m_bucket_op->BucketExists("Bad_Name"), std::invalid_argument);
}

TEST_F(BucketOpTest, DataProcessingGoesToTheProcessingHostWithItsTokenHeader) {
    m_config->SetCredentials(kAccessKey, kSecretKey, "temp-token");
    BaseResp resp;
    // true sends this call to the processing host, which takes the token in x-ci-security-token
    // rather than in x-zid-security-token.
    ASSERT_TRUE(m_bucket_op->ProcessBucketRequest(ConfigReq("PUT", "tagging", "<R/>"), &resp, true).IsSucc());
    auto ci = OnlyRequest();
    EXPECT_EQ(std::string("bkt.proc.ap-test") + ClientSettings::kPrimaryDomainSuffix, ci.host)
        << "no app id in the processing host";
    EXPECT_EQ("temp-token", ci.Header("x-ci-security-token"));
    EXPECT_FALSE(ci.HasHeader("x-zid-security-token"));
    EXPECT_EQ(ContentMd5("<R/>"), ci.Header("Content-MD5"));

    Service().ClearRequests();
    // The A generic form has no such flag, so the same request goes to the store host with the
    // store's token header.
    ASSERT_TRUE(m_bucket_op->GenericBucketRequestA(ConfigReq("PUT", "tagging"), &resp).IsSucc());
    auto plain = OnlyRequest();
    EXPECT_EQ(StoreBucket() + ".zid.ap-test" + ClientSettings::kPrimaryDomainSuffix, plain.host);
    EXPECT_EQ("temp-token", plain.Header("x-zid-security-token"));
    EXPECT_FALSE(plain.HasHeader("x-ci-security-token"));
}

TEST_F(BucketOpTest, ServiceListingGoesToTheServiceHostWhateverTheRegion) {
    for (const char* region : {"ap-test", "eu-other"}) {
        SCOPED_TRACE(region);
        Service().ClearRequests();
        ServiceOp op(std::make_shared<ZidConfig>(kAppId, kAccessKey, kSecretKey, region));
        BaseReq req;
        req.SetMethod("GET");
        req.SetPath("/");
        BaseResp resp;
        // The result is not checked; only the host the request went to matters.
        op.GetService(req, &resp);
        EXPECT_EQ(ClientSettings::kServiceHost, OnlyRequest().host);
    }
}

// Each read of a document, with the response that reads it.
template <class Resp, class Req, class Member>
std::function<ZidResult(const BucketOp&)> Read(Member member, Req req) {
    // The request is captured by value, so the function outlives the temporary it was built from,
    // and each run fills a fresh response of the caller's type.
    return [member, req](const BucketOp& op) {
        Resp resp;
        return (op.*member)(req, &resp, false);
    };
}

GetBucketInventoryReq InventoryGet() {
    // A read of one inventory needs an id; without it, the read is refused before anything is
    // sent.
    GetBucketInventoryReq req("bkt");
    req.SetId("daily");
    return req;
}

// A named read; root is the document element a right answer must have, used to build the answers
// each read is tried on.
struct DocumentRead {
    const char* name;
    const char* root;  // of a configuration's document; unused for the others
    std::function<ZidResult(const BucketOp&)> read;
};

// Every read of a bucket configuration.
std::vector<DocumentRead> ConfigurationReads() {
    // Built afresh on each call, so a test may move rows out of it.
    return {
        {"versioning", "VersioningConfiguration",
         Read<GetBucketVersioningResp>(&BucketOp::GetBucketVersioning, ConfigReq("GET", "versioning"))},
        {"replication", "ReplicationConfiguration",
         Read<GetBucketReplicationResp>(&BucketOp::GetBucketReplication, ConfigReq("GET", "replication"))},
        {"lifecycle", "LifecycleConfiguration",
         Read<GetBucketLifecycleResp>(&BucketOp::GetBucketLifecycle, ConfigReq("GET", "lifecycle"))},
        {"cors", "CORSConfiguration",
         Read<GetBucketCORSResp>(&BucketOp::GetBucketCORS, ConfigReq("GET", "cors"))},
        {"logging", "BucketLoggingStatus",
         Read<GetBucketLoggingResp>(&BucketOp::GetBucketLogging, ConfigReq("GET", "logging"))},
        {"domain", "DomainConfiguration",
         Read<GetBucketDomainResp>(&BucketOp::GetBucketDomain, ConfigReq("GET", "domain"))},
        {"website", "WebsiteConfiguration",
         Read<GetBucketWebsiteResp>(&BucketOp::GetBucketWebsite, ConfigReq("GET", "website"))},
        {"tagging", "Tagging",
         Read<GetBucketTaggingResp>(&BucketOp::GetBucketTagging, ConfigReq("GET", "tagging"))},
        {"inventory", "InventoryConfiguration",
         Read<GetBucketInventoryResp>(&BucketOp::GetBucketInventory, InventoryGet())},
        {"inventories", "ListInventoryConfigurationResult",
         Read<ListBucketInventoryConfigurationsResp>(&BucketOp::ListBucketInventoryConfigurations,
                                                     ConfigReq("GET", "inventory"))},
        {"live channels", "ListLiveChannelResult",
         Read<ListLiveChannelResp>(&BucketOp::ListLiveChannel, ConfigReq("GET", "live"))},
        {"tiering", "IntelligentTieringConfiguration",
         Read<GetBucketIntelligentTieringResp>(&BucketOp::GetBucketIntelligentTiering,
                                               ConfigReq("GET", "intelligenttiering"))},
    };
}

// A read through a generic request of either family, named by the caller's response.
template <class Resp, class Req>
std::function<ZidResult(const BucketOp&)> GenericRead(
    ZidResult (BucketOp::*member)(const BucketReq&, BaseResp*) const, Req req) {
    // Like Read, but for members without the trailing bool; the caller's response type decides
    // what the answer must be.
    return [member, req](const BucketOp& op) {
        Resp resp;
        return (op.*member)(req, &resp);
    };
}

// Every read of a document that is not a configuration.
std::vector<DocumentRead> OtherDocumentReads() {
    return {
        {"listing", "ListBucketResult", Read<GetBucketResp>(&BucketOp::GetBucket, GetBucketReq("bkt"))},
        {"location", "LocationConstraint",
         Read<GetBucketLocationResp>(&BucketOp::GetBucketLocation, GetBucketLocationReq("bkt"))},
        {"uploads", "ListMultipartUploadsResult",
         Read<ListMultipartUploadResp>(&BucketOp::PlainBucketRequestA, ListMultipartUploadReq("bkt"))},
        {"versions", "ListVersionsResult",
         Read<GetBucketObjectVersionsResp>(&BucketOp::PlainBucketRequestB, ConfigReq("GET", "versions"))},
        {"acl", "AccessControlPolicy",
         Read<GetBucketACLResp>(&BucketOp::PlainBucketRequestD, ConfigReq("GET", "acl"))},
        {"referer", "RefererConfiguration",
         Read<GetBucketRefererResp>(&BucketOp::PlainBucketRequestE, ConfigReq("GET", "referer"))},
        {"versions, generic", "ListVersionsResult",
         GenericRead<GetBucketObjectVersionsResp>(&BucketOp::GenericBucketRequestA,
                                                  ConfigReq("GET", "versions"))},
        {"acl, generic", "AccessControlPolicy",
         GenericRead<GetBucketACLResp>(&BucketOp::GenericBucketRequestB, ConfigReq("GET", "acl"))},
        {"uploads, generic", "ListMultipartUploadsResult",
         GenericRead<ListMultipartUploadResp>(&BucketOp::GenericBucketRequestA, ListMultipartUploadReq("bkt"))},
        {"referer, generic", "RefererConfiguration",
         GenericRead<GetBucketRefererResp>(&BucketOp::GenericBucketRequestB, ConfigReq("GET", "referer"))},
    };
}

// A gateway in front of the service that refuses in a 200 answer must not pass for an
// empty configuration or an empty bucket.
TEST_F(BucketOpTest, AnErrorDocumentInA2xxAnswerFailsEveryDocumentRead) {
    std::vector<DocumentRead> cases = OtherDocumentReads();
    for (auto& read : ConfigurationReads()) cases.push_back(std::move(read));
    // Queues one AccessDenied error document in a 200 answer, for the next request.
    auto refuse_next = [] {
        Fault refusal;
        refusal.kind = FaultKind::ErrorBody200;
        refusal.errorCode = "AccessDenied";
        Service().AddFault(refusal);
    };
    // Each read gets its own refusal, queued just before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refuse_next();
        ZidResult r = c.read(*m_bucket_op);
        EXPECT_FALSE(r.IsSucc());
        EXPECT_EQ(200, r.GetHttpStatus());
        EXPECT_EQ("AccessDenied", r.GetErrorCode());
        EXPECT_EQ("We encountered an internal error. Please try again.", r.GetErrorMsg());
        // The fault is gone, so the read did send its request and failed on the answer, not before
        // it.
        EXPECT_EQ(0u, Service().PendingFaults()) << "the refusal was sent";
    }

    // The same refusal in an object document read.
    refuse_next();
    InitMultiUploadReq init("bkt", "k");
    InitMultiUploadResp init_resp;
    // m_op, the base fixture's object operations, is held to the same rule.
    ZidResult r = m_op->InitMultiUpload(init, &init_resp);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ("AccessDenied", r.GetErrorCode());
}

// An answer that says a configuration has no such part is no refusal; a page of anything
// but a listing is no listing.
TEST_F(BucketOpTest, OnlyAListingPassesForOneWhileAnEmptyConfigurationStaysASuccess) {
    auto answer = [](const std::string& body) {
        Fault f;
        f.kind = FaultKind::TextBody200;
        f.data = body;
        Service().AddFault(f);
    };
    // An empty root of the right kind reads as a configuration with nothing set, which is a
    // success.
    answer("<BucketLoggingStatus/>");
    GetBucketLoggingResp logging;
    EXPECT_TRUE(m_bucket_op->GetBucketLogging(ConfigReq("GET", "logging"), &logging, false).IsSucc());
    answer("<DomainConfiguration/>");
    GetBucketDomainResp domain;
    EXPECT_TRUE(m_bucket_op->GetBucketDomain(ConfigReq("GET", "domain"), &domain, false).IsSucc());

    // An HTML page, a bare word, an XML declaration alone and another listing's root are each
    // refused as a bucket listing, with the page itself as the message.
    for (const std::string page : {"<html><body>Proxy sign-in</body></html>", "OK",
                                   "<?xml version=\"1.0\"?>\n", "<ListAllMyBucketsResult/>"}) {
        SCOPED_TRACE(page);
        answer(page);
        GetBucketResp listing;
        ZidResult r = m_bucket_op->GetBucket(GetBucketReq("bkt"), &listing, false);
        EXPECT_FALSE(r.IsSucc());
        EXPECT_EQ(200, r.GetHttpStatus());
        EXPECT_EQ(page, r.GetErrorMsg());
    }
    // A listing with no entries is still a listing.
    answer("<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>");
    GetBucketResp empty;
    EXPECT_TRUE(m_bucket_op->GetBucket(GetBucketReq("bkt"), &empty, false).IsSucc());
}

// A 200 of body, the connection closed after it.
std::string Answer200(const std::string& body) {
    // Content-Length fixes where the body ends, even for an empty one, and Connection: close ends
    // the exchange after this answer.
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nx-zid-request-id: canned-id\r\nConnection: close\r\n\r\n" + body;
}

// A captive portal's page, an empty answer, another document or two documents in one body
// is not the document read, not even an empty one; its own root, with no children, is one.
TEST_F(BucketOpTest, EveryDocumentReadFailsOnA2xxAnswerThatIsNotOneOfItsDocument) {
    const std::string portal =
        "<html><head><title>Sign in</title></head><body>Accept the terms</body></html>";
    const std::string other = "<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>";
    const std::string refusal = "<Error><Code>AccessDenied</Code><Message>no</Message></Error>";
    std::vector<DocumentRead> reads = ConfigurationReads();
    for (auto& read : OtherDocumentReads()) reads.push_back(std::move(read));
    // Every read from both tables meets the same six wrong answers and then one right one.
    for (const auto& c : reads) {
        SCOPED_TRACE(c.name);
        // Example for Tagging: a refusal after the root gives the body <Tagging/><Error>..., and
        // the message is "The answer's body holds more than one document: <Error> follows
        // <Tagging>: " followed by that whole body.
        const std::string root = c.root;
        const std::string two = "The answer's body holds more than one document: ";
        const struct {
            const char* name;
            std::string body;
            std::string message;
        } answers[] = {
            {"portal page", portal, portal},
            {"empty body", "", "The answer's body is empty"},
            {"another root", other, other},
            {"a refusal after the root", "<" + root + "/>" + refusal,
             two + "<Error> follows <" + root + ">: <" + root + "/>" + refusal},
            {"a refusal before the root", refusal + "<" + root + "/>",
             two + "<" + root + "> follows <Error>: " + refusal + "<" + root + "/>"},
            {"the root twice", "<" + root + "/>\n<" + root + "/>",
             two + "<" + root + "> follows <" + root + ">: <" + root + "/>\n<" + root + "/>"},
        };
        for (const auto& a : answers) {
            SCOPED_TRACE(a.name);
            // A fresh server for each answer, with the library pointed at it.
            CannedServer server(Answer200(a.body));
            ClientSettings::SetDestDomain(server.DestDomain());
            ZidResult r = c.read(*m_bucket_op);
            EXPECT_FALSE(r.IsSucc());
            EXPECT_EQ(200, r.GetHttpStatus());
            EXPECT_EQ(a.message, r.GetErrorMsg());
            // One connection: an answer refused this way is not asked for again.
            EXPECT_EQ(1, server.Connections());
        }
        // An XML declaration before an empty root of the right kind passes for every read.
        CannedServer right(Answer200("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" +
                                     std::string(c.root) + "/>"));
        ClientSettings::SetDestDomain(right.DestDomain());
        ZidResult r = c.read(*m_bucket_op);
        EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    }

    // Without a response to fill, the answer is judged all the same.
    CannedServer server(Answer200(portal));
    ClientSettings::SetDestDomain(server.DestDomain());
    ZidResult r = m_bucket_op->GetBucketLifecycle(ConfigReq("GET", "lifecycle"), nullptr, false);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(portal, r.GetErrorMsg());
}

// The service listing read into a response that reads it is one listing, as any other
// document read; a plain response takes any single document or none.
TEST_F(BucketOpTest, AServiceListingReadIntoItsResponseIsOneListing) {
    // Takes only a body that starts with the listing's root; rfind from position 0 works as a
    // prefix test.
    struct ListingResp : BaseResp {
        bool ParseFromXmlString(const std::string& body) override {
            return body.rfind("<ListAllMyBucketsResult>", 0) == 0;
        }
    };
    const std::string listing = "<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>";
    const std::string refusal = "<Error><Code>AccessDenied</Code><Message>no</Message></Error>";
    const struct {
        const char* name;
        std::string body;
        bool read_ok;   // into the listing's response
        bool plain_ok;  // into a plain one
    } rows[] = {
        {"the listing", listing, true, true},
        {"portal page", "<html><body>Accept the terms</body></html>", false, true},
        {"empty body", "", false, true},
        {"a refusal after the listing", listing + refusal, false, false},
    };
    ServiceOp op(std::make_shared<ZidConfig>(kAppId, kAccessKey, kSecretKey, "ap-test"));
    BaseReq req;
    req.SetMethod("GET");
    req.SetPath("/");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ListingResp listing_resp;
        BaseResp plain;
        // Each row is tried on both responses, each against its own server: the listing response
        // fails on anything but the listing, the plain one only on two documents.
        for (BaseResp* resp : {static_cast<BaseResp*>(&listing_resp), &plain}) {
            CannedServer server(Answer200(row.body));
            ClientSettings::SetDestDomain(server.DestDomain());
            const ZidResult r = op.GetService(req, resp);
            EXPECT_EQ(resp == &plain ? row.plain_ok : row.read_ok, r.IsSucc()) << r.GetErrorMsg();
            EXPECT_EQ(200, r.GetHttpStatus());
        }
    }
}

// Only a response that reads a document asks for one: a delete's empty 204 stays a success.
TEST_F(BucketOpTest, AGenericRequestWhoseResponseReadsNoDocumentTakesAnEmptyAnswer) {
    const std::string no_content =
        "HTTP/1.1 204 No Content\r\nx-zid-request-id: canned-id\r\nConnection: close\r\n\r\n";
    // A delete of the referer configuration, answered by a 204 with no body at all.
    const ConfigReq remove("DELETE", "referer");
    BaseResp base;
    for (BaseResp* resp : {&base, static_cast<BaseResp*>(nullptr)}) {
        SCOPED_TRACE(resp ? "base response" : "no response");
        CannedServer plain(no_content);
        ClientSettings::SetDestDomain(plain.DestDomain());
        // Both the plain path and the generic path take the empty 204, since their responses read
        // no document.
        ZidResult r = m_bucket_op->PlainBucketRequestC(remove, resp, false);
        EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_EQ(204, r.GetHttpStatus());
        CannedServer generic(no_content);
        ClientSettings::SetDestDomain(generic.DestDomain());
        r = m_bucket_op->GenericBucketRequestA(remove, resp);
        EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_EQ(204, r.GetHttpStatus());
    }
}

// A page of megabytes where a document was asked for, or in place of an error document (a
// proxy's), is quoted in the message, not copied.
TEST_F(BucketOpTest, AHugeAnswerThatIsNotTheDocumentIsQuotedShort) {
    // A page of over five million bytes, sent once as a 200 and once as a 502.
    const std::string page = "<html>" + std::string(5000000, 'x') + "</html>";
    const std::string gateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: " + std::to_string(page.size()) +
                                "\r\nConnection: close\r\n\r\n" + page;
    for (const std::string& answer : {Answer200(page), gateway}) {
        SCOPED_TRACE(answer.substr(0, answer.find('\r')));
        CannedServer server(answer);
        ClientSettings::SetDestDomain(server.DestDomain());
        GetBucketResp listing;
        // A listing and a configuration read both meet the same huge answer.
        ZidResult listed = m_bucket_op->GetBucket(GetBucketReq("bkt"), &listing, false);
        GetBucketLifecycleResp lifecycle;
        ZidResult read = m_bucket_op->GetBucketLifecycle(ConfigReq("GET", "lifecycle"), &lifecycle, false);
        for (const ZidResult* r : {&listed, &read}) {
            EXPECT_FALSE(r->IsSucc());
            const std::string& message = r->GetErrorMsg();
            // The message is at most 1100 bytes and begins with the page's first 1024: the quote
            // is cut short, leaving room for a little text around it.
            EXPECT_LE(message.size(), 1100u);
            EXPECT_EQ(0u, message.compare(0, 1024, page, 0, 1024)) << message.substr(0, 80);
        }
    }
}

}  // namespace
}  // namespace zid_test
