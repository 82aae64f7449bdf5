// Unpacking entries encrypted with the traditional PKWARE cipher: the right password
// unpacks them, no password or a wrong one refuses them, a refused or failed entry
// leaves nothing behind, and entries under other ciphers are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZipFacade.h"
#include "platform/FileManager.h"
#include "support/LocalServiceFixture.h"
#include "support/ZipFixture.h"
#include "UnzipFolderTest.h"

using zid_test::FileEntry;
using zid_test::RawZipEntry;
using zid_test::ReadBytes;

namespace {

using ZipFacadePasswordTest = zid_test::UnzipFolderTest;

// Longer than one read chunk, so decryption carries on across reads.
const std::string kSecret = "UNIQUE-SECRET-" + std::string(9000, 's') + "-END";

RawZipEntry Locked(const std::string& name, bool stored, bool descriptor, const std::string& password = "pw") {
    RawZipEntry e = zid_test::Raw(FileEntry(name, kSecret));
    e.stored = stored;
    e.descriptor = descriptor;
    e.password = password;
    e.dosDate = zid_test::DosDate(2021, 3, 4, 5, 6, 8);  // its time's high byte differs from the CRC's
    return e;
}

TEST_F(ZipFacadePasswordTest, TheRightPasswordUnpacks) {
    const struct {
        const char* name;
        bool stored;
        bool descriptor;  // the check byte is then the time's, not the CRC's
    } cases[] = {
        {"stored", true, false},
        {"deflated", false, false},
        {"stored, data descriptor", true, true},
        {"deflated, data descriptor", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dest_);
        const std::string zip =
            RawZip({Locked("secret.bin", c.stored, c.descriptor), zid_test::Raw(FileEntry("open.txt", "o"))});
        zplat::ErrorRecord err;
        EXPECT_TRUE(ZipFacade::UnzipFileAtPath(zip, dest_, true, "pw", &err)) << err.code << " " << err.description;
        EXPECT_TRUE(ReadBytes(dest_ + "/secret.bin") == kSecret);
        EXPECT_EQ(ReadBytes(dest_ + "/open.txt"), "o");
        EXPECT_TRUE(ZipFacade::IsPasswordValidForArchiveAtPath(zip, "pw", &err));
        EXPECT_FALSE(ZipFacade::IsPasswordValidForArchiveAtPath(zip, "wrong", &err));
    }
}

TEST_F(ZipFacadePasswordTest, RefusedOrFailedEntriesLeaveNoFile) {
    RawZipEntry plain_but_flagged = zid_test::Raw(FileEntry("secret.bin", kSecret));
    plain_but_flagged.flag |= 1;  // marked encrypted, its bytes as they are
    plain_but_flagged.stored = true;
    const std::string stored_zip =
        RawZip({zid_test::Raw(FileEntry("open.txt", "o")), Locked("secret.bin", true, false)});
    const std::string lucky = zid_test::WrongPasswordPassingTheCheck("pw", zid_test::CheckByteOf(kSecret));
    ASSERT_FALSE(lucky.empty());
    const struct {
        const char* name;
        std::string zip;
        std::string password;
        long code;
    } cases[] = {
        {"stored, no password", stored_zip, "", -2},
        {"deflated, no password",
         RawZip({zid_test::Raw(FileEntry("open.txt", "o")), Locked("secret.bin", false, false)}), "", -2},
        {"flagged but plain, no password", RawZip({zid_test::Raw(FileEntry("open.txt", "o")), plain_but_flagged}), "",
         -2},
        {"stored, wrong password", stored_zip, "wrong", -2},
        {"deflated, data descriptor, wrong password",
         RawZip({zid_test::Raw(FileEntry("open.txt", "o")), Locked("secret.bin", false, true)}), "wrong", -2},
        {"stored, wrong password passing the check byte", stored_zip, lucky, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dest_);
        zplat::ErrorRecord err;
        EXPECT_FALSE(ZipFacade::UnzipFileAtPath(c.zip, dest_, true, c.password, &err));
        EXPECT_EQ(err.domain, kZipFacadeErrorDomain);
        EXPECT_EQ(err.code, c.code) << err.description;
        EXPECT_EQ(ReadBytes(dest_ + "/open.txt"), "o");
        EXPECT_FALSE(zplat::ItemExists(dest_ + "/secret.bin"));
    }
}

// Other ciphers would be read as the traditional one: the entry is refused for what it
// is, even when its bytes decrypt with the traditional cipher and the right password.
TEST_F(ZipFacadePasswordTest, EntriesUnderOtherCiphersAreRefusedSayingWhy) {
    RawZipEntry strong = Locked("secret.bin", true, false);
    strong.flag |= 0x40;
    RawZipEntry aes = Locked("secret.bin", true, false);
    aes.method = 99;
    const struct {
        const char* name;
        RawZipEntry entry;
        const char* why;
    } cases[] = {
        {"strong encryption", strong, "Refused entry 1: it is flagged as strongly encrypted"},
        {"AES", aes, "Refused entry 1: it is encrypted with AES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dest_);
        const std::string zip = RawZip({zid_test::Raw(FileEntry("open.txt", "o")), c.entry});
        for (const char* password : {"pw", ""}) {
            zplat::ErrorRecord err;
            EXPECT_FALSE(ZipFacade::UnzipFileAtPath(zip, dest_, true, password, &err));
            EXPECT_EQ(err.domain, kZipFacadeErrorDomain);
            EXPECT_EQ(err.code, -2);
            EXPECT_EQ(err.description.rfind(c.why, 0), 0u) << err.description;
            EXPECT_FALSE(zplat::ItemExists(dest_ + "/secret.bin"));
        }
        EXPECT_EQ(ReadBytes(dest_ + "/open.txt"), "o");
    }
}

}  // namespace
