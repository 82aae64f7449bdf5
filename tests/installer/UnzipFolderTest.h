// A temporary folder for unpacking archives made at test time: the archives go in it, the
// destination is its "out" folder, and the time zone is UTC so that dates read one way.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FileManager.h"
#include "support/LocalServiceFixture.h"
#include "support/ScopedEnv.h"
#include "support/ZipFixture.h"

namespace zid_test {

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
