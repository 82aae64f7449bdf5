// The install run end to end: the real engine, message channel and storage client against
// the loopback storage service, into temporary applications, home and bundle folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientSettings.h"
#include "IClient.h"
#include "support/LocalServiceFixture.h"
#include "support/ScopedEnv.h"
#include "MacUtil.h"
#include "SamplePackage.h"
#include "UiTheme.h"
#include "support/ZipFixture.h"
#include "platform/Durability.h"
#include "platform/FileManager.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

using zuzezi_zid::ClientSettings;

namespace {

// Written into the account file and combined with "tamberlyn" in Bucket() to give the service
// label the objects are stored under.
constexpr uint64_t kAppId = 1250000000;

// One OnFrameUserMsg notification: msg is its kind (step started, progress, finished or step
// failed) and l its argument, a step number or a percent.
struct Message {
    int64_t msg;
    int64_t l;
};

// Each test gets a fresh temporary root holding Applications, home, the installer bundle and the
// account file, and environment variables point the engine at them; the notifications a run posts
// are collected on the test thread.
class InstallRunTest : public zid_test::LocalServiceFixture {
protected:
    void SetUp() override {
        LocalServiceFixture::SetUp();
        // The download thread count and slice size are process-wide, and a run leaves its own
        // values in them, so the values from before are kept here and put back in TearDown.
        savedThreads_ = ClientSettings::GetDownThreadPoolSize();
        savedSlice_ = ClientSettings::GetDownSliceSize();
        root_ = zid_test::MakeTempFolder("zid-install-run");
        apps_ = root_ + "/Applications";
        home_ = root_ + "/home";
        bundle_ = root_ + "/installer/Installer.app";
        zplat::CreateDirectory(apps_, true);
        zplat::CreateDirectory(home_, true);
        // Keeps the package's large entry small by default; a test that needs several download
        // slices raises it before Publish.
        pkg_.bigEntryBytes = 1000;
        // HOME sends the work folder to home_/Library, so runs never touch the user's real home.
        env_.Set("HOME", home_);
        env_.Set("ZID_INSTALLER_BUNDLE", bundle_);
        env_.Set("ZID_INSTALLER_APPLICATIONS", apps_);
        env_.Set("ZID_INSTALLER_ACCOUNT", root_ + "/account.json");
        // The machine type decides which runtime folder is fetched: x86_64 leads to quantIntel and
        // arm64 to quantM1.
        env_.Set("ZID_INSTALLER_MACHINE", "x86_64");
        // The account names the bucket and points DestDomain at the local service, so every object
        // request of a run goes there.
        zid_test::WriteBytes(root_ + "/account.json",
                             "{\"AppID\": " + std::to_string(kAppId) +
                                 ", \"AccessKey\": \"AKID\", \"SecretKey\": \"SK\", \"Bucket\": \"tamberlyn\","
                                 " \"DestDomain\": \"" + DestDomain() + "\"}");
        // Binds the main queue to the test thread; Run pumps that queue, and that is how
        // notifications reach messages_ on this thread.
        zplat::MainQueueBindThisThread();
        // Records each notification's msg and l in the order posted.
        observer_ = zplat::NotificationCenter::Default().AddObserver(
            "OnFrameUserMsg", [this](const zplat::Notification& n) {
                messages_.push_back({n.userInfo.at("msg"), n.userInfo.at("l")});
            });
    }

    void TearDown() override {
        // A run that never ended may still use its engine: that one is left to the process.
        if (running_) {
            // release gives up ownership without deleting, so a worker thread that still holds the
            // engine never uses a destroyed object.
            for (auto& e : engines_) e.release();
        }
        engines_.clear();
        // The observer is removed before the folders go, so a late notification cannot land in a
        // fixture being torn down.
        zplat::NotificationCenter::Default().RemoveObserver(observer_);
        ClientSettings::SetDownThreadPoolSize(savedThreads_);
        ClientSettings::SetDownSliceSize(savedSlice_);
        // Removes the whole temporary root, with the work folder and every staging folder under
        // home_.
        zplat::RemoveItem(root_);
        LocalServiceFixture::TearDown();
    }

    // Writes the package, loads it into the service and prepares the installer bundle.
    void Publish() {
        // The package objects are written to a seed folder laid out under the service label and
        // then loaded into the service.
        ASSERT_TRUE(zid_sample::WriteRemoteObjects(pkg_, root_ + "/seed", Bucket("tamberlyn", kAppId)));
        ASSERT_TRUE(zid_sample::WriteInstallerBundle(pkg_, bundle_));
        Service().Seed(root_ + "/seed");
    }

    // Object keys sit under the package's serDir: Key("config.zip") is serDir + "/config.zip".
    std::string Key(const std::string& rest) const { return pkg_.serDir + "/" + rest; }
    std::string Label() const { return Bucket("tamberlyn", kAppId); }

    // A new engine (new staging folder), set up as the window does.
    IClient* MakeEngine() {
        // Without the pause, two engines made within one millisecond could share a staging folder
        // and see each other's files.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // staging names carry milliseconds
        engines_.push_back(std::make_unique<IClient>());
        IClient* engine = engines_.back().get();
        engine->InitOssAccount();
        engine->InitOssClient();
        // Read after setup, which fills the settings record, so tests can put items into or check
        // this engine's own staging folder.
        staging_ = UiTheme::Settings().m_szTempDir;
        return engine;
    }

