// Unpacking archives made at test time: names, folders, links, modes, dates, callbacks,
// errors, and archives that try to leave their destination (zip64 archives have a file of
// their own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ZipFacade.h"
#include "platform/FileManager.h"
#include "support/LocalServiceFixture.h"
#include "support/ScopedEnv.h"
#include "support/ZipFixture.h"
#include "UnzipFolderTest.h"

using zid_test::DirEntry;
using zid_test::DosEntry;
using zid_test::FileEntry;
using zid_test::LinkEntry;
using zid_test::ReadBytes;
using zid_test::WriteZip;

namespace {

using ZipFacadeUnzipTest = zid_test::UnzipFolderTest;

// One archive carries each kind of entry the run must tell apart: a UTF-8 name, a name for
// DosEntry, an empty folder, a dated file, a setuid file, a dated link and an executable. The
// checks below then read each one back from disk.
TEST_F(ZipFacadeUnzipTest, UnpacksNamesFoldersLinksModesAndDates) {
    zid_test::ZipEntrySpec dated = FileEntry("dated.txt", "d", 0640);
    dated.dosDate = zid_test::DosDate(2020, 5, 6, 7, 8, 10);
    // The archive asks for 04755, but the mode table below expects 0755, so the setuid bit must
    // not survive unpacking.
    zid_test::ZipEntrySpec setuid = FileEntry("bin/tool", "#!/bin/sh\n", 04755);
    zid_test::ZipEntrySpec link = LinkEntry("bin/alias", "tool");
    link.dosDate = zid_test::DosDate(2001, 2, 3, 4, 5, 6);
    std::string zip = Zip({FileEntry("目录/文件.txt", "utf8"), DosEntry("caf\x82.txt", "cp437"), DirEntry("empty/"),
                           dated, setuid, link, FileEntry("exec.sh", "x", 0700)});
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(zip, dest_));

    EXPECT_EQ(ReadBytes(dest_ + "/目录/文件.txt"), "utf8");
    // The byte name given to DosEntry is read as code page 437, as in the first NameDecoding case,
    // and lands on disk as "café.txt".
    EXPECT_EQ(ReadBytes(dest_ + "/café.txt"), "cp437");
    EXPECT_TRUE(zplat::IsDirectory(dest_ + "/empty"));
    std::string target;
    ASSERT_TRUE(zplat::ReadLink(dest_ + "/bin/alias", &target));
    EXPECT_EQ(target, "tool");

    const struct {
        const char* name;
        long mode;
    } modes[] = {{"dated.txt", 0640}, {"bin/tool", 0755}, {"exec.sh", 0700}, {"café.txt", 0600}};
    for (const auto& m : modes) {
        EXPECT_EQ(zplat::PosixMode(dest_ + "/" + m.name) & 07777, m.mode) << m.name;
    }
    time_t when = 0;
    ASSERT_TRUE(zplat::GetModificationDate(dest_ + "/dated.txt", &when));
    EXPECT_EQ(when, 1588748890);  // 2020-05-06 07:08:10 UTC
    // A link's date goes on the link itself, not on what it points to.
    ASSERT_TRUE(zplat::GetModificationDate(dest_ + "/bin/alias", &when));
    EXPECT_EQ(when, 981173106);  // 2001-02-03 04:05:06 UTC
    ASSERT_TRUE(zplat::GetModificationDate(dest_ + "/bin/tool", &when));
    // bin/tool is the link's target and has no date of its own. Any value other than the link's
    // date shows that the link's date went on the link and not through it.
    EXPECT_NE(when, 981173106);
}

// Every stored mode loses its group-write, other-write, setuid, setgid and sticky bits, and keeps
// the rest. For example, 02775 minus 02000 and 0020 gives 0755, 0602 minus 0002 gives 0600, and
// 0640 has none of these bits, so it stays as it is.
TEST_F(ZipFacadeUnzipTest, FilesAreNeverGroupOrWorldWritable) {
    // An installer run as root must not leave the program writable by other users.
    const struct {
        const char* name;
        unsigned stored;
        long mode;
    } cases[] = {
        {"all.bin", 0777, 0755}, {"rw.txt", 0666, 0644}, {"group.bin", 02775, 0755},
        {"setuid.bin", 04777, 0755}, {"other.txt", 0602, 0600}, {"kept.txt", 0640, 0640},
    };
    std::vector<zid_test::ZipEntrySpec> entries;
    // Each case becomes one entry holding "x" with its stored mode, so a single run covers all
    // six.
    for (const auto& c : cases) entries.push_back(FileEntry(c.name, "x", c.stored));
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(Zip(entries), dest_));
    for (const auto& c : cases) {
        EXPECT_EQ(zplat::PosixMode(dest_ + "/" + c.name) & 07777, c.mode) << c.name;
    }

    // Without the archive's modes, a file written over one that had such bits loses them.
    for (const auto& c : cases) ASSERT_EQ(chmod((dest_ + "/" + c.name).c_str(), c.stored), 0) << c.name;
    // Only the forbidden bits 07022 are checked after this run, not an exact mode, because the
    // files are written over items that had those bits set just before.
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(Zip(entries), dest_, false, true, "", nullptr, nullptr));
    for (const auto& c : cases) {
        EXPECT_EQ(zplat::PosixMode(dest_ + "/" + c.name) & 07022, 0) << c.name;
    }
}

TEST_F(ZipFacadeUnzipTest, NoDateInTheArchiveLeavesTheDateOfWriting) {
    std::string zip = Zip({FileEntry("f.txt", "f"), DirEntry("d/")});
    // ZeroEntryDates rewrites the dates inside the built archive to zero. The willUnzipFile hook
    // then records what the run actually saw, so the test is not passed by an archive that still
    // holds a date.
    zid_test::ZeroEntryDates(zip);
    unz_file_info64 seen = {};
    ZipFacadeDelegate d;
    d.willUnzipFile = [&](long, long, const std::string&, const unz_file_info64& info) { seen = info; };
    const time_t before = time(nullptr);
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(zip, dest_, &d));
    EXPECT_EQ(seen.dosDate, 0u);
    for (const char* item : {"f.txt", "d"}) {
        time_t when = 0;
        ASSERT_TRUE(zplat::GetModificationDate(dest_ + "/" + item, &when));
        // The date may be up to two seconds earlier than the moment taken before the run, and no
        // upper bound is checked. Both the file and the folder entry are held to this.
        EXPECT_GE(when, before - 2) << item;
    }
}

