/*
 * Turns the object calls' answers into fields. XML parsers check the root element, walk its
 * children and assign the text of the elements they know; most of them log a warning for an
 * element they don't know. ObjectMetaResp reads the user metadata out of the headers instead. Each
 * parser returns true once the root has matched, so a missing element just leaves its default. The
 * multipart and copy result classes are filled later from a step's parsed response: they copy the
 * headers and body first, then their own fields, and they write a parsed ETag into the header map
 * last, because the header copy would replace it.
 */
#include "response/ObjectResp.h"

#include "response/XmlBodyReader.h"
#include "util/FieldNames.h"
#include "util/LogUtil.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

using X = XmlBodyReader;

namespace {

// This is a macro, so the anonymous namespace around it does not scope it; it is undefined after
// the last parser. One parser passes its own bracketed message instead.
#define kParseError "Parse string to xml doc error, xml_body=%s"

}  // namespace

// Names are compared ignoring case. For example, "X-Zid-Meta-Color: red" stores "Color" mapped to
// "red", with the key keeping the case it arrived in. A header named exactly as the prefix gives
// the key "".
void ObjectMetaResp::ParseFromHeaders(const std::map<std::string, std::string>& headers) {
    // Runs first so the base keeps the full header map, which GetHeader() and the other base
    // readers use.
    BaseResp::ParseFromHeaders(headers);
    // Never destroyed: an answer may still be read on a transfer thread while the process exits.
    static const std::string& kMetaPrefix = *new const std::string("x-zid-meta-");
    static const std::string& kObjectType = *new const std::string("x-zid-object-type");
    for (const auto& header : headers) {
        // A proxy may have changed the letter case of the names.
        if (header.first.size() == kObjectType.size() &&
            StringUtil::HasPrefixIgnoreCase(header.first, kObjectType)) {
            m_object_type = header.second;
        } else if (StringUtil::HasPrefixIgnoreCase(header.first, kMetaPrefix)) {
            // Only the prefix's case is ignored. "x-zid-meta-a" and "X-ZID-META-a" both give the
            // key "a", and the one later in the header map's name order wins.
            m_xzid_metas[header.first.substr(kMetaPrefix.size())] = header.second;
        }
    }
}

std::string ObjectMetaResp::GetXZidMeta(const std::string& key) const {
    // A name in the metadata is a part of a field name: a proxy may have changed its case.
    return FieldValue(m_xzid_metas, key);
}

bool InitMultiUploadResp::ParseFromXmlString(const std::string& body) {
    // The two formats are the log messages for a body that does not parse and for a root of
    // another name; in both cases the method returns false before any field is set.
    ZID_XML_ROOT_OR_FAIL(xml, root, body, "InitiateMultipartUploadResult", kParseError,
                         "Miss root node=InitiateMultipartUploadResult, xml_body=%s");
    ZID_FOR_EACH_CHILD(node, root) {
        // Elements not in the list are passed over without a warning, unlike in most of the
        // parsers below.
        X::AssignText(node, {{"Bucket", &m_bucket}, {"Key", &m_key}, {"UploadId", &m_upload_id}});
    }
    return true;
}

bool CompleteMultiUploadResp::ParseFromXmlString(const std::string& body) {
    ZID_XML_ROOT_OR_FAIL(xml, root, body, "CompleteMultipartUploadResult",
                         "Parse string to xml doc error, xml_body=[%s]",
                         "Miss root node=CompleteMultipartUploadResult, xml_body=%s");
    ZID_FOR_EACH_CHILD(node, root) {
        if (X::Is(node, "ETag")) {
            // This is the class's own SetEtag(), which hides the base one: the unquoted document
            // ETag goes to m_etag and the header map is left alone.
            SetEtag(X::Unquoted(node));
        } else {
            X::AssignText(node, {{"Location", &m_location}, {"Bucket", &m_bucket}, {"Key", &m_key}});
        }
    }
    return true;
}

bool MultiPutObjectResp::ParseFromXmlString(const std::string& body) {
    ZID_XML_ROOT_OR_FAIL(xml, root, body, "CompleteMultipartUploadResult", kParseError,
                         "Miss root node=CompleteMultipartUploadResult, xml_body=%s");
    ZID_FOR_EACH_CHILD(node, root) {
        if (X::Is(node, "ETag")) {
            // Unlike the completion parser, this puts the ETag straight into the header map, so
            // the base GetEtag() returns the document's value.
            BaseResp::SetEtag(X::Unquoted(node));
        } else {
            X::AssignText(node, {{"Location", &m_location}, {"Bucket", &m_bucket}, {"Key", &m_key}});
        }
    }
    return true;
}