    // Runs the install on its own thread and delivers the messages on this one.
    bool Run(IClient* engine) {
        messages_.clear();
        // running_ stays true if the run never ends, and TearDown then releases the engines
        // instead of destroying them.
        running_ = StartInstallThread(engine);
        EXPECT_TRUE(running_);
        // Pumps the main queue until the last message is finished or step failed, giving up after
        // 120000 ms.
        bool ended = zplat::MainQueueRunUntil(
            [this] {
                return !messages_.empty() &&
                       (messages_.back().msg == kMsgFinished || messages_.back().msg == kMsgStepFailed);
            },
            120000);
        EXPECT_TRUE(ended) << "the run did not end";
        if (ended) running_ = false;
        // Let the worker return before the next run touches the settings record.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Delivers whatever the worker posted during the pause, so messages_ is complete before
        // the test checks it.
        zplat::MainQueueDrain();
        // The run counts as installed only if it ended and its last message is finished.
        return ended && messages_.back().msg == kMsgFinished;
    }

    // The arguments of every message of one kind, in the order posted, repeats included.
    std::vector<int64_t> Of(int64_t msg) const {
        std::vector<int64_t> out;
        for (const Message& m : messages_) {
            if (m.msg == msg) out.push_back(m.l);
        }
        return out;
    }

    // The distinct percents in the order posted.
    std::vector<int64_t> Percents() const {
        std::vector<int64_t> out;
        for (int64_t p : Of(kMsgProgress)) {
            // Only repeats next to each other are dropped: 20, 20, 40, 20 gives 20, 40, 20.
            if (out.empty() || out.back() != p) out.push_back(p);
        }
        return out;
    }

    // A recorded key may carry a leading slash or not, so both forms match.
    bool RequestedKey(const std::string& key) const {
        for (const auto& r : Service().Requests()) {
            if (r.key == key || r.key == "/" + key) return true;
        }
        return false;
    }

    std::string WorkFolder() const { return home_ + "/Library/tamberlyn9.5"; }

    // Turns calendar fields into local time; tm_isdst -1 lets mktime decide on daylight saving, so
    // the result matches how the archive's local dates were applied.
    static time_t Local(int year, int month, int day, int hour, int minute, int second) {
        struct tm t = {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        return mktime(&t);
    }

    // A path inside the installed bundle; Installed("") is the bundle folder itself, with a
    // trailing slash.
    std::string Installed(const std::string& rel) const {
        return apps_ + "/" + pkg_.pkgName + ".app/" + rel;
    }

    zid_sample::SamplePackage pkg_;
    std::string root_, apps_, home_, bundle_, staging_;
    std::vector<Message> messages_;

private:
    zid_test::ScopedEnv env_;
    int observer_ = 0;
    unsigned savedThreads_ = 0;
    unsigned savedSlice_ = 0;
    // One engine per MakeEngine call, all kept alive until TearDown.
    std::vector<std::unique_ptr<IClient>> engines_;
    bool running_ = false;  // an install thread was started and its run has not ended
};

// True when want appears in got in order, with other values allowed between: {20, 60} is in {20,
// 40, 60}, but {60, 20} is not; taking each match at its first chance is enough.
bool IsSubsequence(const std::vector<int64_t>& want, const std::vector<int64_t>& got) {
    size_t i = 0;
    for (int64_t g : got) {
        if (i < want.size() && g == want[i]) ++i;
    }
    return i == want.size();
}

TEST_F(InstallRunTest, PackageWithoutQuantOptionInstallsWithItsStepsPercentsAndVersionFiles) {
    // 9 MiB in 4 MiB slices needs three slices: 4 + 4 + 1.
    pkg_.bigEntryBytes = 9u << 20;  // several 4 MiB slices
    Publish();
    IClient* engine = MakeEngine();
    // Three downloads without the runtime: summary.ini, config.zip and fix/9.5.3.zip, the objects
    // whose absence fails steps 0, 3 and 4 below.
    EXPECT_EQ(engine->TotalDownLoad(), 3);
    ASSERT_TRUE(Run(engine));

    // Steps appear in the order run, not sorted: the application unpack 9 comes before the
    // configuration unpack 8, then 11 writes the version files and 13 swaps the bundle.
    EXPECT_EQ(Of(kMsgStepStarted), (std::vector<int64_t>{0, 3, 4, 9, 8, 11, 13}));
    std::vector<int64_t> percents = Percents();
    // A subsequence check, because slice progress may post more percents between these.
    EXPECT_TRUE(IsSubsequence({26, 53, 80, 83, 86, 91, 95, 96}, percents)) << ::testing::PrintToString(percents);
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]);
    // The run ends at 96, not 100.
    EXPECT_EQ(percents.back(), 96);
    EXPECT_EQ(messages_.back().msg, kMsgFinished);
    EXPECT_TRUE(Of(kMsgStepFailed).empty());

    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/config/update.ini")),
              "[cfgstamp]\ntime=20261210093000\n[version]\ncur=9.5.3\n");
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/config/tamberlyn.Default.pub")),
              "[tamberlyn]\npackage=8001\n[StringTable]\nIDS_PGE_NAME=Tamberlyn\nIDS_PGE_APP=Tamberlyn.app\n"
              "IDS_SER_DIR=mac8001\n[Switch]\nIDS_PGE_QUANT=0\n");
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/Resources/data.bin")), zid_sample::BigEntryContent(9u << 20));
    // The archive's mode bits survive, so the executable keeps 0755.
    EXPECT_EQ(zplat::PosixMode(Installed("Contents/MacOS/Tamberlyn")) & 0777, 0755);
    std::string target;
    // Links in the archive stay links, with their target as stored.
    ASSERT_TRUE(zplat::ReadLink(Installed("Contents/MacOS/run"), &target));
    EXPECT_EQ(target, "Tamberlyn");
    // An empty folder entry still yields a folder.
    EXPECT_TRUE(zplat::IsDirectory(Installed("Contents/Resources/empty")));
    // Both packages hold config/readme.txt: the configuration package is unpacked last.
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/config/readme.txt")), "from the configuration package\n");
    // The staging folder goes once the run has finished.
    EXPECT_FALSE(zplat::ItemExists(staging_));
    // Without the runtime option the runtime archive is never even requested.
    EXPECT_FALSE(RequestedKey(Key("quantIntel/q2.1.0.zip")));
    EXPECT_FALSE(zplat::ItemExists(home_ + "/Library/tamberlyn9.5_quant"));
    // The run leaves 10 download threads and 4194304-byte (4 MiB) slices; TearDown restores the
    // values saved before.
    EXPECT_EQ(ClientSettings::GetDownThreadPoolSize(), 10u);
    EXPECT_EQ(ClientSettings::GetDownSliceSize(), 4194304u);
}