// Each case gives the name bytes, the version-made-by value and the general-purpose flag. Version
// 20 has a zero upper byte and is treated as MS-DOS. 0x314 has 3 in its upper byte and is treated
// as Unix. Flag 0x800 marks the name as UTF-8.
TEST_F(ZipFacadeUnzipTest, NameDecoding) {
    const struct {
        std::string raw;
        unsigned long version;
        unsigned long flag;
        std::string expect;
    } cases[] = {
        {"caf\x82", 20, 0, "café"},                          // MS-DOS made, no UTF-8 flag: CP437
        {"\xe5\xb2\x9a", 20, 0x800, "岚"},                   // UTF-8 flag wins
        {"\xe5\xb2\x9a", 0x314, 0, "岚"},                    // Unix made, valid UTF-8
        {"\xe1\xb0", 0x314, 0, "岚"},                        // not UTF-8: the guess finds GB18030
        {"plain", 0x314, 0, "plain"},
    };
    for (const auto& c : cases) {
        // The length is passed explicitly, so the decoder is given the exact byte count of each
        // raw name.
        EXPECT_EQ(ZipFacade::FilenameStringWithCString(c.raw.c_str(), c.version, c.flag, c.raw.size()), c.expect)
            << c.raw;
    }
    // Each byte becomes two uppercase hex digits, with leading zeros kept. The leading NUL byte is
    // counted because the string is built with an explicit length of 4.
    EXPECT_EQ(ZipFacade::HexString(std::string("\x00\x1f\xab\xff", 4)), "001FABFF");
}

// Sanitising removes leading ".." segments and a leading slash, turns backslashes into slashes,
// resolves "." and "x/..", drops a trailing slash and merges double slashes. It leaves percent
// signs undecoded. So "a/./b/../c" becomes "a/c", and ".." alone becomes the empty name.
TEST_F(ZipFacadeUnzipTest, SanitisedNames) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"../evil.txt", "evil.txt"}, {"../../x", "x"},     {"/abs/x", "abs/x"},
                 {"a\\b", "a/b"},              {"a/./b/../c", "a/c"}, {"..", ""},
                 {"dir/", "dir"},              {"a//b", "a/b"},       {"%41 b", "%41 b"}};
    for (const auto& c : cases) EXPECT_EQ(ZipFacade::SanitizedPath(c.in), c.out) << c.in;
}

TEST_F(ZipFacadeUnzipTest, ClimbingNamesLandInside) {
    std::string zip = Zip({FileEntry("../evil.txt", "e"), FileEntry("/abs/x", "a")});
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(zip, dest_));
    EXPECT_EQ(ReadBytes(dest_ + "/evil.txt"), "e");
    EXPECT_EQ(ReadBytes(dest_ + "/abs/x"), "a");
    // dir_ is the folder that holds the destination: the link "../elsewhere" in the last test of
    // the links case reaches dir_/elsewhere. A name that had climbed once would have landed here.
    EXPECT_FALSE(zplat::ItemExists(dir_ + "/evil.txt"));
}

TEST_F(ZipFacadeUnzipTest, NamesOfNoItemBelowTheDestination) {
    // A folder entry naming the destination itself adds nothing and is passed over; a file
    // or link has nowhere to go and is refused.
    const struct {
        const char* name;
        zid_test::ZipEntrySpec entry;
        bool refused;
    } cases[] = {
        {"folder ./", DirEntry("./"), false},
        {"folder ../", DirEntry("../"), false},
        {"folder a/..", DirEntry("a/../"), false},
        {"file ..", FileEntry("..", "dots"), true},
        {"file .", FileEntry(".", "dot"), true},
        {"file a/..", FileEntry("a/..", "x"), true},
        {"link ..", LinkEntry("..", "after.txt"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination is removed before each case, so the run creates it. The listings below
        // therefore show only what that run made.
        zplat::RemoveItem(dest_);
        zplat::ErrorRecord err;
        const bool ok = ZipFacade::UnzipFileAtPath(Zip({c.entry, FileEntry("after.txt", "a")}), dest_, true, "", &err);
        if (c.refused) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err.domain, kZipFacadeErrorDomain);
            EXPECT_EQ(err.code, -7) << err.description;
            // A refused entry stops the run before "after.txt" is written, so the destination is
            // left empty.
            EXPECT_EQ(zplat::DirectoryEntries(dest_), std::vector<std::string>{});
        } else {
            EXPECT_TRUE(ok) << err.description;
            // A folder entry that reduces to the destination itself is passed over without an
            // error, and the run goes on to write the next entry.
            EXPECT_EQ(zplat::DirectoryEntries(dest_), std::vector<std::string>{"after.txt"});
        }
    }
}

