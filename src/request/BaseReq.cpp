/*
 * Holds a request's method, path, headers and query parameters, along with connect and receive
 * timeouts read from ClientSettings at construction. Headers are stored and read through SetField
 * and FieldValue. Parameters use plain map indexing, so a repeated name replaces the earlier
 * value. DumpText renders all of this for logging. The file also builds the XML body of an
 * access-control request and validates bucket names.
 */
#include "request/BaseReq.h"

#include <stdexcept>

#include "ClientSettings.h"
#include "request/XmlBodyWriter.h"
#include "util/FieldNames.h"
#include "util/LogUtil.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

namespace {

// Writes one tab-indented line per entry, in the map's key order.
void AppendMapLines(const std::map<std::string, std::string>& entries, std::string* out) {
    for (const auto& entry : entries) {
        *out += "\tkey=[" + entry.first + "], value=[" + entry.second + "]\n";
    }
}

// An absent key and an empty value both come back as an empty string.
std::string ValueOrEmpty(const std::map<std::string, std::string>& entries, const std::string& name) {
    auto it = entries.find(name);
    return it == entries.end() ? std::string() : it->second;
}

}  // namespace

BaseReq::BaseReq()
    : m_conn_timeout_in_ms(ClientSettings::GetConnTimeoutInms()),
      m_recv_timeout_in_ms(ClientSettings::GetRecvTimeoutInms()) {
    // Every request starts with this User-Agent. A later AddHeader with the same name goes through
    // the same SetField.
    AddHeader("User-Agent", "rir-ira-dov-v5.5.18");
}

void BaseReq::AddHeader(const std::string& name, const std::string& value) {
    SetField(&m_headers, name, value);
}

void BaseReq::AddHeaders(const std::map<std::string, std::string>& headers) {
    for (const auto& header : headers) SetField(&m_headers, header.first, header.second);
}

std::string BaseReq::GetHeader(const std::string& name) const {
    return FieldValue(m_headers, name);
}

void BaseReq::AddParam(const std::string& name, const std::string& value) {
    m_params[name] = value;
}

void BaseReq::AddParams(const std::map<std::string, std::string>& params) {
    for (const auto& param : params) m_params[param.first] = param.second;
}

std::string BaseReq::GetParam(const std::string& name) const {
    return ValueOrEmpty(m_params, name);
}

// Stored upper-cased, so "get" becomes "GET".
void BaseReq::SetMethod(const std::string& method) { m_method = StringUtil::ToUpperCopy(method); }

std::string BaseReq::DumpText() const {
    std::string text = "\nMethod=" + m_method + ", Path=" + m_path + "\n";
    text += "Headers={\n";
    AppendMapLines(m_headers, &text);
    text += "}\nParams={\n";
    AppendMapLines(m_params, &text);
    text += "}\n";
    return text;
}

// Returns false and leaves body untouched when the owner id or the grant list is empty. Each
// Grantee always carries the xsi namespace and type attribute. ID, DisplayName and URI are written
// only when non-empty, and Permission is always written.
bool GenerateAclRequestBody(const Owner& owner, const std::vector<Grant>& acl, std::string* body) {
    if (owner.m_id.empty() || acl.empty()) {
        ZID_LOG_ERR("Owner id or access control list is empty.");
        return false;
    }
    XmlBodyWriter xml;
    auto* root = xml.Root("AccessControlPolicy");
    auto* owner_node = xml.Add(root, "Owner");
    xml.Add(owner_node, "ID", owner.m_id);
    if (!owner.m_display_name.empty()) {
        xml.Add(owner_node, "DisplayName", owner.m_display_name);
    }
    auto* list = xml.Add(root, "AccessControlList");
    for (const Grant& grant : acl) {
        auto* grant_node = xml.Add(list, "Grant");
        auto* grantee = xml.Add(grant_node, "Grantee");
        xml.AddAttribute(grantee, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
        xml.AddAttribute(grantee, "xsi:type", grant.m_type);
        if (!grant.m_id.empty()) {
            xml.Add(grantee, "ID", grant.m_id);
        }
        if (!grant.m_display_name.empty()) {
            xml.Add(grantee, "DisplayName", grant.m_display_name);
        }
        if (!grant.m_uri.empty()) {
            xml.Add(grantee, "URI", grant.m_uri);
        }
        xml.Add(grant_node, "Permission", grant.m_perm);
    }
    xml.PrintTo(body);
    return true;
}

// Throws invalid_argument unless the name is valid; an empty name passes only when may_be_empty is
// set. Returns the argument itself, so it can be used inline, but the reference lives only as long
// as the caller's string.
const std::string& BaseReq::CheckedBucketName(const std::string& name, bool may_be_empty) {
    if (!(may_be_empty && name.empty()) && !StringUtil::IsValidBucketName(name)) {
        throw std::invalid_argument("Invalid bucket_name argument :" + name);
    }
    return name;
}

}  // namespace zuzezi_zid