TEST_F(InstallRunTest, QuantRuntimeComesFromTheFolderOfTheMachineType) {
    // Each machine type must fetch its own runtime folder's archive and never the other's.
    const struct {
        const char* machine;
        const char* folder;
        const char* other;
    } cases[] = {{"arm64", "quantM1", "quantIntel"}, {"x86_64", "quantIntel", "quantM1"}};
    pkg_.quant = true;
    Publish();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        // Replaces the machine type that SetUp set, for the engine made next.
        setenv("ZID_INSTALLER_MACHINE", c.machine, 1);
        // Removes the previous case's runtime, or this case would find it installed and skip both
        // its download and its unpack.
        zplat::RemoveItem(home_ + "/Library/tamberlyn9.5_quant");
        Service().ClearRequests();
        IClient* engine = MakeEngine();
        // The runtime archive makes a fourth download.
        EXPECT_EQ(engine->TotalDownLoad(), 4);
        ASSERT_TRUE(Run(engine));
        EXPECT_TRUE(RequestedKey(Key(std::string(c.folder) + "/q2.1.0.zip")));
        EXPECT_FALSE(RequestedKey(Key(std::string(c.other) + "/q2.1.0.zip")));
        // Step 5 downloads and step 10 unpacks the runtime, each slotted between the steps of the
        // plain run.
        EXPECT_EQ(Of(kMsgStepStarted), (std::vector<int64_t>{0, 3, 4, 5, 9, 8, 10, 11, 13}));
        // Four downloads share the first 80 percent equally, 20 each: 20, 40, 60, 80; the three of
        // the plain run gave 26, 53, 80.
        EXPECT_TRUE(IsSubsequence({20, 40, 60, 80, 82, 84, 86, 91, 95, 96}, Percents()))
            << ::testing::PrintToString(Percents());
        const std::string runtime = home_ + "/Library/tamberlyn9.5_quant/q2.1.0";
        EXPECT_EQ(zid_test::ReadBytes(runtime + "/runtime.txt"), std::string(c.folder) + "\n");
        EXPECT_EQ(zplat::PosixMode(runtime + "/bin/qrun") & 0777, 0755);
        // Nothing else is left beside the runtime (no half-unpacked folder).
        EXPECT_EQ(zplat::DirectoryEntries(home_ + "/Library/tamberlyn9.5_quant"), std::vector<std::string>{"q2.1.0"});
        // With the runtime option on, the version file gains a quant line naming the runtime.
        EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/config/update.ini")),
                  "[cfgstamp]\ntime=20261210093000\n[version]\ncur=9.5.3\nquant=q2.1.0\n");
    }
}

TEST_F(InstallRunTest, RuntimeAlreadyPresentIsNeitherDownloadedNorUnpacked) {
    pkg_.quant = true;
    Publish();
    const std::string runtime = home_ + "/Library/tamberlyn9.5_quant/q2.1.0";
    // Any folder already at the runtime path counts as installed, whatever it holds.
    ASSERT_TRUE(zplat::CreateDirectory(runtime, true));
    zid_test::WriteBytes(runtime + "/mine.txt", "kept");
    IClient* engine = MakeEngine();
    ASSERT_TRUE(Run(engine));
    EXPECT_FALSE(RequestedKey(Key("quantIntel/q2.1.0.zip")));
    EXPECT_FALSE(RequestedKey(Key("quantM1/q2.1.0.zip")));
    // Steps 5 and 10 never start.
    EXPECT_EQ(Of(kMsgStepStarted), (std::vector<int64_t>{0, 3, 4, 9, 8, 11, 13}));
    // The skipped download still counts for its share: 60 jumps to 80.
    EXPECT_TRUE(IsSubsequence({60, 80, 82, 84, 89, 93, 94}, Percents())) << ::testing::PrintToString(Percents());
    // The existing folder is left as found: its own file stays and none from the archive is added.
    EXPECT_EQ(zid_test::ReadBytes(runtime + "/mine.txt"), "kept");
    EXPECT_FALSE(zplat::ItemExists(runtime + "/runtime.txt"));
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/config/update.ini")),
              "[cfgstamp]\ntime=20261210093000\n[version]\ncur=9.5.3\nquant=q2.1.0\n");
}

