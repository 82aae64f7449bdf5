// Unpacking over items already in the destination: an entry replaces what stands in its
// place only once it checked whole, and an entry that fails leaves that item as it was.
// Unpacking into an empty folder writes the entries in place, nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ZipFacade.h"
#include "platform/FileManager.h"
#include "support/ZipFixture.h"
#include "UnzipFolderTest.h"

using zid_test::FileEntry;
using zid_test::LinkEntry;
using zid_test::RawZipEntry;
using zid_test::ReadBytes;

namespace {

using ZipFacadeReplaceTest = zid_test::UnzipFolderTest;

// Longer than one read chunk, so that a failure can come after data was written.
const std::string kPayload = "UNIQUE-PAYLOAD-" + std::string(9000, 'p') + "-END";

// What stands at a path: its kind, its bytes or target, its mode and identity.
struct Item {
    zplat::ItemType type = zplat::ItemType::None;
    std::string content;
    mode_t mode = 0;
    ino_t inode = 0;
};

Item ItemAt(const std::string& path) {
    Item item;
    item.type = zplat::ItemTypeAt(path);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        item.mode = st.st_mode & 07777;
        item.inode = st.st_ino;
    }
    if (item.type == zplat::ItemType::Symlink) {
        zplat::ReadLink(path, &item.content);
    } else if (item.type == zplat::ItemType::File) {
        item.content = ReadBytes(path);
    }
    return item;
}

// The item at `place` is what `before` recorded, and the only item in its folder.
void ExpectKeptAlone(const std::string& place, const Item& before) {
    const Item after = ItemAt(place);
    EXPECT_EQ(after.type, before.type);
    EXPECT_EQ(after.content, before.content);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(zplat::DirectoryEntries(zplat::DeletingLastPathComponent(place)),
              std::vector<std::string>{"f.bin"});
}

TEST_F(ZipFacadeReplaceTest, AnEntryThatFailsKeepsWhatWasInItsPlace) {
    RawZipEntry locked = zid_test::Raw(FileEntry("f.bin", kPayload));
    locked.stored = true;
    locked.password = "pw";
    const std::string lucky = zid_test::WrongPasswordPassingTheCheck("pw", zid_test::CheckByteOf(kPayload));
    ASSERT_FALSE(lucky.empty());
    RawZipEntry corrupt = zid_test::Raw(FileEntry("f.bin", kPayload));
    corrupt.stored = true;
    RawZipEntry broken = zid_test::Raw(FileEntry("f.bin", kPayload));
    broken.rawBody = zid_test::DeflatedThenBroken(kPayload.substr(0, 9000));  // fails after two chunks
    RawZipEntry bad_link = zid_test::Raw(LinkEntry("f.bin", "UNIQUE-TARGET"));
    bad_link.stored = true;
    const struct {
        const char* name;
        RawZipEntry entry;
        std::string password;
        const char* corrupt;  // stored bytes to damage, or none
        bool link_there;      // a link stands in the entry's place, else a file
        long code;
    } cases[] = {
        {"a wrong password passing the check byte", locked, lucky, nullptr, false, -3},
        {"stored data failing its CRC", corrupt, "", "UNIQUE-PAYLOAD", false, -3},
        {"deflated data that stops inflating part way", broken, "", nullptr, false, -4},
        {"a link whose target fails its CRC", bad_link, "", "UNIQUE-TARGET", false, -3},
        {"a file failing its CRC over a link", corrupt, "", "UNIQUE-PAYLOAD", true, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dest_);
        ASSERT_TRUE(zplat::CreateDirectory(dest_, true));
        const std::string place = dest_ + "/f.bin";
        if (c.link_there) {
            ASSERT_EQ(symlink("elsewhere", place.c_str()), 0);
        } else {
            zid_test::WriteBytes(place, "what was there\n");
            ASSERT_EQ(chmod(place.c_str(), 0751), 0);
        }
        const Item before = ItemAt(place);
        const std::string zip = RawZip({c.entry, zid_test::Raw(FileEntry("later.txt", "l"))});
        if (c.corrupt) zid_test::CorruptStoredData(zip, c.corrupt);

        zplat::ErrorRecord err;
        EXPECT_FALSE(ZipFacade::UnzipFileAtPath(zip, dest_, true, c.password, &err));
        EXPECT_EQ(err.code, c.code) << err.description;
        // Nothing of the failed entry is left beside it.
        ExpectKeptAlone(place, before);
    }
}

TEST_F(ZipFacadeReplaceTest, AWholeEntryReplacesTheFileAndKeepsItsModeWhereTheArchiveGivesNone) {
    ASSERT_TRUE(zplat::CreateDirectory(dest_, true));
    const std::string place = dest_ + "/f.bin";
    zid_test::WriteBytes(place, "what was there\n");
    ASSERT_EQ(chmod(place.c_str(), 0750), 0);
    const std::string zip = Zip({FileEntry("f.bin", kPayload, 0644)});
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(zip, dest_, false, true, "", nullptr, nullptr));
    EXPECT_TRUE(ReadBytes(place) == kPayload);
    EXPECT_EQ(zplat::PosixMode(place) & 07777, 0750);
    EXPECT_EQ(zplat::DirectoryEntries(dest_), std::vector<std::string>{"f.bin"});

    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(zip, dest_));
    EXPECT_EQ(zplat::PosixMode(place) & 07777, 0644);
}