TEST_F(ZipFacadeUnzipTest, LinksThatLeaveTheDestinationOrLoopAreRefused) {
    const struct {
        const char* name;
        std::vector<zid_test::ZipEntrySpec> entries;
        // The name of the item that must not appear in dir_ if the escape had worked, or null
        // where only the refusal is checked.
        const char* outside;
        const char* text = nullptr;
    } cases[] = {
        {"a link to itself", {LinkEntry("l", "l"), FileEntry("l/f", "x")}, nullptr,
         "entry path runs into a loop of symbolic links: l/f"},
        {"two links to each other", {LinkEntry("a", "b"), LinkEntry("b", "a"), FileEntry("a/f", "x")}, nullptr,
         "entry path runs into a loop of symbolic links: a/f"},
        {"absolute target", {LinkEntry("l", "/tmp")}, nullptr},
        {"climbing target", {LinkEntry("sub/l", "../../x")}, nullptr},
        {"file through an absolute link",
         {LinkEntry("l", "/nonexistent-zid-target"), FileEntry("l/f.txt", "x")}, nullptr},
        {"file through a link made by an earlier entry that points outside via a sibling",
         {LinkEntry("l", "."), LinkEntry("m", "l/../.."), FileEntry("m/escaped.txt", "x")}, "escaped.txt"},
        // Named two folders deep, "m" lies in the destination itself: its ".." is outside.
        {"link written through a link, climbing from where it lies",
         {LinkEntry("a/l", ".."), LinkEntry("a/l/m", "../outside"), FileEntry("a/l/m/f.txt", "x")}, "outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dest_);
        zplat::ErrorRecord err;
        EXPECT_FALSE(ZipFacade::UnzipFileAtPath(Zip(c.entries), dest_, true, "", &err));
        EXPECT_EQ(err.domain, kZipFacadeErrorDomain);
        EXPECT_EQ(err.code, -7);
        // Only checked where a case names an escape target. It confirms that the refused entry
        // left nothing in dir_, the folder one level above the destination.
        if (c.outside) EXPECT_FALSE(zplat::ItemExists(dir_ + "/" + c.outside));
        // The exact text is compared only for the two loop cases. The other cases are held to the
        // domain and to code -7 alone.
        if (c.text) EXPECT_EQ(err.description, c.text);
    }

    // A link that was there before the archive is followed no further than the destination.
    zplat::RemoveItem(dest_);
    ASSERT_TRUE(zplat::CreateDirectory(dest_, true));
    ASSERT_TRUE(zplat::CreateDirectory(dir_ + "/elsewhere", true));
    // The link exists before the run and points at dir_/elsewhere, a sibling folder of the
    // destination. The facade must check it as carefully as links it made itself.
    ASSERT_EQ(symlink("../elsewhere", (dest_ + "/ext").c_str()), 0);
    zplat::ErrorRecord err;
    EXPECT_FALSE(ZipFacade::UnzipFileAtPath(Zip({FileEntry("ext/f.txt", "x")}), dest_, true, "", &err));
    EXPECT_EQ(err.code, -7);
    EXPECT_EQ(err.domain, kZipFacadeErrorDomain);
    EXPECT_EQ(err.description, "entry path leads out of the destination through a symbolic link: ext/f.txt");
    // The sibling folder stays empty, so the refusal came before any write through the old link.
    EXPECT_EQ(zplat::DirectoryEntries(dir_ + "/elsewhere"), std::vector<std::string>{});
}

// The links below `folder` that lead out of it, as the kernel follows them.
std::vector<std::string> LinksLeadingOut(const std::string& folder) {
    std::vector<std::string> out;
    // realpath with a null buffer allocates the result, which is freed right after it is copied
    // into a string.
    char* real_folder = realpath(folder.c_str(), nullptr);
    // A one-item marker list makes every comparison against an empty list fail when the folder
    // cannot be resolved.
    if (!real_folder) return {"(no folder)"};
    // The trailing slash keeps a sibling whose name begins like the folder's out of "inside". For
    // example, "/t/outside/" does not start with "/t/out/".
    const std::string inside = std::string(real_folder) + "/";
    free(real_folder);
    for (const std::string& rel : zplat::Subpaths(folder)) {
        const std::string path = folder + "/" + rel;
        if (zplat::ItemTypeAt(path) != zplat::ItemType::Symlink) continue;
        std::error_code ec;
        // weakly_canonical follows the links that exist and keeps any missing tail as written, so
        // a dangling link is still judged by where it would lead. If resolution fails, the error
        // code is set and the link counts as leading out.
        std::string to = std::filesystem::weakly_canonical(path, ec).string();
        // "/" is added to the resolved path before comparing, so a link to the folder itself
        // ("/t/out" becomes "/t/out/") counts as inside.
        if (ec || (to + "/").compare(0, inside.size(), inside) != 0) out.push_back(rel + " -> " + to);
    }
    return out;
}

TEST_F(ZipFacadeUnzipTest, LinkChainsThatLeadOutAreRefused) {
    // Each link of the chain looks inside on its own; read through the ones before it,
    // "e" is four folders above the destination.
    const std::vector<zid_test::ZipEntrySpec> chain = {LinkEntry("b", "."), LinkEntry("c", "b/.."),
                                                       LinkEntry("d", "c/.."), LinkEntry("e", "d/..")};
    // Returns the chain followed by the given entries, so each case keeps the chain's order and
    // adds its own ending.
    auto with = [&](std::vector<zid_test::ZipEntrySpec> tail) {
        std::vector<zid_test::ZipEntrySpec> all = chain;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const struct {
        const char* name;
        std::vector<zid_test::ZipEntrySpec> entries;
    } cases[] = {
        {"a link at the chain's end", with({LinkEntry("config", "e/victim")})},
        {"a file written through the chain", with({FileEntry("e/victim", "x")})},
        {"a name made a link after a link climbed through it", {LinkEntry("c", "b/.."), LinkEntry("b", ".")}},
        {"a folder replaced by a link after a link climbed through it",
         {DirEntry("f/"), LinkEntry("q", "f/.."), LinkEntry("f", ".")}},
    };
    // The destination sits four empty folders deep. A chain that escaped would land in a real
    // folder, and the listings below would show what it left there.
    const std::string base = dir_ + "/x1/x2/x3/x4";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dir_ + "/x1");
        const std::string dest = base + "/out";
        zplat::ErrorRecord err;
        // Removing x1 before each case means the run itself creates the whole path down to "out".
        EXPECT_FALSE(ZipFacade::UnzipFileAtPath(Zip(c.entries), dest, true, "", &err));
        EXPECT_EQ(err.code, -7) << err.description;
        EXPECT_EQ(LinksLeadingOut(dest), std::vector<std::string>{});
        // Above the destination, only the folders that lead to it.
        std::string above = dir_ + "/x1";
        // Each level must hold exactly the next folder on the way down, so nothing was written
        // above the destination.
        for (const char* child : {"x2", "x3", "x4", "out"}) {
            EXPECT_EQ(zplat::DirectoryEntries(above), std::vector<std::string>{child}) << above;
            above += std::string("/") + child;
        }
    }
}

// Links appear both before and after their targets in the archive order. "MacOS/run" climbs one
// level at its start, and "MacOS/self" resolves back to MacOS itself.
TEST_F(ZipFacadeUnzipTest, FrameworkLinksUnpackAndReadThrough) {
    const std::string fw = "Frameworks/Z.framework/";
    // Links before and after their targets, climbing at their start only.
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(
        Zip({LinkEntry(fw + "Headers", "Versions/Current/Headers"), FileEntry(fw + "Versions/A/Lib", "lib"),
             LinkEntry(fw + "Versions/Current", "A"), LinkEntry(fw + "Lib", "Versions/Current/Lib"),
             FileEntry(fw + "Versions/A/Headers/z.h", "h"), LinkEntry("MacOS/run", "../" + fw + "Lib"),
             LinkEntry("MacOS/self", "./../MacOS/.")}),
        dest_));
    // The path is read through two links, Lib to Versions/Current/Lib and then Current to A, and
    // ends at the file Versions/A/Lib.
    EXPECT_EQ(ReadBytes(dest_ + "/" + fw + "Lib"), "lib");
    EXPECT_EQ(ReadBytes(dest_ + "/" + fw + "Headers/z.h"), "h");
    // "../Frameworks/Z.framework/Lib" taken from MacOS reaches the framework's Lib link, which
    // leads on to the file.
    EXPECT_EQ(ReadBytes(dest_ + "/MacOS/run"), "lib");
    EXPECT_EQ(zplat::ItemTypeAt(dest_ + "/MacOS/self"), zplat::ItemType::Symlink);
    EXPECT_EQ(LinksLeadingOut(dest_), std::vector<std::string>{});
}