TEST_F(InstallRunTest, EachMissingObjectFailsItsDownloadStep) {
    const struct {
        const char* key;
        int64_t step;
    } cases[] = {{"summary.ini", 0}, {"config.zip", 3}, {"fix/9.5.3.zip", 4}, {"quantIntel/q2.1.0.zip", 5}};
    pkg_.quant = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case starts from an empty service and publishes again, so exactly one object is
        // missing.
        Service().Clear();
        Publish();
        ASSERT_TRUE(Service().DeleteObject(Label(), Key(c.key)));
        IClient* engine = MakeEngine();
        EXPECT_FALSE(Run(engine));
        EXPECT_EQ(messages_.back().msg, kMsgStepFailed);
        // The number of the failing step is the l of the last message.
        EXPECT_EQ(messages_.back().l, c.step);
        EXPECT_EQ(Of(kMsgStepStarted).back(), c.step);  // nothing after the failed step
        EXPECT_TRUE(Of(kMsgFinished).empty());
        EXPECT_FALSE(zplat::ItemExists(Installed("")));
        // No bundle appears and the work folder is left empty, holding neither this run's staging
        // nor that of earlier cases.
        EXPECT_EQ(zplat::DirectoryEntries(WorkFolder()), std::vector<std::string>{});
    }
}

TEST_F(InstallRunTest, EachCorruptArchiveFailsItsUnpackStep) {
    const struct {
        const char* key;
        int64_t step;
    } cases[] = {{"fix/9.5.3.zip", 9}, {"config.zip", 8}, {"quantIntel/q2.1.0.zip", 10}};
    pkg_.quant = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Service().Clear();
        Publish();
        // Replaces the archive with bytes that cannot be unpacked, while the download itself still
        // succeeds.
        Service().PutObject(Label(), Key(c.key), "PK\x03\x04 this is no archive");
        IClient* engine = MakeEngine();
        EXPECT_FALSE(Run(engine));
        EXPECT_EQ(messages_.back().msg, kMsgStepFailed);
        EXPECT_EQ(messages_.back().l, c.step);
        EXPECT_FALSE(zplat::ItemExists(Installed("")));
        // Nothing of the failed try is left, nor of the ones before it.
        EXPECT_FALSE(zplat::ItemExists(staging_));
        EXPECT_EQ(zplat::DirectoryEntries(WorkFolder()), std::vector<std::string>{});
    }
}

TEST_F(InstallRunTest, HalfUnpackedRuntimeIsNotTakenForAnInstalledOne) {
    pkg_.quant = true;
    Publish();
    // The first entry unpacks, the second fails its CRC check.
    const std::string zip = root_ + "/bad-quant.zip";
    zid_test::ZipEntrySpec first = zid_test::FileEntry("q2.1.0/runtime.txt", "quantIntel\n");
    zid_test::ZipEntrySpec second = zid_test::FileEntry("q2.1.0/lib.bin", "UNIQUE-PAYLOAD-0123456789");
    // Both entries are stored uncompressed, so the payload bytes can be found and altered in
    // place, and only the second entry fails its CRC check.
    first.stored = second.stored = true;
    zid_test::WriteZip(zip, {first, second});
    zid_test::CorruptStoredData(zip, "UNIQUE-PAYLOAD-0123456789");
    Service().PutObject(Label(), Key("quantIntel/q2.1.0.zip"), zid_test::ReadBytes(zip));

    IClient* engine = MakeEngine();
    EXPECT_FALSE(Run(engine));
    EXPECT_EQ(messages_.back().l, 10);
    // After the failure the runtime is still reported as needed.
    EXPECT_TRUE(MacUtil::IsQuantNeeded("q2.1.0"));
    // The half-written runtime folder is removed, so a later run will not take it for an installed
    // runtime and skip it.
    EXPECT_FALSE(zplat::ItemExists(home_ + "/Library/tamberlyn9.5_quant/q2.1.0"));
}

