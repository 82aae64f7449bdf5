// A temporary folder for unpacking archives made at test time: the archives go in it, the
// destination is its "out" folder, and the time zone is UTC so that dates read one way.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/FileManager.h"
#include "support/LocalServiceFixture.h"
#include "support/ScopedEnv.h"
#include "support/ZipFixture.h"

namespace zid_test {

// Sets or clears the immutable flag of `path`: no name in or of it changes, not even for
// root. False where this file system or this process cannot.
inline bool SetImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

class UnzipFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempFolder("zid-unzip");
        dest_ = dir_ + "/out";
        tz_.Set("TZ", "UTC");
    }
    void TearDown() override { zplat::RemoveItem(dir_); }

    std::string Zip(const std::vector<ZipEntrySpec>& entries) {
        const std::string path = NextZip();
        WriteZip(path, entries);
        return path;
    }
    std::string RawZip(const std::vector<RawZipEntry>& entries) {
        const std::string path = NextZip();
        WriteRawZip(path, entries);
        return path;
    }

    std::string dir_, dest_;

private:
    std::string NextZip() { return dir_ + "/a" + std::to_string(n_++) + ".zip"; }

    int n_ = 0;
    ScopedEnv tz_;
};

}  // namespace zid_test