TEST_F(ZipFacadeUnzipTest, LinksThatStayInsideAreCrossed) {
    // A framework as archivers write it: the version link first, then entries named
    // through it, a link among them.
    const std::string fw = "Frameworks/Z.framework/";
    // This name passes through the Current link, so the file must be written into Versions/A.
    zid_test::ZipEntrySpec info = FileEntry(fw + "Versions/Current/Info.txt", "info");
    info.dosDate = zid_test::DosDate(2001, 2, 3, 4, 5, 6);
    zid_test::ZipEntrySpec res = DirEntry(fw + "Versions/Current/Resources/");
    res.dosDate = zid_test::DosDate(2002, 3, 4, 5, 6, 8);
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(
        Zip({LinkEntry(fw + "Versions/Current", "A"), info, res,
             FileEntry(fw + "Versions/Current/Resources/r.txt", "r"),
             LinkEntry(fw + "Versions/Current/Lib", "../B/lib"), FileEntry(fw + "Versions/B/lib", "L"),
             LinkEntry(fw + "Info.txt", "Versions/Current/Info.txt")}),
        dest_));
    const std::string a = dest_ + "/" + fw + "Versions/A";
    EXPECT_EQ(zplat::ItemTypeAt(dest_ + "/" + fw + "Versions/Current"), zplat::ItemType::Symlink);
    EXPECT_EQ(ReadBytes(a + "/Info.txt"), "info");
    EXPECT_EQ(ReadBytes(a + "/Resources/r.txt"), "r");
    // The link made through Current lies in Versions/A, not beside Current.
    EXPECT_EQ(zplat::ItemTypeAt(a + "/Lib"), zplat::ItemType::Symlink);
    EXPECT_EQ(ReadBytes(a + "/Lib"), "L");
    EXPECT_EQ(ReadBytes(dest_ + "/" + fw + "Info.txt"), "info");
    // Dates land on what lies behind the link.
    time_t when = 0;
    ASSERT_TRUE(zplat::GetModificationDate(a + "/Info.txt", &when));
    EXPECT_EQ(when, 981173106);  // 2001-02-03 04:05:06 UTC
    ASSERT_TRUE(zplat::GetModificationDate(a + "/Resources", &when));
    // r.txt is written into Resources after the folder entry. Creating it would change the
    // folder's modification time, so the folder's date must be put on after that write to still
    // match here.
    EXPECT_EQ(when, 1015218368);  // 2002-03-04 05:06:08 UTC
    EXPECT_EQ(LinksLeadingOut(dest_), std::vector<std::string>{});
}

TEST_F(ZipFacadeUnzipTest, ExistingLinkInAFilesPlaceIsReplacedNotWrittenThrough) {
    // The victim lives outside the destination. A write that followed the old link would change
    // its text.
    const std::string victim = dir_ + "/victim.txt";
    zid_test::WriteBytes(victim, "untouched");
    ASSERT_TRUE(zplat::CreateDirectory(dest_, true));
    ASSERT_EQ(symlink(victim.c_str(), (dest_ + "/f.txt").c_str()), 0);
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(Zip({FileEntry("f.txt", "new")}), dest_));
    EXPECT_EQ(ReadBytes(victim), "untouched");
    EXPECT_EQ(zplat::ItemTypeAt(dest_ + "/f.txt"), zplat::ItemType::File);
    EXPECT_EQ(ReadBytes(dest_ + "/f.txt"), "new");
}

// The third argument false is the run that must keep "a.txt" as it stands. The listed delegate
// indices show which entries it still reports.
TEST_F(ZipFacadeUnzipTest, OverwriteRules) {
    ASSERT_TRUE(zplat::CreateDirectory(dest_ + "/keep", true));
    zid_test::WriteBytes(dest_ + "/a.txt", "old");
    // This file is not touched by the first archive. It is left for the second run, where a link
    // entry takes its place.
    zid_test::WriteBytes(dest_ + "/l", "a file where a link goes");
    std::string zip = Zip({FileEntry("a.txt", "new"), DirEntry("keep/"), FileEntry("keep/b.txt", "b")});
    std::vector<long> did;
    ZipFacadeDelegate d;
    d.didUnzipFileWithInfo = [&](long i, long, const std::string&, const unz_file_info64&) { did.push_back(i); };
    zplat::ErrorRecord err;
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(zip, dest_, false, "", &err, &d));
    EXPECT_EQ(ReadBytes(dest_ + "/a.txt"), "old");
    EXPECT_EQ(ReadBytes(dest_ + "/keep/b.txt"), "b");
    // Entry 0 ("a.txt") is skipped because the file exists, so no completion is reported for it.
    // Entry 1 is the existing folder "keep/", and it is still reported.
    EXPECT_EQ(did, (std::vector<long>{1, 2}));

    // This run uses the two-argument overload, which overwrites "a.txt" and replaces the plain
    // file "l" with a link.
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(Zip({FileEntry("a.txt", "new"), LinkEntry("l", "a.txt")}), dest_));
    EXPECT_EQ(ReadBytes(dest_ + "/a.txt"), "new");
    EXPECT_EQ(zplat::ItemTypeAt(dest_ + "/l"), zplat::ItemType::Symlink);
}

// The installer's log lines written while `run` runs.
std::vector<std::string> LoggedLines(const std::function<void()>& run) {
    // gtest's internal capture collects everything written to stderr while `run` runs. The
    // captured text is then split into lines, without their newlines.
    testing::internal::CaptureStderr();
    run();
    std::vector<std::string> lines;
    std::istringstream all(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(all, line);) lines.push_back(line);
    return lines;
}

