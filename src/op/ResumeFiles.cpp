/*
 * Keeps a resumable download's checkpoint beside its destination. The checkpoint is a compact JSON
 * object of string members: the identity entries, plus "resumeOffset" as decimal text. HoldFile
 * opens the destination's folder, then the file relative to that folder, and takes a non-blocking
 * exclusive flock. StillNamed, RemoveCheckpoint and WriteCheckpoint then resolve names against
 * that held folder descriptor, so HoldFile must succeed before they are called.
 * CheckResumableDownloadTask and UpdateResumableDownloadTaskFile instead work from a checkpoint
 * path. Every write goes to a ".tmp" sibling first and is then renamed over the checkpoint.
 */
#include "op/ResumeFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <fstream>
#include <sstream>

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "op/ObjectOp.h"
#include "util/FileUtil.h"
#include "util/LogUtil.h"
#include "util/StringUtil.h"

namespace zuzezi_zid {

namespace op_detail {

// Appended to the destination's name to form its checkpoint's name, so "a.bin" is checkpointed in
// "a.bin.zidresumabletask" in the same folder.
const char* const kTaskFileSuffix = ".zidresumabletask";

}  // namespace op_detail

using namespace op_detail;

namespace {

// An absent or non-string member yields an empty string, so it matches only an expected value that
// is itself empty.
std::string JsonString(const Poco::JSON::Object::Ptr& obj, const std::string& name) {
    if (!obj->has(name)) return "";
    Poco::Dynamic::Var v = obj->get(name);
    if (!v.isString()) {
        ZID_LOG_WARN("member %s of the resumable task file is not a string", name.c_str());
        return "";
    }
    return v.convert<std::string>();
}

#ifdef O_PATH
// An O_PATH descriptor serves only as the base of the *at calls here, and it needs no read
// permission on the folder.
const int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Loops over short writes and retries on EINTR: for 10 bytes, a write of 4 is followed by one of
// the remaining 6. A zero-byte write or any other error returns false.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Written beside and renamed, so a process killed mid-write leaves the old checkpoint.
void WriteCheckpointAt(int folder_fd, const std::string& name, const std::string& shown,
                       const std::map<std::string, std::string>& element_map, uint64_t resume_offset) {
    ZID_LOG_INFO("update file: %s", shown.c_str());
    // Every entry is stored as a string member. The offset is added only when above zero, so a
    // checkpoint at offset 0 has no "resumeOffset" member.
    Poco::JSON::Object obj;
    for (const auto& kv : element_map) obj.set(kv.first, kv.second);
    if (resume_offset > 0) obj.set("resumeOffset", std::to_string(resume_offset));
    std::ostringstream text;
    obj.stringify(text, 0, -1);
    const std::string tmp_name = name + ".tmp";
    // O_TRUNC overwrites a ".tmp" left by an earlier run that was killed mid-write.
    const int fd = ::openat(folder_fd, tmp_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        ZID_LOG_ERR("failed to open file:%s.tmp", shown.c_str());
        return;
    }
    const bool written = WriteAll(fd, text.str());
    // The result of close is checked as well as the write, because a write error may first surface
    // at close. On failure the partial ".tmp" is removed.
    if (::close(fd) != 0 || !written) {
        ZID_LOG_ERR("failed to write file:%s.tmp", shown.c_str());
        ::unlinkat(folder_fd, tmp_name.c_str(), 0);
        return;
    }
    // Both names are resolved against the same folder descriptor, so the rename replaces the old
    // checkpoint in a single step.
    if (::renameat(folder_fd, tmp_name.c_str(), folder_fd, name.c_str()) != 0) {
        ZID_LOG_ERR("failed to rename %s.tmp, errno=%d", shown.c_str(), errno);
        ::unlinkat(folder_fd, tmp_name.c_str(), 0);
    }
}

}  // namespace

namespace op_detail {

// Closing fd drops the flock taken in HoldFile, which lets another download take the file.
HeldFile::~HeldFile() {
    if (fd >= 0) ::close(fd);
    if (folder_fd >= 0) ::close(folder_fd);
}

// The file is opened without O_TRUNC so that the bytes a checkpoint names survive. If the folder
// cannot be opened, fd stays -1, so the single check below covers both failures, with errno from
// whichever call failed.
bool HoldFile(const std::string& path, HeldFile* held, std::string* error) {
    held->name = FileUtil::NameOf(path);
    held->folder_fd = ::open(FileUtil::FolderOf(path).c_str(), kFolderFlags);
    if (held->folder_fd >= 0) {
        held->fd = ::openat(held->folder_fd, held->name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
    if (held->fd < 0) {
        *error = "open file(" + path + ") fail, errno=" + std::to_string(errno);
        return false;
    }
    struct stat st;
    // A device or pipe is accepted without a lock, and it has no checkpoint semantics to protect.
    held->regular = ::fstat(held->fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!held->regular) return true;
    int rc;
    // LOCK_NB makes a second download fail at once with EWOULDBLOCK rather than wait. Any other
    // lock error falls through to success.
    while ((rc = ::flock(held->fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // Where the file system has no locks, the download goes on as it always did.
    if (rc != 0 && errno == EWOULDBLOCK) {
        *error = "open file(" + path + ") fail, another resumable download is writing it";
        return false;
    }
    return true;
}

// Compares the device and inode of the open file with those the name now resolves to in the held
// folder. It is false as well when either stat fails, for example after the name was removed.
bool StillNamed(const HeldFile& held) {
    struct stat by_fd, by_name;
    return ::fstat(held.fd, &by_fd) == 0 &&
           ::fstatat(held.folder_fd, held.name.c_str(), &by_name, 0) == 0 &&
           by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

// Retries only on EINTR; any other fdatasync error means the caller must not advance the
// checkpoint.
bool MakeDurable(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR) continue;
        ZID_LOG_ERR("fdatasync failed, errno=%d, checkpoint not updated", errno);
        return false;
    }
    return true;
}

// A failed unlinkat is ignored, for example when no checkpoint was ever written.
void RemoveCheckpoint(const HeldFile& held) {
    ::unlinkat(held.folder_fd, (held.name + kTaskFileSuffix).c_str(), 0);
}

void WriteCheckpoint(const HeldFile& held, const std::string& shown,
                     const std::map<std::string, std::string>& identity, uint64_t resume_offset) {
    WriteCheckpointAt(held.folder_fd, held.name + kTaskFileSuffix, shown, identity, resume_offset);
}

}  // namespace op_detail

// Sets *resume_offset only when returning true; on every false path it is left untouched.
bool ObjectOp::CheckResumableDownloadTask(const std::string& task_file_path,
                                          const std::map<std::string, std::string>& element_map,
                                          uint64_t* resume_offset) {
    std::ifstream ifs(task_file_path.c_str(), std::ios::in | std::ios::binary);
    if (!ifs.is_open()) {
        struct stat st;
        // lstat separates a checkpoint that does not exist (an ordinary first run, logged as info)
        // from one that exists but cannot be opened (a warning).
        if (::lstat(task_file_path.c_str(), &st) != 0 && errno == ENOENT) {
            ZID_LOG_INFO("no checkpoint file %s: the download starts from the first byte",
                         task_file_path.c_str());
        } else {
            ZID_LOG_WARN("failed to open resumable task file: %s", task_file_path.c_str());
        }
        return false;
    }
    ZID_LOG_INFO("resumable task file: %s exists, try to parse", task_file_path.c_str());
    Poco::Dynamic::Var parsed;
    try {
        Poco::JSON::Parser parser;
        parsed = parser.parse(ifs);
    } catch (const Poco::Exception& e) {
        ZID_LOG_ERR("failed to parse resumable task file, error msg: %s", e.displayText().c_str());
        return false;
    } catch (const std::exception& e) {
        ZID_LOG_ERR("failed to parse resumable task file, error msg: %s", e.what());
        return false;
    }
    Poco::JSON::Object::Ptr obj;
    // extract throws when the top-level JSON value is not an object, such as an array. The
    // exception is swallowed here, leaving obj null, which is reported below.
    try {
        obj = parsed.extract<Poco::JSON::Object::Ptr>();
    } catch (...) {
    }
    if (obj.isNull()) {
        ZID_LOG_ERR("failed to parse resumable task file:%s", task_file_path.c_str());
        return false;
    }
    // Every expected entry must equal the stored string. Members stored in the file but absent
    // from element_map are ignored.
    for (const auto& kv : element_map) {
        std::string local = JsonString(obj, kv.first);
        if (local != kv.second) {
            ZID_LOG_ERR("%s check failed, local:%s, remote:%s", kv.first.c_str(), local.c_str(),
                        kv.second.c_str());
            return false;
        }
        ZID_LOG_DBG("%s check passed", kv.first.c_str());
    }
    uint64_t offset = StringUtil::ParseUint64(JsonString(obj, "resumeOffset"));
    auto it = element_map.find("contentLength");
    uint64_t length = it == element_map.end() ? 0 : StringUtil::ParseUint64(it->second);
    // The offset must lie in 1..contentLength, and without a contentLength entry the length is 0,
    // so nothing passes. With a length of 1000, a stored 400 resumes at 400, 1000 is accepted as
    // complete, and 1200 is rejected as invalid.
    if (offset > 0 && offset <= length) {
        *resume_offset = offset;
        ZID_LOG_DBG("resume download task check passed, resume_offset: %" PRIu64, offset);
        return true;
    }
    if (offset == 0) {
        // A download stopped before its first whole slice: nothing is wrong, only nothing to resume.
        ZID_LOG_INFO("resumable task file names no downloaded bytes, nothing to resume");
        return false;
    }
    ZID_LOG_ERR("invalid resume_offset: %" PRIu64, offset);
    return false;
}

// Unlike WriteCheckpoint, the path given here is the checkpoint itself, and its folder is reopened
// by name on each call.
void ObjectOp::UpdateResumableDownloadTaskFile(const std::string& task_file_path,
                                               const std::map<std::string, std::string>& element_map,
                                               uint64_t resume_offset) {
    const int folder_fd = ::open(FileUtil::FolderOf(task_file_path).c_str(), kFolderFlags);
    if (folder_fd < 0) {
        ZID_LOG_ERR("failed to open file:%s.tmp", task_file_path.c_str());
        return;
    }
    WriteCheckpointAt(folder_fd, FileUtil::NameOf(task_file_path), task_file_path, element_map,
                      resume_offset);
    ::close(folder_fd);
}

}  // namespace zuzezi_zid
