// Every bucket request, each as the shape it is sent in.
#include "op/BucketOp.h"

namespace zuzezi_zid {

// Requests without a body: operation, request class, shape. A DocumentRead fails on a 2xx
// answer its response does not read; a Plain one takes any answer.
#define ZID_BODILESS_BUCKET_REQUEST(Name, Req, Shape)                                    \
    ZidResult BucketOp::Name(const Req& req, BaseResp* resp, bool backup) const {        \
        return Shape(req, resp, backup);                                                 \
    }

// Each line expands to one BucketOp member that only forwards req, resp and backup to the shape in
// its third argument. That shape alone decides how the answer is judged, so moving an operation
// between Plain and DocumentRead changes whether a 2xx its response cannot read still counts as
// success.
ZID_BODILESS_BUCKET_REQUEST(HeadBucket, HeadBucketReq, Plain)
ZID_BODILESS_BUCKET_REQUEST(GetBucketLocation, GetBucketLocationReq, DocumentRead)
ZID_BODILESS_BUCKET_REQUEST(PlainBucketRequestA, BucketReq, DocumentRead)
ZID_BODILESS_BUCKET_REQUEST(PlainBucketRequestB, BucketReq, DocumentRead)
ZID_BODILESS_BUCKET_REQUEST(PlainBucketRequestC, BucketReq, DocumentRead)
ZID_BODILESS_BUCKET_REQUEST(PlainBucketRequestD, BucketReq, DocumentRead)
ZID_BODILESS_BUCKET_REQUEST(PlainBucketRequestE, BucketReq, DocumentRead)
ZID_BODILESS_BUCKET_REQUEST(PlainBucketRequestF, BucketReq, DocumentRead)
ZID_BODILESS_BUCKET_REQUEST(DeleteBucketReplication, BucketReq, Plain)
ZID_BODILESS_BUCKET_REQUEST(DeleteBucketLifecycle, BucketReq, Plain)
ZID_BODILESS_BUCKET_REQUEST(DeleteBucketCORS, BucketReq, Plain)
ZID_BODILESS_BUCKET_REQUEST(DeleteBucketWebsite, BucketReq, Plain)
ZID_BODILESS_BUCKET_REQUEST(DeleteBucketTagging, BucketReq, Plain)

#undef ZID_BODILESS_BUCKET_REQUEST

// Configuration reads: operation, the root element its answer must have.
#define ZID_CONFIGURATION_READ(Name, root)                                               \
    ZidResult BucketOp::Name(const BucketReq& req, BaseResp* resp, bool backup) const {  \
        return ConfigurationRead(req, resp, backup, root);                               \
    }

ZID_CONFIGURATION_READ(GetBucketVersioning, "VersioningConfiguration")
ZID_CONFIGURATION_READ(GetBucketReplication, "ReplicationConfiguration")
ZID_CONFIGURATION_READ(GetBucketLifecycle, "LifecycleConfiguration")
ZID_CONFIGURATION_READ(GetBucketCORS, "CORSConfiguration")
ZID_CONFIGURATION_READ(GetBucketLogging, "BucketLoggingStatus")
ZID_CONFIGURATION_READ(GetBucketDomain, "DomainConfiguration")
ZID_CONFIGURATION_READ(GetBucketWebsite, "WebsiteConfiguration")
ZID_CONFIGURATION_READ(GetBucketTagging, "Tagging")
ZID_CONFIGURATION_READ(ListBucketInventoryConfigurations, "ListInventoryConfigurationResult")
ZID_CONFIGURATION_READ(ListLiveChannel, "ListLiveChannelResult")
ZID_CONFIGURATION_READ(GetBucketIntelligentTiering, "IntelligentTieringConfiguration")

#undef ZID_CONFIGURATION_READ

// Puts whose body the request writes: operation, "Content-MD5" sent, refusal text.
#define ZID_GENERATED_BODY_PUT(Name, with_md5, failure_text)                               \
    ZidResult BucketOp::Name(const BucketReq& req, BaseResp* resp, bool backup) const {    \
        return GeneratedBody(req, resp, backup, with_md5, failure_text);                   \
    }

ZID_GENERATED_BODY_PUT(PutBucketVersioning, true, "Generate PutBucketVersioning Request Body fail.")
ZID_GENERATED_BODY_PUT(PutBucketReplication, true, "Generate PutBucketReplication Request Body fail.")
ZID_GENERATED_BODY_PUT(PutBucketLifecycle, true, "Generate PutBucketLifecycle Request Body fail.")
ZID_GENERATED_BODY_PUT(PutBucketCORS, true, "Generate PutBucketCORS Request Body fail.")
ZID_GENERATED_BODY_PUT(PutBucketLogging, true, "Generate PutBucketLogging Request Body fail.")
ZID_GENERATED_BODY_PUT(PutBucketWebsite, false, "Generate PutBucketWebsite Request Body fail.")
ZID_GENERATED_BODY_PUT(PutBucketTagging, true, "Generate PutBucketTagging Request Body fail.")
ZID_GENERATED_BODY_PUT(PutBucketIntelligentTiering, true,
                       "Generate PutBucketIntelligentTiering Request Body fail.")

#undef ZID_GENERATED_BODY_PUT

// A listing is paged on by what it says: a 2xx answer that is no listing is a failure.
ZidResult BucketOp::GetBucket(const GetBucketReq& req, BaseResp* resp, bool backup) const {
    // The request runs inside a lambda that is handed to FailOnException with the label "Bucket
    // listing"; the lambda captures req and resp by reference.
    return FailOnException("Bucket listing", [&] {
        // The listing is sent with two empty header maps and an empty body. BucketHost picks the
        // host from backup, so the same call serves both the default and the backup domain.
        return DocumentAction(BucketHost(req, backup), req.GetPath(), req, HeaderMap(),
                              HeaderMap(), "", false, resp);
    });
}

// PutBucket and SendBucketBodyWithMd5 reach the same RequestBody and differ only in its last flag:
// false here, true there.
ZidResult BucketOp::PutBucket(const BucketReq& req, BaseResp* resp, bool backup) const {
    return RequestBody(req, resp, backup, false);
}

ZidResult BucketOp::SendBucketBodyWithMd5(const BucketReq& req, BaseResp* resp,
                                          bool backup) const {
    return RequestBody(req, resp, backup, true);
}

// All three inventory operations check HasId first. Without an Id the ternary returns Refused and
// GeneratedBody is never reached, so no body is generated. With an Id the put sends Content-MD5
// (true).
ZidResult BucketOp::PutBucketInventory(const PutBucketInventoryReq& req, BaseResp* resp,
                                       bool backup) const {
    return req.HasId() ? GeneratedBody(req, resp, backup, true,
                                       "Generate PutBucketInventory Request Body fail.")
                       : Refused("PutBucketinventory need to set Id.");
}

ZidResult BucketOp::GetBucketInventory(const GetBucketInventoryReq& req, BaseResp* resp,
                                       bool backup) const {
    // A single inventory read must answer with the root InventoryConfiguration, unlike the listing
    // of all inventories, whose root is ListInventoryConfigurationResult.
    return req.HasId() ? ConfigurationRead(req, resp, backup, "InventoryConfiguration")
                       : Refused("GetBucketinventory need to set Id.");
}

ZidResult BucketOp::DeleteBucketInventory(const DeleteBucketInventoryReq& req, BaseResp* resp,
                                          bool backup) const {
    // Deleting takes the Plain shape, like the other bucket deletes above, so its answer needs no
    // readable document.
    return req.HasId() ? Plain(req, resp, backup)
                       : Refused("DeleteBucketinventory need to set Id.");
}

// GenericBucketRequestA and GenericBucketRequestB take no backup parameter, and both pass a fixed
// false to ProcessBucketRequest, so the two behave identically.
ZidResult BucketOp::GenericBucketRequestA(const BucketReq& req, BaseResp* resp) const {
    return ProcessBucketRequest(req, resp, false);
}

ZidResult BucketOp::GenericBucketRequestB(const BucketReq& req, BaseResp* resp) const {
    return ProcessBucketRequest(req, resp, false);
}

}  // namespace zuzezi_zid