TEST_F(ZipFacadeUnzipTest, EveryReplacementIsLoggedOnce) {
    // Cleared of its UTF-8 flag, this name goes to the charset guess. The guess decodes it to the
    // same "中.txt" as the first entry, so the second entry replaces the first.
    zid_test::ZipEntrySpec gb18030 = FileEntry("\xD6\xD0.txt", "second");  // "中" without the UTF-8 flag
    gb18030.flag = 0;
    const struct {
        const char* name;
        std::vector<zid_test::ZipEntrySpec> entries;
        std::string line;  // the one line expected, or empty for none
        const char* survivor;
        const char* content;
    } cases[] = {
        {"names decoding alike", {FileEntry("中.txt", "first"), gb18030},
         "[ZipFacade] Entry 1 \"中.txt\" replaces the file at \"" + dest_ + "/中.txt\"", "中.txt", "second"},
        {"duplicate names", {FileEntry("a.txt", "first"), FileEntry("a.txt", "second")},
         "[ZipFacade] Entry 1 \"a.txt\" replaces the file at \"" + dest_ + "/a.txt\"", "a.txt", "second"},
        {"a link in place of a filled folder", {DirEntry("d/"), FileEntry("d/f.txt", "f"), LinkEntry("d", "e")},
         "[ZipFacade] Entry 2 \"d\" replaces the folder at \"" + dest_ + "/d\"", "d", nullptr},
        {"nothing replaced", {FileEntry("a.txt", "first"), FileEntry("b.txt", "second")}, "", "b.txt", "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dest_);
        const std::string zip = Zip(c.entries);
        bool ok = false;
        const std::vector<std::string> lines = LoggedLines([&] { ok = ZipFacade::UnzipFileAtPath(zip, dest_); });
        EXPECT_TRUE(ok);
        std::vector<std::string> replacing;
        for (const std::string& line : lines) {
            // Only lines mentioning "replaces" are kept, so other log output from the run does not
            // affect the comparison.
            if (line.find("replaces") != std::string::npos) replacing.push_back(line);
        }
        EXPECT_EQ(replacing, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        if (c.content) {
            EXPECT_EQ(ReadBytes(dest_ + "/" + c.survivor), c.content);
        } else {
            // When the survivor is a link, only its type is checked, because its target "e" does
            // not exist.
            EXPECT_EQ(zplat::ItemTypeAt(dest_ + "/" + c.survivor), zplat::ItemType::Symlink);
        }
    }
}

TEST_F(ZipFacadeUnzipTest, DelegateAndHandlersSeeEveryStep) {
    // The "__MACOSX" entry is offered to the delegate but never written. "b/../c.txt" is sanitised
    // and lands as c.txt.
    std::string zip = Zip({FileEntry("a.txt", "aaaa"), FileEntry("__MACOSX/._a.txt", "meta"), FileEntry("b/../c.txt", "c")});
    const uint64_t size = static_cast<uint64_t>(zplat::FileSize(zip));
    std::vector<std::string> calls;
    std::vector<std::pair<uint64_t, uint64_t>> events;
    ZipFacadeDelegate d;
    d.willUnzipArchive = [&](const std::string& p, const unz_global_info64& g) {
        // The archive's entry count and the path it was opened from are both recorded.
        calls.push_back("willArchive " + std::to_string(g.number_entry) + (p == zip ? "" : " wrong path"));
    };
    d.progressEvent = [&](uint64_t pos, uint64_t total) { events.push_back({pos, total}); };
    d.shouldUnzipFile = [&](long i, long t, const std::string&, const unz_file_info64&) {
        calls.push_back("should " + std::to_string(i) + "/" + std::to_string(t));
        return true;
    };
    d.willUnzipFile = [&](long i, long, const std::string&, const unz_file_info64&) {
        calls.push_back("will " + std::to_string(i));
    };
    d.didUnzipFileAtPath = [&](long i, long, const std::string&, const std::string& out) {
        calls.push_back("did " + std::to_string(i) + " " + zplat::LastPathComponent(out));
    };
    d.didUnzipArchive = [&](const std::string&, const unz_global_info64&, const std::string& out) {
        calls.push_back(out == dest_ ? "didArchive" : "didArchive wrong");
    };
    std::vector<std::string> handled;
    bool completed = false;
    ZipProgressHandler progress = [&](const std::string& name, const unz_file_info64&, long i, long t) {
        handled.push_back(name + "@" + std::to_string(i) + "/" + std::to_string(t));
    };
    ZipCompletionHandler completion = [&](const std::optional<std::string>& p, bool ok,
                                          const std::optional<zplat::ErrorRecord>& e) {
        completed = ok && p && *p == zip && !e;
    };
    // In the long overload, the error pointer is null and the delegate, progress handler and
    // completion handler all receive calls.
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(zip, dest_, true, true, "", nullptr, &d, progress, completion));
    EXPECT_EQ(calls, (std::vector<std::string>{"willArchive 3", "should 0/3", "will 0", "did 0 a.txt", "should 1/3",
                                               "will 1", "should 2/3", "will 2", "did 2 c.txt", "didArchive"}));
    EXPECT_EQ(handled, (std::vector<std::string>{"a.txt@0/3", "c.txt@2/3"}));
    EXPECT_TRUE(completed);
    // There are five events: one at position 0, one after each of the three entries, and one at
    // the archive size.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events.front(), (std::pair<uint64_t, uint64_t>(0, size)));
    EXPECT_EQ(events.back(), std::make_pair(size, size));
    // The positions rise strictly up to the last entry's event. The final event is checked on its
    // own above, since it may repeat the archive size.
    for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_LT(events[i - 1].first, events[i].first);
    EXPECT_FALSE(zplat::ItemExists(dest_ + "/__MACOSX"));
}

TEST_F(ZipFacadeUnzipTest, DelegateCanCancel) {
    std::string zip = Zip({FileEntry("a.txt", "a"), FileEntry("b.txt", "b")});
    ZipFacadeDelegate d;
    int events = 0;
    d.progressEvent = [&](uint64_t, uint64_t) { ++events; };
    // Refusing entry 1 ends the run there. Entry 0 is already written and stays, while entry 1 is
    // never created.
    d.shouldUnzipFile = [](long i, long, const std::string&, const unz_file_info64&) { return i == 0; };
    std::optional<bool> reported;
    ZipCompletionHandler completion = [&](const std::optional<std::string>&, bool ok,
                                          const std::optional<zplat::ErrorRecord>&) { reported = ok; };
    EXPECT_FALSE(ZipFacade::UnzipFileAtPath(zip, dest_, true, true, "", nullptr, &d, nullptr, completion));
    EXPECT_TRUE(zplat::ItemExists(dest_ + "/a.txt"));
    EXPECT_FALSE(zplat::ItemExists(dest_ + "/b.txt"));
    EXPECT_EQ(events, 2);  // the start and entry 0: no final event after a cancel
    ASSERT_TRUE(reported.has_value());
    EXPECT_FALSE(*reported);
}

TEST_F(ZipFacadeUnzipTest, ErrorsAndTheirTexts) {
    // The file starts with a zip local-header signature but has nothing valid after it. It must
    // fail to open, exactly like a missing file.
    zid_test::WriteBytes(dir_ + "/garbage.zip", "PK\x03\x04 nothing like an archive");
    const struct {
        std::string path;
        std::string dest;
        long code;
        const char* text;
        bool opened;
    } cases[] = {
        {"", dest_, -6, "received invalid argument(s)", false},
        {dir_ + "/x.zip", "", -6, "received invalid argument(s)", false},
        {dir_ + "/missing.zip", dest_, -1, "failed to open zip file", false},
        {dir_ + "/garbage.zip", dest_, -1, "failed to open zip file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        zplat::ErrorRecord err;
        // The path starts out as a non-empty value, so the check below shows the completion
        // handler really cleared it.
        std::optional<std::string> path = std::string("unset");
        ZipCompletionHandler completion = [&](const std::optional<std::string>& p, bool ok,
                                              const std::optional<zplat::ErrorRecord>& e) {
            path = p;
            EXPECT_FALSE(ok);
            // ASSERT inside the lambda only leaves the lambda. The outer loop goes on to the next
            // case.
            ASSERT_TRUE(e.has_value());
            EXPECT_EQ(e->code, c.code);
        };
        EXPECT_FALSE(ZipFacade::UnzipFileAtPath(c.path, c.dest, true, true, "", &err, nullptr, nullptr, completion));
        EXPECT_EQ(err.domain, kZipFacadeErrorDomain);
        EXPECT_EQ(err.code, c.code);
        EXPECT_EQ(err.description, c.text);
        EXPECT_FALSE(path.has_value());  // no archive path when it was never opened
    }
}

// An entry whose data fails its check leaves nothing of its own: not its file, not its
// link, not what an archive it held would have unpacked.
TEST_F(ZipFacadeUnzipTest, CrcMismatchFailsAndLeavesNoFile) {
    const std::string inner = dir_ + "/inner.zip";
    WriteZip(inner, {FileEntry("deep.txt", "deep")});
    // The header's size and CRC are computed from this text, while the body is replaced by the
    // deflated bytes of inner.zip. The data read back therefore fails the CRC recorded in the
    // header.
    zid_test::RawZipEntry nested = zid_test::Raw(FileEntry("sub/x.zip", "not what the body inflates to"));
    nested.rawBody = zid_test::detail::Deflated(zid_test::Zip64EntrySpec{nested.name, ReadBytes(inner)});
    // The declared size is set to inner.zip's length, so the inflated length matches and only the
    // CRC differs.
    nested.declaredSize = ReadBytes(inner).size();
    const struct {
        const char* name;
        zid_test::RawZipEntry entry;
        const char* corrupt;  // stored bytes to damage, or none when the headers' CRC is wrong
        std::vector<std::string> absent;
    } cases[] = {
        {"a file", zid_test::Raw(FileEntry("data.bin", "UNIQUE-PAYLOAD-abcdef")), "UNIQUE-PAYLOAD-abcdef",
         {"data.bin"}},
        {"a link", zid_test::Raw(LinkEntry("link", "UNIQUE-TARGET-abcdef")), "UNIQUE-TARGET-abcdef", {"link"}},
        {"an archive unpacked in turn", nested, nullptr, {"sub/x.zip", "sub/deep.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dest_);
        zid_test::RawZipEntry entry = c.entry;
        // Entries without a custom body are stored rather than deflated, so CorruptStoredData can
        // find their literal bytes in the archive.
        entry.stored = entry.rawBody.empty();
        const std::string zip = RawZip({entry, zid_test::Raw(FileEntry("later.txt", "l"))});
        if (c.corrupt) zid_test::CorruptStoredData(zip, c.corrupt);
        zplat::ErrorRecord err;
        // Nesting level 1 would unpack sub/x.zip in turn. The test checks that neither it nor its
        // deep.txt is left behind.
        EXPECT_FALSE(ZipFacade::UnzipFileAtPath(zip, dest_, true, true, 1, "", &err, nullptr, nullptr, nullptr));
        EXPECT_EQ(err.code, -3);
        EXPECT_EQ(err.description, "crc check failed for file");
        for (const std::string& name : c.absent) {
            EXPECT_EQ(zplat::ItemTypeAt(dest_ + "/" + name), zplat::ItemType::None) << name;
        }
        // The run stops at the failing entry, so "later.txt" is never written.
        EXPECT_FALSE(zplat::ItemExists(dest_ + "/later.txt"));
    }
}

TEST_F(ZipFacadeUnzipTest, FileThatCannotBeCreatedFailsTheRun) {
    // A folder already stands where "a.txt" must go. Opening the file fails with EISDIR, and that
    // error is what the run reports.
    ASSERT_TRUE(zplat::CreateDirectory(dest_ + "/a.txt", true));  // a folder where the file goes
    zplat::ErrorRecord err;
    EXPECT_FALSE(ZipFacade::UnzipFileAtPath(Zip({FileEntry("a.txt", "x"), FileEntry("b.txt", "y")}), dest_, true, "",
                                            &err));
    EXPECT_EQ(err.domain, zplat::kPosixErrorDomain);
    EXPECT_EQ(err.code, EISDIR);
    EXPECT_FALSE(zplat::ItemExists(dest_ + "/b.txt"));

    zplat::RemoveItem(dest_);
    zid_test::WriteBytes(dir_ + "/blocker", "a file where a folder goes");
    // In this case the destination itself is a regular file, so "sub" cannot be created below it.
    EXPECT_FALSE(ZipFacade::UnzipFileAtPath(Zip({FileEntry("sub/f.txt", "x")}), dir_ + "/blocker", true, "", &err));
}

// Makes `file` impossible to delete for this process; false when that cannot be done here.
bool MakeUndeletable(const std::string& file, bool on) {
    // A process without root privileges cannot delete an entry from a folder lacking write
    // permission. Root ignores that permission, so for root the immutable flag is used instead.
    if (geteuid() != 0) {  // without privileges, a read-only folder does it
        return chmod(zplat::DeletingLastPathComponent(file).c_str(), on ? 0555 : 0755) == 0;
    }
    // Returns false when the flag cannot be set, and the caller then skips the test.
    return zid_test::SetImmutable(file, on);
}

TEST_F(ZipFacadeUnzipTest, TheLastErrorOfARunIsTheOneReported) {
    // A link whose place holds a folder that cannot be removed: the removal fails, then
    // the link itself; the second failure is reported.
    const std::string blocker = dest_ + "/l/keep.txt";
    // "l" is a folder whose content cannot be removed, so replacing it with a link fails twice.
    ASSERT_TRUE(zplat::CreateDirectory(dest_ + "/l", true));
    zid_test::WriteBytes(blocker, "k");
    if (!MakeUndeletable(blocker, true)) GTEST_SKIP() << "no way to make a file undeletable here";
    zplat::ErrorRecord err;
    const bool ok = ZipFacade::UnzipFileAtPath(Zip({LinkEntry("l", "target"), FileEntry("after.txt", "a")}), dest_,
                                               true, "", &err);
    // The blocker is unlocked before any EXPECT runs, so a failing check cannot leave an item
    // behind that the fixture is unable to delete.
    MakeUndeletable(blocker, false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err.domain, zplat::kPosixErrorDomain);
    // EEXIST comes from creating the link over the folder that is still there. This shows the
    // later failure wins over the earlier removal error.
    EXPECT_EQ(err.code, EEXIST);
    EXPECT_EQ(err.description.rfind("Failed to create symbolic link at \"" + dest_ + "/l\" to \"target\"", 0), 0u)
        << err.description;
    EXPECT_FALSE(zplat::ItemExists(dest_ + "/after.txt"));
}

TEST_F(ZipFacadeUnzipTest, EmptyArchiveIsASuccessWithTwoProgressEvents) {
    const std::string zip = dir_ + "/empty.zip";
    WriteZip(zip, {});
    // 22 bytes is an end-of-central-directory record with no comment, which is all an archive with
    // no entries holds.
    ASSERT_EQ(zplat::FileSize(zip), 22);
    std::vector<std::pair<uint64_t, uint64_t>> events;
    ZipFacadeDelegate d;
    d.progressEvent = [&](uint64_t pos, uint64_t total) { events.push_back({pos, total}); };
    EXPECT_TRUE(ZipFacade::UnzipFileAtPath(zip, dest_, &d));
    // With no entries, only the start event (0 of 22) and the final event (22 of 22) are sent.
    EXPECT_EQ(events, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 22}, {22, 22}}));
}

TEST_F(ZipFacadeUnzipTest, NestedArchivesByLevel) {
    const std::string inner = dir_ + "/inner.zip";
    WriteZip(inner, {FileEntry("deep.txt", "deep")});
    std::string outer = Zip({FileEntry("sub/x.ZIP", ReadBytes(inner))});
    // Level 0 leaves the inner archive as a plain file and does not unpack it.
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(outer, dest_, true, true, 0, "", nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(zplat::ItemExists(dest_ + "/sub/x.ZIP"));
    EXPECT_FALSE(zplat::ItemExists(dest_ + "/sub/deep.txt"));

    zplat::RemoveItem(dest_);
    // Level 1 unpacks "x.ZIP" into its own folder and removes the archive. The upper-case
    // extension still counts as an archive.
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(outer, dest_, true, true, 1, "", nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(zplat::ItemExists(dest_ + "/sub/x.ZIP"));
    EXPECT_EQ(ReadBytes(dest_ + "/sub/deep.txt"), "deep");
}

// ---- names and link targets the system would read otherwise -------------------------

using zid_test::Raw;
using zid_test::RawZipEntry;

// A literal's bytes, NUL bytes included.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
    // N counts the literal's terminating NUL. Taking N - 1 bytes keeps the embedded NULs, which a
    // plain const char* constructor would stop at.
    return std::string(s, N - 1);
}

// Shorthands for the raw entry forms of a file and a link, whose headers the tests then edit field
// by field.
RawZipEntry RawFile(const std::string& name, const std::string& data) { return Raw(FileEntry(name, data)); }
RawZipEntry RawLink(const std::string& name, const std::string& target) { return Raw(LinkEntry(name, target)); }

TEST_F(ZipFacadeUnzipTest, NamesHoldingANulByteAreRefused) {
    // Up to the first NUL of each segment the system would read "\xb0\xa1/../../..": three
    // folders above the destination.
    const std::string climb = Bytes("\xb0\xa1\0/..\0/..\0/..\0/");
    RawZipEntry dos_utf8 = RawFile(climb + "escaped.txt", "x");
    // A version-made-by value of 20 marks the entry as MS-DOS made, as in NameDecoding. Clearing
    // the flag below then sends the name to code page 437.
    dos_utf8.versionMadeBy = 20;
    RawZipEntry dos_cp437 = dos_utf8;
    dos_cp437.flag = 0;
    RawZipEntry unix_unflagged = RawFile(climb + "escaped.txt", "x");
    unix_unflagged.flag = 0;
    // The same climbing bytes used as a folder name must be refused too, not just created as a
    // folder.
    const RawZipEntry folder = Raw(DirEntry(climb + "made/"));
    const struct {
        const char* name;
        RawZipEntry entry;
    } cases[] = {
        {"Unix-made, UTF-8 flag", RawFile(climb + "escaped.txt", "x")},
        {"Unix-made, no flag", unix_unflagged},
        {"MS-DOS-made, UTF-8 flag", dos_utf8},
        {"MS-DOS-made, code page 437", dos_cp437},
        {"folder entry", folder},
        {"valid UTF-8 before the NUL", RawFile(Bytes("a\0/..\0/..\0/..\0/escaped.txt"), "x")},
        {"a NUL inside the last name", RawFile(Bytes("escaped.txt\0.app"), "x")},
    };
    // Three real folders stand above the destination. Each holds its own "escaped.txt", so an
    // escape at any depth would overwrite one of them.
    const std::string base = dir_ + "/p1/p2/p3";
    const std::string dest = base + "/out";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dir_ + "/p1");
        ASSERT_TRUE(zplat::CreateDirectory(dest, true));
        for (const std::string& level : {dir_ + "/p1", dir_ + "/p1/p2", base}) {
            zid_test::WriteBytes(level + "/escaped.txt", "untouched");
        }
        const std::string zip = dir_ + "/nul.zip";
        zid_test::WriteRawZip(zip, {c.entry, RawFile("after.txt", "a")});
        zplat::ErrorRecord err;
        EXPECT_FALSE(ZipFacade::UnzipFileAtPath(zip, dest, true, "", &err));
        EXPECT_EQ(err.domain, kZipFacadeErrorDomain);
        EXPECT_EQ(err.code, -7) << err.description;
        EXPECT_FALSE(zplat::ItemExists(dest + "/after.txt"));
        // The refusal comes before anything is written: the destination stays empty and
        // "after.txt" never appears.
        EXPECT_EQ(zplat::DirectoryEntries(dest), std::vector<std::string>{});
        const struct {
            std::string folder;
            const char* child;
        } levels[] = {{dir_ + "/p1", "p2"}, {dir_ + "/p1/p2", "p3"}, {base, "out"}};
        for (const auto& l : levels) {
            // Each level must still hold only its sentinel and the next folder down, with the
            // sentinel's text unchanged.
            EXPECT_EQ(zplat::DirectoryEntries(l.folder), (std::vector<std::string>{"escaped.txt", l.child}))
                << l.folder;
            EXPECT_EQ(ReadBytes(l.folder + "/escaped.txt"), "untouched") << l.folder;
        }
    }
}

