/*
 * Reads, tests and sets fields in a string map by name without regard to ASCII case. FindField is
 * the single look-up the other readers build on: it tries the exact key, then scans every entry.
 * SetField erases the other spellings before assigning, so only one key for the name is left.
 */
#include "util/FieldNames.h"

#include <strings.h>

#include "util/StringUtil.h"

namespace zuzezi_zid {

bool SameFieldName(const std::string& a, const std::string& b) {
    // The size test is needed because strncasecmp compares only a.size() bytes: without it, "ETag"
    // against "ETagX" would compare equal.
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

const std::string* FindField(const FieldMap& fields, const std::string& name) {
    const auto exact = fields.find(name);
    if (exact != fields.end()) return &exact->second;
    // The scan is linear in the map's size. When several spellings are present, the first in the
    // map's byte order wins, and upper case sorts before lower, so "ETAG" is found before "etag".
    for (const auto& field : fields) {
        if (SameFieldName(field.first, name)) return &field.second;
    }
    return nullptr;
}

std::string FieldValue(const FieldMap& fields, const std::string& name) {
    const std::string* value = FindField(fields, name);
    return value ? *value : std::string();
}

bool GivesAclInFields(const FieldMap& fields) {
    for (const char* name :
         {"x-zid-acl", "x-zid-grant-read", "x-zid-grant-write", "x-zid-grant-full-control"}) {
        if (HasField(fields, name)) return true;
    }
    return false;
}

std::string EtagOf(const FieldMap& answer) {
    // Looked up on every download and part: made once, and never destroyed, since a transfer
    // thread may still read it while the process exits.
    static const std::string& kEtag = *new std::string("ETag");
    const std::string* found = FindField(answer, kEtag);
    return found ? StringUtil::StripEnclosing(*found, "\"") : std::string();
}

void SetField(FieldMap* fields, const std::string& name, const std::string& value) {
    for (auto it = fields->begin(); it != fields->end();) {
        // The exact spelling is kept so that the assignment below overwrites it in place. erase
        // returns the next iterator, so the loop goes on without skipping an entry.
        if (it->first != name && SameFieldName(it->first, name)) {
            it = fields->erase(it);
        } else {
            ++it;
        }
    }
    (*fields)[name] = value;
}

}  // namespace zuzezi_zid
