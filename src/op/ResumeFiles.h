#pragma once

// What a resumable download keeps on disk: its destination, held for the whole call, and the
// checkpoint beside it. Internal to the library.

#include <cstdint>
#include <map>
#include <string>

namespace zuzezi_zid {
namespace op_detail {

extern const char* const kTaskFileSuffix;

// The destination's lock, held from before its checkpoint is read to the end of the call, so
// that two resumable downloads never write one file. Its folder is held too: the checkpoint
// stays beside the file even when the folder's name comes to lead elsewhere.
struct HeldFile {
    int folder_fd = -1;
    int fd = -1;
    std::string name;  // the file's, in that folder
    bool regular = false;
    HeldFile() = default;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();
};

// False with the reason in `error`.
bool HoldFile(const std::string& path, HeldFile* held, std::string* error);

// Another download may have put its own file in the path meanwhile: then the bytes written
// here are in a file no name leads to.
bool StillNamed(const HeldFile& held);

// A checkpoint may name only bytes that are on disk: the file's data is made durable first,
// and a file that cannot be made so gets no new checkpoint.
bool MakeDurable(int fd);

void RemoveCheckpoint(const HeldFile& held);

// The held file's checkpoint: `identity` and the end of the written prefix. `shown` names it
// in the log.
void WriteCheckpoint(const HeldFile& held, const std::string& shown,
                     const std::map<std::string, std::string>& identity, uint64_t resume_offset);

}  // namespace op_detail
}  // namespace zuzezi_zid