void MultipartResultResp::CopyFromInit(const InitMultiUploadResp& resp) {
    // The kind is set before the copy; AssignFrom() touches only the headers and body, so the kind
    // survives. Fields not assigned here, such as the location, keep whatever an earlier step
    // left.
    m_resp_kind = "Init";
    AssignFrom(resp);
    m_upload_id = resp.GetUploadId();
    m_bucket = resp.GetBucket();
    m_key = resp.GetKey();
}

void MultipartResultResp::CopyFromUpload(const BaseResp& resp) {
    m_resp_kind = "Upload";
    // Only the headers and body change; the bucket, key and upload id taken from the initiation
    // stay.
    AssignFrom(resp);
}

void MultipartResultResp::CopyFromComplete(const CompleteMultiUploadResp& resp) {
    m_resp_kind = "Complete";
    AssignFrom(resp);
    m_location = resp.GetLocation();
    m_bucket = resp.GetBucket();
    m_key = resp.GetKey();
    // Must follow AssignFrom(), which replaces the header map and would otherwise drop this ETag.
    BaseResp::SetEtag(resp.GetEtag());
}

bool ListPartsResp::ParseFromXmlString(const std::string& body) {
    ZID_XML_ROOT_OR_FAIL(xml, root, body, "ListPartsResult", kParseError,
                         "Miss root node=ListPartsResult, xml_body=%s");
    ZID_FOR_EACH_CHILD(node, root) {
        // Copied once because both the owner branch and the warnings use it.
        const std::string name = X::Name(node);
        // AssignText() reports whether the name matched one of the pairs. Both spellings of the
        // encoding type fill the same field, and the later element wins.
        if (X::AssignText(node, {{"Bucket", &m_bucket},
                                 {"EncodingType", &m_encoding_type},
                                 {"Encoding-type", &m_encoding_type},
                                 {"Key", &m_key},
                                 {"UploadId", &m_upload_id},
                                 {"StorageClass", &m_storage_class}})) {
            continue;
        }
        if (name == "Initiator" || name == "Owner") {
            // The element's name picks which of the two members the nested ID and DisplayName
            // fill.
            Owner* owner = name == "Owner" ? &m_owner : &m_initiator;
            ZID_FOR_EACH_CHILD(field, node) {
                if (!X::AssignText(field,
                                   {{"ID", &owner->m_id}, {"DisplayName", &owner->m_display_name}})) {
                    ZID_LOG_WARN("Unknown field in %s node, field_name=%s", name.c_str(),
                                 X::Name(field).c_str());
                }
            }
        } else if (name == "PartNumberMarker") {
            m_part_number_marker = X::Number(node);
        } else if (name == "NextPartNumberMarker") {
            m_next_part_number_marker = X::Number(node);
        } else if (name == "MaxParts") {
            m_max_parts = X::Number(node);
        } else if (name == "IsTruncated") {
            m_is_truncated = X::Flag(node);
        } else if (name == "Part") {
            // Each element gets a fresh Part, so a missing child leaves 0 or "" rather than the
            // previous part's value. The part is appended even when no child matched.
            Part part;
            ZID_FOR_EACH_CHILD(field, node) {
                if (X::Is(field, "PartNumber")) {
                    part.m_part_num = X::Number(field);
                } else if (X::Is(field, "Size")) {
                    part.m_size = X::Number(field);
                } else if (X::Is(field, "ETag")) {
                    part.m_etag = X::Unquoted(field);
                } else if (!X::AssignText(field, {{"LastModified", &part.m_last_modified}})) {
                    ZID_LOG_WARN("Unknown field in Part node, field_name=%s", X::Name(field).c_str());
                }
            }
            m_parts.push_back(part);
        } else {
            ZID_LOG_WARN("Unknown field in ListPartsResult node, field_name=%s", name.c_str());
        }
    }
    return true;
}