TEST_F(ZipFacadeReplaceTest, ALaterEntryOfTheSameNameLeavesItsDateAndNoFailureToDateTheFirst) {
    zid_test::ZipEntrySpec first = FileEntry("a.txt", "first");
    first.dosDate = zid_test::DosDate(2001, 2, 3, 4, 5, 6);
    zid_test::ZipEntrySpec second = FileEntry("a.txt", "second");
    second.dosDate = zid_test::DosDate(2002, 3, 4, 5, 6, 8);
    const std::string zip = Zip({first, second});
    testing::internal::CaptureStderr();
    const bool ok = ZipFacade::UnzipFileAtPath(zip, dest_);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadBytes(dest_ + "/a.txt"), "second");
    time_t when = 0;
    ASSERT_TRUE(zplat::GetModificationDate(dest_ + "/a.txt", &when));
    EXPECT_EQ(when, 1015218368);  // 2002-03-04 05:06:08 UTC
    EXPECT_EQ(log.find("Set attributes failed"), std::string::npos) << log;
}

// Where the new item cannot be made beside the old one (a folder that takes no new name) or
// cannot be moved over it (an item that cannot be replaced), the entry fails, says why, and
// leaves the old item and nothing else.
TEST_F(ZipFacadeReplaceTest, AnItemThatCannotBeReplacedStaysAndNothingIsLeftBeside) {
    const struct {
        const char* name;
        zid_test::ZipEntrySpec entry;
        bool lock_folder;  // else the item itself
        const char* why;
    } cases[] = {
        {"a file into a folder that takes no new name", FileEntry("f.bin", kPayload), true, "Failed to open"},
        {"a link into a folder that takes no new name", LinkEntry("f.bin", "elsewhere"), true,
         "Failed to create symbolic link"},
        {"a file over an item that cannot be replaced", FileEntry("f.bin", kPayload), false, "Failed to replace"},
        {"a link over an item that cannot be replaced", LinkEntry("f.bin", "elsewhere"), false, "Failed to replace"},
    };
    std::string not_run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dest_);
        ASSERT_TRUE(zplat::CreateDirectory(dest_, true));
        const std::string place = dest_ + "/f.bin";
        zid_test::WriteBytes(place, "what was there\n");
        ASSERT_EQ(chmod(place.c_str(), 0640), 0);
        const Item before = ItemAt(place);
        const std::string zip = Zip({c.entry, FileEntry("later.txt", "l")});
        const std::string locked = c.lock_folder ? dest_ : place;
        // Without privileges a read-only folder takes no new name; root needs the flag.
        const bool folder_mode = c.lock_folder && geteuid() != 0;
        if (folder_mode ? chmod(dest_.c_str(), 0555) != 0 : !zid_test::SetImmutable(locked, true)) {
            not_run += std::string(not_run.empty() ? "" : "; ") + c.name;
            continue;
        }
        zplat::ErrorRecord err;
        const bool ok = ZipFacade::UnzipFileAtPath(zip, dest_, true, "", &err);
        ASSERT_TRUE(folder_mode ? chmod(dest_.c_str(), 0755) == 0 : zid_test::SetImmutable(locked, false));
        EXPECT_FALSE(ok);
        EXPECT_EQ(err.domain, zplat::kPosixErrorDomain);
        EXPECT_TRUE(err.code == EACCES || err.code == EPERM) << err.code;
        EXPECT_EQ(err.description.rfind(c.why, 0), 0u) << err.description;
        ExpectKeptAlone(place, before);
    }
    if (!not_run.empty()) GTEST_SKIP() << "cannot lock the item here for: " << not_run;
}

// What happens to the names of one folder while `run` runs, as "create NAME", "moved-to
// NAME", "moved-from NAME" and "delete NAME"; names not in `known` read "OTHER".
std::vector<std::string> FolderEvents(const std::string& folder, const std::set<std::string>& known,
                                      const std::function<void()>& run) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
        ADD_FAILURE() << "inotify: " << strerror(errno);
        if (fd >= 0) close(fd);
        return {};
    }
    run();
    std::vector<std::string> events;
    alignas(inotify_event) char buf[64 * 1024];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            const std::string name = ev->len ? ev->name : "";
            const char* what = ev->mask & IN_CREATE       ? "create "
                               : ev->mask & IN_MOVED_TO   ? "moved-to "
                               : ev->mask & IN_MOVED_FROM ? "moved-from "
                                                          : "delete ";
            events.push_back(what + (known.count(name) ? name : "OTHER"));
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    close(fd);
    return events;
}

TEST_F(ZipFacadeReplaceTest, AnEmptyFolderGetsTheEntriesInPlaceAndNothingElse) {
    const std::set<std::string> names = {"a.txt", "b.bin", "l", "d"};
    const std::string zip = Zip({FileEntry("a.txt", "a"), FileEntry("b.bin", kPayload), LinkEntry("l", "a.txt"),
                                 zid_test::DirEntry("d/")});
    const struct {
        const char* name;
        bool a_there;  // a.txt is in the folder before the run
        std::vector<std::string> events;
    } cases[] = {
        {"empty folder", false, {"create a.txt", "create b.bin", "create l", "create d"}},
        {"a.txt there", true,
         {"create OTHER", "moved-from OTHER", "moved-to a.txt", "create b.bin", "create l", "create d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dest_);
        ASSERT_TRUE(zplat::CreateDirectory(dest_, true));
        if (c.a_there) zid_test::WriteBytes(dest_ + "/a.txt", "old");
        bool ok = false;
        EXPECT_EQ(FolderEvents(dest_, names, [&] { ok = ZipFacade::UnzipFileAtPath(zip, dest_); }), c.events);
        EXPECT_TRUE(ok);
        EXPECT_EQ(ReadBytes(dest_ + "/a.txt"), "a");
        EXPECT_TRUE(ReadBytes(dest_ + "/b.bin") == kPayload);
    }
}

}  // namespace