TEST_F(ZipFacadeUnzipTest, FolderEntriesAreToldByTheDecodedName) {
    // Not UTF-8 despite the flag, these bytes decode as "x昞": the backslash is half of a
    // character, not the end of a folder's name.
    const std::string half_backslash = "x\x95\\";
    // The flag says UTF-8, but the bytes are not valid UTF-8. The decoded name has no trailing
    // backslash, so the entry is a file, not a folder.
    ASSERT_EQ(ZipFacade::FilenameStringWithCString(half_backslash.c_str(), 0x314, 0x800, 3), "x昞");
    zplat::ErrorRecord err;
    // A link stays a link whatever its name ends with.
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(
        Zip({FileEntry(half_backslash, "content"), DirEntry("dos\\"), LinkEntry("l/", "x昞")}), dest_, true, "", &err))
        << err.description;
    EXPECT_EQ(zplat::ItemTypeAt(dest_ + "/x昞"), zplat::ItemType::File);
    EXPECT_EQ(ReadBytes(dest_ + "/x昞"), "content");
    EXPECT_TRUE(zplat::IsDirectory(dest_ + "/dos"));
    EXPECT_EQ(ReadBytes(dest_ + "/l"), "content");
    EXPECT_EQ(zplat::ItemTypeAt(dest_ + "/l"), zplat::ItemType::Symlink);

    // A folder entry whose data would be dropped is refused.
    zplat::RemoveItem(dest_);
    // The name ends with a slash but the entry carries data. It is refused with -7, before
    // "after.txt" is written.
    EXPECT_FALSE(ZipFacade::UnzipFileAtPath(Zip({FileEntry("d/", "content"), FileEntry("after.txt", "a")}), dest_,
                                            true, "", &err));
    EXPECT_EQ(err.domain, kZipFacadeErrorDomain);
    EXPECT_EQ(err.code, -7) << err.description;
    EXPECT_EQ(zplat::DirectoryEntries(dest_), std::vector<std::string>{});
}