TEST_F(InstallRunTest, FailedCopyAtTheSwapKeepsTheInstalledBundle) {
    Publish();
    ASSERT_TRUE(Run(MakeEngine()));
    const std::string before = zid_test::ReadBytes(Installed("Contents/Info.plist"));
    ASSERT_FALSE(before.empty());
    // A file only the old bundle holds, to show whether the old bundle survived whole.
    zid_test::WriteBytes(Installed("Contents/old-only.txt"), "old");

    // A new release; its staged bundle holds an item that cannot be copied (a FIFO).
    Service().PutObject(Label(), Key("summary.ini"),
                        "[cfgstamp]\ntime=2\n[fixstamp]\n8001=9.5.3\n[quant]\n8001=\n");
    // The newer summary above makes this run install again.
    IClient* engine = MakeEngine();
    // Made before the run, so the FIFO ends up inside the staged bundle the swap has to copy.
    const std::string staged = staging_ + "/" + pkg_.pkgName + ".app/Contents";
    ASSERT_TRUE(zplat::CreateDirectory(staged, true));
    // A FIFO cannot be copied as a regular file, so the copy at step 13 fails.
    ASSERT_EQ(mkfifo((staged + "/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(Run(engine));
    EXPECT_EQ(messages_.back().msg, kMsgStepFailed);
    EXPECT_EQ(messages_.back().l, 13);
    EXPECT_TRUE(Of(kMsgFinished).empty());

    // The old bundle is intact, its extra file included, and Applications holds no second item.
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/Info.plist")), before);
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/old-only.txt")), "old");
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/config/update.ini")),
              "[cfgstamp]\ntime=20261210093000\n[version]\ncur=9.5.3\n");
    EXPECT_EQ(zplat::DirectoryEntries(apps_), std::vector<std::string>{pkg_.pkgName + ".app"});
    EXPECT_FALSE(zplat::ItemExists(staging_));
}

TEST_F(InstallRunTest, FailedFlushAtTheSwapKeepsTheInstalledBundle) {
    Publish();
    ASSERT_TRUE(Run(MakeEngine()));
    const std::string before = zid_test::ReadBytes(Installed("Contents/Info.plist"));
    Service().PutObject(Label(), Key("summary.ini"),
                        "[cfgstamp]\ntime=2\n[fixstamp]\n8001=9.5.3\n[quant]\n8001=\n");
    IClient* engine = MakeEngine();
    {
        // The disk refuses one file of the copied bundle.
        struct Restore {
            // Clears the hook even when an assertion leaves the block early.
            ~Restore() { zplat::SetSyncHook(nullptr); }
        } restore;
        // Returns EIO for the flush of any file named Info.plist and 0 for every other path.
        zplat::SetSyncHook([](const std::string& path, int) {
            return zplat::LastPathComponent(path) == "Info.plist" ? EIO : 0;
        });
        EXPECT_FALSE(Run(engine));
    }
    EXPECT_EQ(messages_.back().msg, kMsgStepFailed);
    EXPECT_EQ(messages_.back().l, 13);
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/Info.plist")), before);
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/config/update.ini")),
              "[cfgstamp]\ntime=20261210093000\n[version]\ncur=9.5.3\n");
    EXPECT_EQ(zplat::DirectoryEntries(apps_), std::vector<std::string>{pkg_.pkgName + ".app"});
    // The failed swap leaves the work folder empty.
    EXPECT_EQ(zplat::DirectoryEntries(WorkFolder()), std::vector<std::string>{});
}

TEST_F(InstallRunTest, InstalledBundleKeepsTheArchiveDatesAndItsFrameworkLinks) {
    using zid_test::DosDate;
    Publish();
    const std::string fw = "Frameworks/Z.framework/";
    zid_test::ZipEntrySpec exe = zid_test::FileEntry("MacOS/Tamberlyn", "#!/bin/sh\n", 0755);
    // DOS dates keep only even seconds, so every time used here has an even second.
    exe.dosDate = DosDate(2001, 2, 3, 4, 5, 6);
    zid_test::ZipEntrySpec macos = zid_test::DirEntry("MacOS/");
    // The MacOS folder entry comes before the file inside it, so its date must be applied after
    // that file is written, or the write would move it.
    macos.dosDate = DosDate(2002, 3, 4, 5, 6, 8);
    // Current is a link to A, and the next entry is written through it.
    zid_test::ZipEntrySpec current = zid_test::LinkEntry(fw + "Versions/Current", "A");
    current.dosDate = DosDate(2003, 4, 5, 6, 7, 8);
    zid_test::ZipEntrySpec info = zid_test::FileEntry(fw + "Versions/Current/Info.txt", "info");
    info.dosDate = DosDate(2004, 5, 6, 7, 8, 10);
    const std::string zip = root_ + "/dated.zip";
    zid_test::WriteZip(zip, {macos, exe, current, info});
    Service().PutObject(Label(), Key("fix/9.5.3.zip"), zid_test::ReadBytes(zip));
    ASSERT_TRUE(Run(MakeEngine()));

    const struct {
        std::string rel;
        time_t when;  // local time, as the archive's dates are
    } cases[] = {
        {"Contents/MacOS/Tamberlyn", Local(2001, 2, 3, 4, 5, 6)},
        {"Contents/MacOS", Local(2002, 3, 4, 5, 6, 8)},
        {"Contents/" + fw + "Versions/Current", Local(2003, 4, 5, 6, 7, 8)},  // the link itself
        {"Contents/" + fw + "Versions/A/Info.txt", Local(2004, 5, 6, 7, 8, 10)},
    };
    for (const auto& c : cases) {
        time_t when = 0;
        // Every item, the link included, must carry its archive date as local time.
        ASSERT_TRUE(zplat::GetModificationDate(Installed(c.rel), &when)) << c.rel;
        EXPECT_EQ(when, c.when) << c.rel;
    }
    // The link stays a link after the install, and reading through it finds the file that landed
    // in Versions/A.
    EXPECT_EQ(zplat::ItemTypeAt(Installed("Contents/" + fw + "Versions/Current")), zplat::ItemType::Symlink);
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/" + fw + "Versions/Current/Info.txt")), "info");
}

TEST_F(InstallRunTest, VersionFileThatCannotBeWrittenFailsStep11) {
    Publish();
    ASSERT_TRUE(Run(MakeEngine()));
    const std::string before = zid_test::ReadBytes(Installed("Contents/config/update.ini"));
    // The configuration package puts a folder where update.ini goes.
    const std::string zip = root_ + "/cfg.zip";
    // A folder entry named update.ini takes the path where the version file must go.
    zid_test::WriteZip(zip, {zid_test::DirEntry("config/update.ini/"), zid_test::FileEntry("config/x.cfg", "x")});
    Service().PutObject(Label(), Key("config.zip"), zid_test::ReadBytes(zip));
    EXPECT_FALSE(Run(MakeEngine()));
    EXPECT_EQ(messages_.back().msg, kMsgStepFailed);
    EXPECT_EQ(messages_.back().l, 11);
    EXPECT_EQ(Of(kMsgStepStarted).back(), 11);  // the bundle is not replaced
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/config/update.ini")), before);
    // Nothing of the failed configuration package reaches the installed bundle.
    EXPECT_FALSE(zplat::ItemExists(Installed("Contents/config/x.cfg")));
}

TEST_F(InstallRunTest, SecondInstallReplacesTheBundleWhole) {
    Publish();
    ASSERT_TRUE(Run(MakeEngine()));
    // A file added after the first install must be gone after the second, showing the bundle is
    // replaced, not merged over.
    zid_test::WriteBytes(Installed("Contents/old-only.txt"), "old");
    ASSERT_TRUE(Run(MakeEngine()));
    EXPECT_FALSE(zplat::ItemExists(Installed("Contents/old-only.txt")));
    EXPECT_TRUE(zplat::ItemExists(Installed("Contents/MacOS/Tamberlyn")));
    EXPECT_EQ(zplat::DirectoryEntries(apps_), std::vector<std::string>{pkg_.pkgName + ".app"});
}

// What killed runs left: a swap cut between its two renames, and a staging folder with
// its downloads and staged bundle. The next run puts the previous bundle back before it
// does anything else, even when it fails, and clears the dead run's staging.
TEST_F(InstallRunTest, RunAfterKilledRunsRestoresTheBundleAndClearsTheirStaging) {
    Publish();
    ASSERT_TRUE(Run(MakeEngine()));
    const std::string before = zid_test::ReadBytes(Installed("Contents/Info.plist"));
    ASSERT_FALSE(before.empty());
    // The same stamp names both swap leftovers and the dead run's staging folder.
    const std::string stamp = "20261101090000000";
    // The bundle moved aside, as the first rename of a swap leaves it.
    ASSERT_TRUE(zplat::MoveItem(Installed(""), apps_ + "/." + pkg_.pkgName + ".app.old-" + stamp));
    // A half-built new bundle, as if the second rename never happened.
    ASSERT_TRUE(zplat::CreateDirectory(apps_ + "/." + pkg_.pkgName + ".app.new-" + stamp + "/Contents", true));
    const std::string dead = WorkFolder() + "/" + stamp;
    ASSERT_TRUE(zplat::CreateDirectory(dead + "/" + pkg_.pkgName + ".app/Contents", true));
    zid_test::WriteBytes(dead + "/summary.ini", "[cfgstamp]\ntime=1\n");
    zid_test::WriteBytes(dead + "/config.zip", "zip");

    // With summary.ini gone the run fails at step 0, which shows the restore and the clean-up
    // happen before the first download.
    ASSERT_TRUE(Service().DeleteObject(Label(), Key("summary.ini")));
    EXPECT_FALSE(Run(MakeEngine()));
    EXPECT_EQ(messages_.back().l, 0);
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/Info.plist")), before);
    EXPECT_EQ(zplat::DirectoryEntries(WorkFolder()), std::vector<std::string>{});

    // With the summary back the run finishes, and the .new leftover is gone along with everything
    // else.
    Publish();
    ASSERT_TRUE(Run(MakeEngine()));
    EXPECT_EQ(zplat::DirectoryEntries(apps_), std::vector<std::string>{pkg_.pkgName + ".app"});
}

// A program writing inside the installed bundle during the update keeps its previous copy
// from going at once. The new bundle is installed, so the run finishes; the next run, with
// nothing writing, removes what was left.
TEST_F(InstallRunTest, PreviousBundleThatCannotGoAtOnceStillFinishesTheRun) {
    Publish();
    ASSERT_TRUE(Run(MakeEngine()));
    zid_test::WriteBytes(Installed("Contents/old-only.txt"), "old");
    // The hook acts only on the previous bundle, known by its dotted name and by old-only.txt
    // inside it.
    const std::string previous_tag = "/." + pkg_.pkgName + ".app.";
    {
        struct Restore {
            ~Restore() { zplat::SetRemoveHook(nullptr); }
        } restore;
        zplat::SetRemoveHook([&](const std::string& path) {
            if (path.find(previous_tag) == std::string::npos ||
                !zplat::ItemExists(path + "/Contents/old-only.txt")) {
                return 0;
            }
            zplat::RemoveItem(path + "/Contents/MacOS");  // the removal is under way
            return ENOTEMPTY;  // the writer put a file into a folder as it was emptied
        });
        // The run reports finished even though the previous bundle could not be removed.
        EXPECT_TRUE(Run(MakeEngine()));
    }
    EXPECT_TRUE(Of(kMsgStepFailed).empty());
    EXPECT_TRUE(zplat::ItemExists(Installed("Contents/MacOS/Tamberlyn")));
    EXPECT_FALSE(zplat::ItemExists(Installed("Contents/old-only.txt")));
    EXPECT_EQ(zplat::DirectoryEntries(apps_).size(), 2u) << "the previous bundle is left for the next run";

    // With the hook cleared, this run removes the leftover.
    ASSERT_TRUE(Run(MakeEngine()));
    EXPECT_EQ(zplat::DirectoryEntries(apps_), std::vector<std::string>{pkg_.pkgName + ".app"});
}

// The user's Applications folder may be a link to a folder elsewhere: every run installs
// through it, finishes, and leaves nothing but the bundle there.
TEST_F(InstallRunTest, ApplicationsFolderThatIsALinkTakesEveryRun) {
    const std::string real = root_ + "/RealApplications";
    ASSERT_TRUE(zplat::CreateDirectory(real, true));
    ASSERT_TRUE(zplat::RemoveItem(apps_));
    // Applications becomes a link to real, and every run must install through it.
    ASSERT_EQ(symlink(real.c_str(), apps_.c_str()), 0);
    Publish();
    // The first run meets a bundle made by hand, the second one it installed itself.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "over a bundle installed otherwise" : "over its own");
        ASSERT_TRUE(zplat::CreateDirectory(real + "/" + pkg_.pkgName + ".app/Contents", true));
        zid_test::WriteBytes(real + "/" + pkg_.pkgName + ".app/Contents/old-only.txt", "old");
        EXPECT_TRUE(Run(MakeEngine()));
        EXPECT_EQ(messages_.back().msg, kMsgFinished);
        EXPECT_TRUE(Of(kMsgStepFailed).empty());
        EXPECT_TRUE(zplat::ItemExists(real + "/" + pkg_.pkgName + ".app/Contents/MacOS/Tamberlyn"));
        EXPECT_FALSE(zplat::ItemExists(real + "/" + pkg_.pkgName + ".app/Contents/old-only.txt"));
        // Only the bundle is in the linked folder, with no swap leftovers beside it.
        EXPECT_EQ(zplat::DirectoryEntries(real), std::vector<std::string>{pkg_.pkgName + ".app"});
    }
    // The link itself is still there; no run replaced it with a folder.
    EXPECT_EQ(zplat::ItemTypeAt(apps_), zplat::ItemType::Symlink);
}

