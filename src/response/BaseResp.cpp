/*
 * Holds a response's header map and raw body, with accessors for the Content-Length and ETag
 * fields, and parses an AccessControlPolicy document into owner fields and a list of grants.
 * ParseFromHeaders and ParseFromXmlString only store their input, so the base class keeps the text
 * as received. AssignFrom copies both parts, and AsyncResp takes both from a transfer handler's
 * response headers and body.
 */
#include "response/BaseResp.h"

#include "response/XmlBodyReader.h"
#include "trsf/TransferHandler.h"
#include "util/FieldNames.h"
#include "util/LogUtil.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

// Renders each header as "name = value" on its own line, in the map's key order, then appends the
// body unchanged.
std::string BaseResp::DumpText() const {
    std::string text;
    for (const auto& header : m_headers) {
        text += header.first + " = " + header.second + "\n";
    }
    return text + m_body;
}

void BaseResp::ParseFromHeaders(const std::map<std::string, std::string>& headers) {
    m_headers = headers;
}

bool BaseResp::ParseFromXmlString(const std::string& body) {
    m_body = body;
    return true;
}

std::string BaseResp::GetHeader(const std::string& name) const {
    return FieldValue(m_headers, name);
}

// A missing Content-Length reads as 0, the same as a header of "0"; HasNumericContentLength tells
// the two cases apart.
uint64_t BaseResp::GetContentLength() const {
    const std::string* value = FindField(m_headers, "Content-Length");
    return value ? StringUtil::ParseUint64(*value) : 0;
}

// True only for a non-empty run of ASCII digits: "123" passes, while "", "-1", " 12" or "1e3"
// fail, so a value can be checked before GetContentLength parses it.
bool BaseResp::HasNumericContentLength() const {
    const std::string* value = FindField(m_headers, "Content-Length");
    return value && !value->empty() &&
           value->find_first_not_of("0123456789") == std::string::npos;
}

void BaseResp::SetContentLength(uint64_t length) {
    SetField(&m_headers, "Content-Length", StringUtil::FormatUint64(length));
}

std::string BaseResp::GetEtag() const { return EtagOf(m_headers); }

void BaseResp::SetEtag(const std::string& etag) { SetField(&m_headers, "ETag", etag); }

// Self-assignment returns early, so the header map and body are never assigned from themselves.
void BaseResp::AssignFrom(const BaseResp& other) {
    if (this == &other) {
        return;
    }
    m_headers = other.m_headers;
    m_body = other.m_body;
}

// Returns false only when the body is not XML or lacks an AccessControlPolicy root; unknown
// children at any level are logged as warnings and skipped. Grants are appended to acl, so entries
// already in it stay.
bool BaseResp::ParseFromACLXMLString(const std::string& body, std::string* owner_id,
                                     std::string* owner_display_name, std::vector<Grant>* acl) {
    XmlBodyReader xml(body);
    if (!xml.Parsed()) {
        ZID_LOG_ERR("Parse string to xml doc error, xml_body=%s",
                    LogUtil::QuoteBody(body).c_str());
        return false;
    }
    auto* root = xml.Root("AccessControlPolicy");
    if (!root) {
        ZID_LOG_ERR("Miss root node=AccessControlPolicy, xml_body=%s",
                    LogUtil::QuoteBody(body).c_str());
        return false;
    }
    ZID_FOR_EACH_CHILD(node, root) {
        const std::string name = XmlBodyReader::Name(node);
        if (name == "Owner") {
            ZID_FOR_EACH_CHILD(field, node) {
                if (!XmlBodyReader::AssignText(field, {{"ID", owner_id},
                                                       {"DisplayName", owner_display_name}})) {
                    ZID_LOG_WARN("Unknown field in owner node, field_name=%s",
                                 XmlBodyReader::Name(field).c_str());
                }
            }
        } else if (name == "AccessControlList") {
            ZID_FOR_EACH_CHILD(grant_node, node) {
                if (!XmlBodyReader::Is(grant_node, "Grant")) {
                    ZID_LOG_WARN("Unknown field in AccessControlList node, field_name=%s",
                                 XmlBodyReader::Name(grant_node).c_str());
                    continue;
                }
                Grant grant;
                ZID_FOR_EACH_CHILD(field, grant_node) {
                    if (XmlBodyReader::Is(field, "Grantee")) {
                        // Left empty when the Grantee element has no xsi:type attribute; the value
                        // is copied by its size.
                        if (auto* type = field->first_attribute("xsi:type")) {
                            grant.m_type.assign(type->value(), type->value_size());
                        }
                        ZID_FOR_EACH_CHILD(grantee, field) {
                            if (!XmlBodyReader::AssignText(
                                    grantee, {{"ID", &grant.m_id},
                                              {"DisplayName", &grant.m_display_name},
                                              {"URI", &grant.m_uri}})) {
                                ZID_LOG_WARN("Unknown field in grantee node, field_name=%s",
                                             XmlBodyReader::Name(grantee).c_str());
                            }
                        }
                    } else if (!XmlBodyReader::AssignText(field, {{"Permission", &grant.m_perm}})) {
                        ZID_LOG_WARN("Unknown field in grant node, field_name=%s",
                                     XmlBodyReader::Name(field).c_str());
                    }
                }
                // A Grant element with no recognised children still adds an entry whose fields are
                // all empty.
                acl->push_back(grant);
            }
        } else {
            ZID_LOG_WARN("Unknown field in AccessControlPolicy node, field_name=%s", name.c_str());
        }
    }
    return true;
}

// A null handler leaves both headers and body empty.
AsyncResp::AsyncResp(const std::shared_ptr<TransferHandler>& handler) {
    if (handler) {
        SetHeaders(handler->GetRespHeaders());
        SetBody(handler->GetRespBody());
    }
}

}  // namespace zuzezi_zid