TEST_F(ZipFacadeUnzipTest, NameDecodingTakesTheWholeName) {
    // Valid UTF-8 and a guessed charset alike: nothing after a NUL is dropped, so the
    // caller sees the NUL it has to refuse.
    for (const std::string& raw : {Bytes("ok\0/.."), Bytes("\xb0\xa1\0/..")}) {
        // 0x31E has 3 in its upper byte and is read as Unix made. The first name is valid UTF-8,
        // and the second must go to the charset guess.
        const std::string name = ZipFacade::FilenameStringWithCString(raw.data(), 0x31E, 0, raw.size());
        EXPECT_NE(name.find('\0'), std::string::npos) << raw;
        // The "/.." after the NUL is still there, so the whole name reaches the caller's NUL
        // check.
        EXPECT_EQ(name.substr(name.size() - 3), "/..") << raw;
    }
}

TEST_F(ZipFacadeUnzipTest, LinkTargetsHoldingANulOrLongerThanAPathAreRefused) {
    // The body breaks after 1 MiB: a run that reads the target whole fails there instead.
    RawZipEntry endless = RawLink("big", std::string(1 << 20, 'a'));
    // The body inflates to 1 MiB and then breaks, while the header claims 1 GiB. The target is
    // refused by its length before the broken data is reached.
    endless.rawBody = zid_test::DeflatedThenBroken(endless.data);
    endless.declaredSize = 1u << 30;
    const struct {
        const char* name;
        std::vector<RawZipEntry> entries;
        const char* refused;
    } cases[] = {
        {"a NUL after a climb", {RawLink("up", Bytes("..\0x"))}, "up"},
        {"a NUL ending the target", {RawLink("a", Bytes("..\0")), RawLink("b", Bytes("a/..\0"))}, "a"},
        {"a NUL inside a folder", {RawFile("d/f.txt", "f"), RawLink("d/l", Bytes("f.txt\0/../.."))}, "d/l"},
        {"one byte longer than a path", {RawLink("long", std::string(PATH_MAX + 1, 'a'))}, "long"},
        {"a body that never ends", {endless}, "big"},
    };
    const std::string dest = dir_ + "/p1/out";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(dir_ + "/p1");
        const std::string zip = dir_ + "/link.zip";
        std::vector<RawZipEntry> entries = c.entries;
        entries.push_back(RawFile("after.txt", "a"));
        zid_test::WriteRawZip(zip, entries);
        zplat::ErrorRecord err;
        EXPECT_FALSE(ZipFacade::UnzipFileAtPath(zip, dest, true, "", &err));
        EXPECT_EQ(err.domain, kZipFacadeErrorDomain);
        EXPECT_EQ(err.code, -7) << err.description;
        EXPECT_EQ(zplat::ItemTypeAt(dest + "/" + c.refused), zplat::ItemType::None);
        EXPECT_FALSE(zplat::ItemExists(dest + "/after.txt"));
        EXPECT_EQ(LinksLeadingOut(dest), std::vector<std::string>{});
        // "p1" must hold only the destination: no refused link led anything above it.
        EXPECT_EQ(zplat::DirectoryEntries(dir_ + "/p1"), std::vector<std::string>{"out"});
    }
    // The longest target the system stores is still a link.
    zplat::RemoveItem(dest);
    // PATH_MAX - 1 bytes plus the NUL fits in PATH_MAX, so this target is accepted and read back
    // unchanged.
    const std::string longest(PATH_MAX - 1, 'a');
    zid_test::WriteRawZip(dir_ + "/longest.zip", {RawLink("l", longest)});
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(dir_ + "/longest.zip", dest));
    std::string target;
    ASSERT_TRUE(zplat::ReadLink(dest + "/l", &target));
    EXPECT_EQ(target, longest);
}