TEST_F(InstallRunTest, HostileApplicationPackageWritesNothingOutsideTheBundle) {
    const struct {
        const char* name;
        std::vector<zid_test::ZipEntrySpec> entries;
    } cases[] = {
        {"link to an absolute path, then a file through it",
         {zid_test::LinkEntry("MacOS/out", root_), zid_test::FileEntry("MacOS/out/escaped.txt", "x")}},
        {"link climbing out, then a file through it",
         {zid_test::LinkEntry("MacOS/up", "../../../../../.."), zid_test::FileEntry("MacOS/up/escaped.txt", "x")}},
    };
    // Each archive has a link leading out of the bundle and then a file written through that link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service().Clear();
        Publish();
        const std::string zip = root_ + "/hostile.zip";
        zid_test::WriteZip(zip, c.entries);
        Service().PutObject(Label(), Key("fix/9.5.3.zip"), zid_test::ReadBytes(zip));
        IClient* engine = MakeEngine();
        EXPECT_FALSE(Run(engine));
        // Both cases fail at step 9, the application unpack.
        EXPECT_EQ(messages_.back().l, 9);
        // Neither the link's target nor the root of the file system received the file.
        EXPECT_FALSE(zplat::ItemExists(root_ + "/escaped.txt"));
        EXPECT_FALSE(zplat::ItemExists("/escaped.txt"));
        EXPECT_FALSE(zplat::ItemExists(Installed("")));
    }
}

