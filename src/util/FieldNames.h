#pragma once

// HTTP field names compare without regard to case: a proxy or an HTTP/2 front writes them in
// lower case, a server may write "ETAG". Every look-up of a field by name, in an answer or in
// what a caller set, goes through here; internal to the library.

#include <map>
#include <string>

namespace zuzezi_zid {

using FieldMap = std::map<std::string, std::string>;

// Whether two field names are one name.
bool SameFieldName(const std::string& a, const std::string& b);

// The value of the field `name` in any spelling (the exact one first, so the common answer
// costs one map look-up); null when there is none.
const std::string* FindField(const FieldMap& fields, const std::string& name);

// The value of the field `name` in any spelling; empty when there is none.
std::string FieldValue(const FieldMap& fields, const std::string& name);

// Whether a field `name` is there in any spelling.
inline bool HasField(const FieldMap& fields, const std::string& name) {
    return FindField(fields, name) != nullptr;
}

// Whether the fields give an access control themselves ("x-zid-acl" or a "x-zid-grant-*"), in
// place of a policy document in the body.
bool GivesAclInFields(const FieldMap& fields);

// The answer's ETag without its quotes; empty when it gives none.
std::string EtagOf(const FieldMap& answer);

// Sets the field `name`, dropping every other spelling of it, so that exactly one value
// travels: the one set last (and, for a field the client owns, the one that was signed).
void SetField(FieldMap* fields, const std::string& name, const std::string& value);

}  // namespace zuzezi_zid