TEST_F(ZipFacadeUnzipTest, DatesAndModesGoOnlyOnWhatTheRunWrote) {
    // `outside` stands where the destination's parent is, with a file named as an entry.
    const std::string outside = dir_ + "/p1";
    const std::string dest = outside + "/out";
    const std::string sentinel = outside + "/sentinel.txt";
    // The entry's name matches the sentinel outside. Mode 0777 is stored to come out as 0755, and
    // the date differs from the sentinel's own date.
    RawZipEntry file = Raw(FileEntry("d/sentinel.txt", "s", 0777));
    file.dosDate = zid_test::DosDate(2004, 5, 6, 7, 8, 10);
    const struct {
        const char* name;
        std::vector<RawZipEntry> entries;
        bool swap_after_first;  // between the entries, "d" becomes a link to `outside`
    } cases[] = {
        {"a later link in the folder's place", {file, RawLink("d", Bytes("..\0"))}, false},
        {"the folder swapped for a link while the run goes on", {file, RawFile("later.txt", "l")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zplat::RemoveItem(outside);
        ASSERT_TRUE(zplat::CreateDirectory(outside, true));
        zid_test::WriteBytes(sentinel, "outside");
        ASSERT_EQ(chmod(sentinel.c_str(), 0640), 0);
        ASSERT_TRUE(zplat::SetModificationDate(sentinel, 1234567890));
        ZipFacadeDelegate d;
        d.didUnzipFileWithInfo = [&](long index, long, const std::string&, const unz_file_info64&) {
            // Only in the swap case, and only after entry 0, is "d" moved aside and replaced with
            // a link to the outside folder.
            if (!c.swap_after_first || index != 0) return;
            ASSERT_EQ(rename((dest + "/d").c_str(), (dest + "/d-moved").c_str()), 0);
            ASSERT_EQ(symlink(outside.c_str(), (dest + "/d").c_str()), 0);
        };
        const std::string zip = dir_ + "/dates.zip";
        zid_test::WriteRawZip(zip, c.entries);
        zplat::ErrorRecord err;
        // The run's result is not checked. The test only checks that the sentinel keeps its date,
        // mode and text, and where the written file's attributes went.
        ZipFacade::UnzipFileAtPath(zip, dest, true, true, "", &err, &d);
        time_t when = 0;
        ASSERT_TRUE(zplat::GetModificationDate(sentinel, &when));
        EXPECT_EQ(when, 1234567890);
        EXPECT_EQ(zplat::PosixMode(sentinel) & 07777, 0640);
        EXPECT_EQ(ReadBytes(sentinel), "outside");
        if (c.swap_after_first) {
            // What the run wrote has its date and mode, wherever it lies now.
            const std::string written = dest + "/d-moved/sentinel.txt";
            ASSERT_TRUE(zplat::GetModificationDate(written, &when));
            EXPECT_EQ(when, 1083827290);  // 2004-05-06 07:08:10 UTC
            // 0777 minus the group-write and other-write bits gives 0755, now found on the file
            // that was moved aside.
            EXPECT_EQ(zplat::PosixMode(written) & 07777, 0755);
        }
    }
}

TEST_F(ZipFacadeUnzipTest, DeepNamesWithoutFolderEntriesUnpack) {
    std::string name;
    // Forty folders deep with no folder entries: every level must be created from the file's own
    // name.
    for (int i = 0; i < 40; ++i) name += "level" + std::to_string(i) + "/";
    name += "deep.txt";
    zplat::ErrorRecord err;
    ASSERT_TRUE(ZipFacade::UnzipFileAtPath(Zip({FileEntry(name, "deep")}), dest_, true, "", &err))
        << err.description;
    EXPECT_EQ(ReadBytes(dest_ + "/" + name), "deep");
}

}  // namespace