TEST_F(InstallRunTest, LinksLeadingOutOfTheBundleTakeNoWrite) {
    using zid_test::FileEntry;
    using zid_test::LinkEntry;
    // Each link looks inside on its own; read through the ones before it, "e" is the work
    // folder that holds the staging folder.
    const std::vector<zid_test::ZipEntrySpec> chain = {LinkEntry("b", "."), LinkEntry("c", "b/.."),
                                                       LinkEntry("d", "c/.."), LinkEntry("e", "d/..")};
    // Appends one entry after the four links of the chain.
    auto with = [&](const zid_test::ZipEntrySpec& last) {
        std::vector<zid_test::ZipEntrySpec> all = chain;
        all.push_back(last);
        return all;
    };
    // Only the executable, so no config folder comes from the application package.
    const std::vector<zid_test::ZipEntrySpec> plain_app = {FileEntry("MacOS/Tamberlyn", "#!/bin/sh\n", 0755)};
    // No config folder here either, so a link staged at Contents/config stays as it was made.
    const std::vector<zid_test::ZipEntrySpec> no_config_folder = {FileEntry("other/server.cfg", "s")};
    const std::string outside = root_ + "/outside";
    const struct {
        const char* name;
        std::vector<zid_test::ZipEntrySpec> app, config;  // empty: the sample's own
        const char* staged_link;  // made in the staged bundle before the run
        std::string staged_target;
        int failed_step;  // 0: installs
    } cases[] = {
        {"a link chain in the application package ends at the version folder",
         with(LinkEntry("config", "e/victim")), {}, nullptr, "", 9},
        {"a file of the application package written through the chain",
         with(FileEntry("e/victim/update.ini", "x")), {}, nullptr, "", 9},
        {"the version folder is a link out of the bundle", plain_app, no_config_folder, "Contents/config", outside, 11},
        {"a version file is a link out of the bundle", {}, {}, "Contents/config/update.ini",
         "../../../../../../../outside/update.ini", 11},
        {"the version folder is a link inside the bundle", plain_app, no_config_folder, "Contents/config",
         "Resources/settings", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service().Clear();
        // Applications and outside are rebuilt, so each case starts with no bundle and an empty
        // outside folder.
        zplat::RemoveItem(apps_);
        zplat::CreateDirectory(apps_, true);
        zplat::RemoveItem(outside);
        zplat::CreateDirectory(outside, true);
        Publish();
        if (!c.app.empty()) {
            zid_test::WriteZip(root_ + "/app.zip", c.app);
            Service().PutObject(Label(), Key("fix/9.5.3.zip"), zid_test::ReadBytes(root_ + "/app.zip"));
        }
        if (!c.config.empty()) {
            zid_test::WriteZip(root_ + "/cfg.zip", c.config);
            Service().PutObject(Label(), Key("config.zip"), zid_test::ReadBytes(root_ + "/cfg.zip"));
        }
        IClient* engine = MakeEngine();
        // Made in this engine's staging folder after MakeEngine and before the run, so the unpack
        // meets the link already in place.
        if (c.staged_link) {
            const std::string link = staging_ + "/" + pkg_.pkgName + ".app/" + c.staged_link;
            ASSERT_TRUE(zplat::CreateDirectory(zplat::DeletingLastPathComponent(link), true));
            ASSERT_EQ(symlink(c.staged_target.c_str(), link.c_str()), 0);
        }
        const bool installed = Run(engine);
        EXPECT_EQ(installed, c.failed_step == 0);
        if (c.failed_step != 0) {
            EXPECT_EQ(messages_.back().l, c.failed_step);
            EXPECT_FALSE(zplat::ItemExists(Installed("")));
        } else {
            // A link that stays inside the bundle is kept, and the version file is written through
            // it into Resources/settings.
            EXPECT_EQ(zplat::ItemTypeAt(Installed("Contents/config")), zplat::ItemType::Symlink);
            EXPECT_NE(zid_test::ReadBytes(Installed("Contents/Resources/settings/update.ini")).find("cur=9.5.3"),
                      std::string::npos);
        }
        // In every case nothing lands in outside or at victim in the work folder.
        EXPECT_EQ(zplat::DirectoryEntries(outside), std::vector<std::string>{});
        EXPECT_FALSE(zplat::ItemExists(home_ + "/Library/tamberlyn9.5/victim"));
    }
}

TEST_F(InstallRunTest, ClimbingEntryNamesStayInsideTheBundle) {
    Publish();
    const std::string zip = root_ + "/slip.zip";
    zid_test::WriteZip(zip, {zid_test::FileEntry("../../../../slip.txt", "a"),
                             zid_test::FileEntry("/abs/dir/file.txt", "b"),
                             zid_test::FileEntry("MacOS\\Tamberlyn", "#!/bin/sh\n", 0755)});
    Service().PutObject(Label(), Key("fix/9.5.3.zip"), zid_test::ReadBytes(zip));
    ASSERT_TRUE(Run(MakeEngine()));
    // The leading ../ parts are dropped, so the file lands at Contents/slip.txt.
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/slip.txt")), "a");
    // A leading slash is dropped too, keeping the path under Contents.
    EXPECT_EQ(zid_test::ReadBytes(Installed("Contents/abs/dir/file.txt")), "b");
    // A backslash is read as a folder separator.
    EXPECT_TRUE(zplat::ItemExists(Installed("Contents/MacOS/Tamberlyn")));
    // Nothing lands above the bundle, in root_ or in home_/Library.
    EXPECT_FALSE(zplat::ItemExists(root_ + "/slip.txt"));
    EXPECT_FALSE(zplat::ItemExists(home_ + "/Library/slip.txt"));
}

TEST_F(InstallRunTest, UnsafeVersionInTheSummaryFailsTheFirstStep) {
    // Versions that would climb out of the version folder or nest a folder inside it.
    for (const char* version : {"../../evil", "..", "a/b"}) {
        SCOPED_TRACE(version);
        Service().Clear();
        Publish();
        Service().PutObject(Label(), Key("summary.ini"),
                            std::string("[cfgstamp]\ntime=1\n[fixstamp]\n8001=") + version + "\n");
        EXPECT_FALSE(Run(MakeEngine()));
        EXPECT_EQ(messages_.back().msg, kMsgStepFailed);
        EXPECT_EQ(messages_.back().l, 0);
        // Only step 0 starts: the version from the summary is checked before anything else runs.
        EXPECT_EQ(Of(kMsgStepStarted), std::vector<int64_t>{0});
    }
}

}  // namespace
