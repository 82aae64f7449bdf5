// Field names are one name in any spelling: the look-ups every reader of an answer or of a
// caller's fields goes through.
#include <gtest/gtest.h>

#include "util/FieldNames.h"

using namespace zuzezi_zid;

namespace {

// Each spelling is tried through FindField, FieldValue and HasField together, so the three
// look-ups must agree on a match whatever the letter case.
TEST(FieldNamesTest, AFieldIsFoundInAnySpelling) {
    const struct {
        const char* stored;  // the name as the answer or the caller wrote it
        const char* asked;   // the name the library looks for
    } rows[] = {
        {"ETag", "ETag"},
        {"etag", "ETag"},
        {"ETAG", "ETag"},
        {"eTaG", "ETag"},
        {"content-range", "Content-Range"},
        {"CONTENT-RANGE", "Content-Range"},
        {"X-Zid-Request-Id", "x-zid-request-id"},
        {"x-zid-hash-crc64ecma", "X-ZID-HASH-CRC64ECMA"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.stored) + " asked as " + row.asked);
        // The stored name sits beside two other fields, so a look-up must pick the one named
        // rather than any field present.
        const FieldMap fields = {{"Content-Length", "10"}, {row.stored, "v"}, {"Date", "d"}};
        const std::string* found = FindField(fields, row.asked);
        // ASSERT ends the row here so a missing field is never dereferenced below.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, "v");
        EXPECT_EQ(FieldValue(fields, row.asked), "v");
        EXPECT_TRUE(HasField(fields, row.asked));
    }
}

TEST(FieldNamesTest, NamesThatOnlyLookAlikeAreOtherFields) {
    // Each name shares letters with ETag, as an extension, a suffix, a prefix or inside a longer
    // name; none matches, so only the whole name counts.
    const FieldMap fields = {{"ETag2", "a"}, {"Tag", "b"}, {"x-zid-meta-etag", "c"}, {"ETa", "d"}};
    EXPECT_EQ(FindField(fields, "ETag"), nullptr);
    // A missing field reads as the empty string, and an empty map holds nothing.
    EXPECT_EQ(FieldValue(fields, "ETag"), "");
    EXPECT_FALSE(HasField(fields, "ETag"));
    EXPECT_FALSE(HasField({}, "ETag"));
    EXPECT_FALSE(SameFieldName("Range", "Rang"));
    EXPECT_TRUE(SameFieldName("range", "RANGE"));
}

TEST(FieldNamesTest, TheExactSpellingWinsWhereTwoAreGiven) {
    const FieldMap fields = {{"ETag", "\"exact\""}, {"etag", "\"lower\""}};
    EXPECT_EQ(FieldValue(fields, "ETag"), "\"exact\"");
    // EtagOf takes the value found by the exact spelling and strips the surrounding double quotes;
    // an unquoted value comes back as it is, and no ETag field gives "".
    EXPECT_EQ(EtagOf(fields), "exact");
    EXPECT_EQ(EtagOf({{"etag", "\"d41d8cd98f00b204e9800998ecf8427e\""}}),
              "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(EtagOf({{"ETAG", "plain"}}), "plain");
    EXPECT_EQ(EtagOf({{"Other", "x"}}), "");
}

TEST(FieldNamesTest, SettingAFieldLeavesOneSpellingOfIt) {
    FieldMap fields = {{"content-type", "a"}, {"CONTENT-TYPE", "b"}, {"Content-Length", "1"}};
    // Both other spellings are removed and one entry is left under the spelling given; the second
    // call replaces the spelling as well as the value.
    SetField(&fields, "Content-Type", "c");
    EXPECT_EQ(fields, (FieldMap{{"Content-Length", "1"}, {"Content-Type", "c"}}));
    SetField(&fields, "content-type", "d");
    EXPECT_EQ(fields, (FieldMap{{"Content-Length", "1"}, {"content-type", "d"}}));
}

TEST(FieldNamesTest, AnAccessControlIsGivenInFieldsOfAnySpelling) {
    const struct {
        FieldMap fields;
        bool gives;
    } rows[] = {
        {{{"x-zid-acl", "private"}}, true},
        {{{"X-Zid-Acl", "private"}}, true},
        {{{"X-ZID-GRANT-READ", "id=\"1\""}}, true},
        {{{"x-zid-grant-Write", "id=\"1\""}}, true},
        {{{"X-Zid-Grant-Full-Control", "id=\"1\""}}, true},
        {{{"x-zid-acl-other", "x"}, {"Content-Type", "text/xml"}}, false},
        {{}, false},
    };
    // A name that only begins with x-zid-acl gives no access control; the grant names count in any
    // case.
    for (const auto& row : rows) {
        EXPECT_EQ(GivesAclInFields(row.fields), row.gives)
            << (row.fields.empty() ? std::string("(none)") : row.fields.begin()->first);
    }
}

}  // namespace