bool PutObjectCopyResp::ParseFromXmlString(const std::string& body) {
    ZID_XML_ROOT_OR_FAIL(xml, root, body, "CopyObjectResult", kParseError,
                         "Miss root node=CopyObjectResult, xml_body=%s");
    ZID_FOR_EACH_CHILD(node, root) {
        if (X::Is(node, "ETag")) {
            m_etag = X::Unquoted(node);
        } else if (!X::AssignText(node, {{"LastModified", &m_last_modified},
                                         {"VersionId", &m_version_id},
                                         {"CRC64", &m_crc64}})) {
            ZID_LOG_WARN("Unknown field in CopyObjectResult node, field_name=%s",
                         X::Name(node).c_str());
        }
    }
    return true;
}

bool UploadPartCopyDataResp::ParseFromXmlString(const std::string& body) {
    ZID_XML_ROOT_OR_FAIL(xml, root, body, "CopyPartResult", kParseError,
                         "Miss root node=CopyPartResult, xml_body=%s");
    ZID_FOR_EACH_CHILD(node, root) {
        if (X::Is(node, "ETag")) {
            m_etag = X::Unquoted(node);
        } else if (!X::AssignText(node, {{"LastModified", &m_last_modified}})) {
            ZID_LOG_WARN("Unknown field in CopyPartResult node, field_name=%s",
                         X::Name(node).c_str());
        }
    }
    return true;
}

void CopyResp::Clear() {
    // The headers and body are not touched here; AssignFrom() in the callers replaces them.
    for (std::string* field : {&m_location, &m_bucket, &m_key, &m_etag, &m_last_modified,
                               &m_version_id, &m_resp_kind}) {
        field->clear();
    }
}

void CopyResp::CopyFromPutObjectCopy(const PutObjectCopyResp& resp) {
    // Clearing first keeps a Complete's location, bucket and key from surviving into a
    // PutObjectCopy result, and the other way round.
    Clear();
    AssignFrom(resp);
    m_resp_kind = "PutObjectCopy";
    m_etag = resp.GetEtag();
    // The parsed ETag goes into the object's own field and, since the header copy is already done,
    // into the header map as well.
    BaseResp::SetEtag(m_etag);
    m_last_modified = resp.GetLastModified();
    m_version_id = resp.GetVersionId();
}

void CopyResp::CopyFromComplete(const CompleteMultiUploadResp& resp) {
    Clear();
    AssignFrom(resp);
    m_resp_kind = "Complete";
    m_location = resp.GetLocation();
    m_bucket = resp.GetBucket();
    m_key = resp.GetKey();
    // Only the header gets the ETag here. m_etag stays empty after Clear(), so CopyResp::GetEtag()
    // returns "".
    BaseResp::SetEtag(resp.GetEtag());
}

bool DeleteObjectsResp::ParseFromXmlString(const std::string& body) {
    ZID_XML_ROOT_OR_FAIL(xml, root, body, "DeleteResult", kParseError,
                         "Miss root node=DeleteResult, xml_body=%s");
    // Deleted and Error elements go into separate lists, each in document order. A child that
    // doesn't match leaves its field empty, and the entry is still appended.
    ZID_FOR_EACH_CHILD(node, root) {
        if (X::Is(node, "Deleted")) {
            DeletedInfo info;
            ZID_FOR_EACH_CHILD(field, node) {
                if (X::Is(field, "DeleteMarker")) {
                    info.m_delete_marker = X::Flag(field);
                } else if (!X::AssignText(field,
                                          {{"Key", &info.m_key},
                                           {"DeleteMarkerVersionId", &info.m_delete_marker_version_id},
                                           {"VersionId", &info.m_version_id}})) {
                    ZID_LOG_WARN("Unknown field in Deleted, field_name=%s", X::Name(field).c_str());
                }
            }
            m_deleted_infos.push_back(info);
        } else if (X::Is(node, "Error")) {
            ErrorInfo info;
            ZID_FOR_EACH_CHILD(field, node) {
                if (!X::AssignText(field, {{"Key", &info.m_key},
                                           {"Code", &info.m_code},
                                           {"Message", &info.m_message},
                                           {"VersionId", &info.m_version_id}})) {
                    ZID_LOG_WARN("Unknown field in Error, field_name=%s", X::Name(field).c_str());
                }
            }
            m_error_infos.push_back(info);
        } else {
            ZID_LOG_WARN("Unknown field in DeletResultnode, field_name=%s", X::Name(node).c_str());
        }
    }
    return true;
}

#undef kParseError

}  // namespace zuzezi_zid
