#include "ZipFacadeEntry.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/CodePage.h"
#include "platform/DosDate.h"
#include "platform/FileManager.h"
#include "platform/Log.h"
#include "platform/PathBeneath.h"

using zplat::ErrorRecord;

namespace zipfacade {
namespace {

// An entry's data that cannot be read to its end: cut short, corrupt, or not as long as
// its header says.
ErrorRecord ReadError() { return FacadeError(-4, "failed to read contents of file entry"); }

std::string ErrorText(const ErrorRecord& e) {
    return e.domain + " " + std::to_string(e.code) + (e.description.empty() ? "" : " " + e.description);
}

// ---- paths below the destination ----------------------------------------------------

// Segments of a relative path with "." and ".." resolved. A ".." at the top is dropped
// when `clamp`, else it makes the answer false.
bool ResolveSegments(const std::string& rel, bool clamp, std::vector<std::string>* segs) {
    size_t pos = 0;
    while (pos <= rel.size()) {
        size_t slash = rel.find('/', pos);
        if (slash == std::string::npos) slash = rel.size();
        std::string seg = rel.substr(pos, slash - pos);
        pos = slash + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!segs->empty()) segs->pop_back();
            else if (!clamp) return false;
            continue;
        }
        segs->push_back(seg);
    }
    return true;
}

bool ResolveInside(const std::string& rel, std::vector<std::string>* segs) {
    return ResolveSegments(rel, false, segs);
}

// `physical`, a folder that the walk below `destination` gave, relative to it.
std::string RelativeBelow(const std::string& destination, const std::string& physical) {
    std::string prefix = zplat::AppendPathComponent(destination, "x");
    prefix.pop_back();  // "destination/" as the path join writes it
    return physical.compare(0, prefix.size(), prefix) == 0 ? physical.substr(prefix.size()) : std::string();
}

// Walking below the destination failed because the path leads out of it.
bool LeadsOut(const ErrorRecord& e) {
    return e.domain == zplat::kPosixErrorDomain && (e.code == EXDEV || e.code == ELOOP);
}

// A link target is accepted when it is relative, climbs only at its start (through the
// real folders that hold the link, `folder_rel` below the destination) and not above the
// destination, then only descends. Climbing after a name is refused even where that name
// is a folder today: a later entry may make it a link, and ".." would then lead wherever
// that link does.
bool LinkTargetStaysInside(const std::string& folder_rel, const std::string& target) {
    if (target.empty() || target[0] == '/') return false;
    std::vector<std::string> folder;
    ResolveInside(folder_rel, &folder);
    size_t depth = folder.size();
    bool descended = false;
    size_t pos = 0;
    while (pos <= target.size()) {
        size_t slash = target.find('/', pos);
        if (slash == std::string::npos) slash = target.size();
        const std::string seg = target.substr(pos, slash - pos);
        pos = slash + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg != "..") {
            descended = true;
        } else if (descended || depth == 0) {
            return false;
        } else {
            --depth;
        }
    }
    return true;
}

bool EndsWithZip(const std::string& path) {
    std::string last = zplat::LastPathComponent(path);
    size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = last.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext == "zip";
}

// ---- items in an open folder ----------------------------------------------------------

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// lstat of `name` in the folder `dir`, or of `dir` itself when `name` is empty.
bool StatAt(int dir, const std::string& name, struct stat* st) {
    if ((name.empty() ? fstat(dir, st) : fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW)) == 0) return true;
    *st = {};
    return false;
}

// Access and modification date of `name` in `dir` (a link itself, not what it points
// to), or of `dir` when `name` is empty.
bool SetDate(int dir, const std::string& name, time_t when) {
    const struct timespec ts[2] = {{when, 0}, {when, 0}};
    return (name.empty() ? futimens(dir, ts) : utimensat(dir, name.c_str(), ts, AT_SYMLINK_NOFOLLOW)) == 0;
}

// Removes `existing`, the item `name` in `dir` (at `path`).
bool RemoveAt(int dir, const std::string& name, const struct stat& existing, const std::string& path,
              ErrorRecord* error) {
    if (S_ISDIR(existing.st_mode)) return zplat::RemoveItem(path, error);
    if (unlinkat(dir, name.c_str(), 0) == 0) return true;
    *error = zplat::PosixError(errno, "unlink " + path + ": " + strerror(errno));
    return false;
}

// Dates a recorded item, found again by a walk that stays below the destination, and only
// while it is still the item the run made: a folder swapped for a link since is not
// followed to whatever lies behind it.
bool SetRecordedDate(const std::string& destination, const DateRecord& d, ErrorRecord* error) {
    if (d.made.st_ino == 0) return true;  // nothing was made there
    const std::string at = zplat::AppendPathComponent(destination, d.rel);
    std::string last;
    Descriptor parent;
    parent.fd = zplat::OpenParentBeneath(destination, d.rel, false, &last, nullptr, error);
    if (parent.fd < 0) return false;
    struct stat now;
    if (!StatAt(parent.fd, last, &now)) {
        *error = zplat::PosixError(errno, "stat " + at + ": " + strerror(errno));
        return false;
    }
    if (now.st_dev != d.made.st_dev || now.st_ino != d.made.st_ino) {
        *error = zplat::PosixError(ESTALE, at + " is no longer the item unpacked there");
        return false;
    }
    if (!SetDate(parent.fd, last, d.modDate)) {
        *error = zplat::PosixError(errno, "utimensat " + at + ": " + strerror(errno));
        return false;
    }
    return true;
}

// ---- one entry ----------------------------------------------------------------------

enum class Kind { File, Folder, Link };

struct Entry {
    long index = -1;
    unz_file_info64 info = {};
    std::string name;  // decoded: the name the item gets
    Kind kind = Kind::File;
    std::string rel;   // below the destination
    std::string full;  // the destination joined with `rel`, as messages and callbacks name it
    // The folder the walk beneath the destination opened, and the entry's item in it
    // (empty for a folder entry, which is that folder).
    Descriptor folderFd;
    std::string folder;
    std::string item;
    std::string place;
    struct stat existing = {};
    bool exists = false;
    // While set, the entry's file or link is made under this name beside its place, and
    // moved there only once its data checked whole: what stood there stays until then.
    std::string beside;
    time_t modDate = 0;
    bool stopAfter = false;   // the run ends once this entry is done
    bool made = false;        // the entry's file or link was made (or emptied) by this run
    bool fileFailed = false;  // the file this entry wrote is not whole
};

// What becomes of the entry after a step.
enum class Fate {
    Go,       // on to the next step
    Skip,     // closed and passed over, with no callbacks
    Stop,     // closed, and the run ends
    Abandon,  // the run ends, the entry's data left as it is
};

// Logs an error the entry ran into, and keeps it as the run's.
void Report(UnzipRun& run, const ErrorRecord& e) {
    zplat::LogLine("[ZipFacade] %s", e.description.c_str());
    run.error = e;
}

// Overwriting is what the caller asked for, but an entry landing where an earlier one did
// (a duplicate name, a name decoding alike) or where an item stood should not pass unseen.
void LogReplacement(const Entry& e) {
    const mode_t m = e.existing.st_mode;
    const char* kind = S_ISDIR(m) ? "folder" : S_ISLNK(m) ? "symbolic link" : "file";
    zplat::LogLine("[ZipFacade] Entry %ld \"%s\" replaces the %s at \"%s\"", e.index, e.name.c_str(), kind,
                   e.full.c_str());
}

// Identity of what the entry made, for the date pass at the end.
void NoteMade(UnzipRun& run, const struct stat& st) {
    if (run.preserveAttributes) run.dates.back().made = st;
}

// An item other than a folder in the entry's place is replaced only by a whole one: the
// new item is made beside it. A folder cannot be swapped for a file in one step.
bool ReplacesBeside(const UnzipRun& run, const Entry& e) {
    return run.overwrite && e.exists && !S_ISDIR(e.existing.st_mode);
}

// A hidden name no archive entry is likely to take; the item made under it is created
// exclusively, so a name that is there already is never used.
std::string BesideName() {
    static std::atomic<unsigned> counter{0};
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        const unsigned n = ++counter ^ static_cast<unsigned>(getpid()) << 8;
        memcpy(bytes, &n, sizeof n);
    }
    return ".zid-unzip-" + ZipFacade::HexString(std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
}

// Makes the entry's item under a new name beside its place: `make` creates it under the
// name given and fails with EEXIST where something has that name. As `make` answers.
int MakeBeside(Entry& e, const std::function<int(const char* name)>& make) {
    for (int tries = 0; tries < 8; ++tries) {
        const std::string name = BesideName();
        const int r = make(name.c_str());
        if (r >= 0) {
            e.beside = name;
            return r;
        }
        if (errno != EEXIST) return r;
    }
    return -1;
}

// Removes the item made beside, if any; true when one was there to remove.
bool RemoveBeside(Entry& e) {
    if (e.beside.empty()) return false;
    const bool removed = unlinkat(e.folderFd.fd, e.beside.c_str(), 0) == 0;
    e.beside.clear();
    return removed;
}

// Moves the item made beside into the entry's place, over what stood there. A move that
// fails leaves that item as it was, and removes the new one.
void ReplaceWithBeside(UnzipRun& run, Entry& e) {
    const int dir = e.folderFd.fd;
    if (renameat(dir, e.beside.c_str(), dir, e.item.c_str()) == 0) {
        e.beside.clear();
        LogReplacement(e);
        // An earlier entry's item that is gone now takes no date; the last one is this entry's.
        for (size_t i = 0; i + 1 < run.dates.size(); ++i) {
            struct stat& made = run.dates[i].made;
            if (made.st_dev == e.existing.st_dev && made.st_ino == e.existing.st_ino) made.st_ino = 0;
        }
        return;
    }
    const int err = errno;
    RemoveBeside(e);
    Report(run, zplat::PosixError(err, "Failed to replace \"" + e.full + "\": " + strerror(err)));
    e.stopAfter = e.fileFailed = true;  // what is in its place is not what it wrote
}

Fate ReadEntryInfo(UnzipRun& run, Entry& e) {
    if (run.zip.GetCurrentFileInfo(&e.info) != UNZ_OK) {
        run.error = InfoError();
        return Fate::Stop;
    }
    e.index = ++run.index;
    ZipFacadeDelegate* d = run.delegate;
    if (d && d->shouldUnzipFile && !d->shouldUnzipFile(e.index, run.total, run.path, e.info)) {
        run.canceled = true;
        return Fate::Abandon;
    }
    if (d && d->willUnzipFile) d->willUnzipFile(e.index, run.total, run.path, e.info);
    run.position += e.info.compressed_size;
    if (d && d->progressEvent) d->progressEvent(run.position, run.archiveSize);
    return Fate::Go;
}

Fate DecodeName(UnzipRun& run, Entry& e) {
    std::string raw(e.info.size_filename, '\0');
    unz_file_info64 again = {};  // minizip needs a record even for the name alone
    if (e.info.size_filename > 0 && run.zip.GetCurrentFileInfo(&again, &raw[0], e.info.size_filename) != UNZ_OK) {
        run.error = InfoError();
        return Fate::Stop;
    }
    // The system would read the name only up to its NUL ("..\0" as ".."): what we
    // checked would not be what we write.
    if (raw.find('\0') != std::string::npos) {
        Report(run, FacadeError(-7, "Refused entry " + std::to_string(e.index) + ": its name holds a NUL byte (" +
                                        ZipFacade::HexString(raw) + ")"));
        return Fate::Stop;
    }
    e.name = ZipFacade::FilenameStringWithCString(raw.c_str(), e.info.version, e.info.flag, raw.size());
    return e.name.compare(0, 9, "__MACOSX/") == 0 ? Fate::Skip : Fate::Go;
}

// A folder is told by the decoded name, the one the item gets: the raw name's last byte
// may be half of a character. A link is a link whatever its name ends with.
Kind KindOf(const Entry& e) {
    const bool made_on_unix = ((e.info.version >> 8) & 0xFF) == 3;
    const bool link_mode = (e.info.external_fa & 0xF0000000UL) == 0xA0000000UL;
    if (made_on_unix && link_mode) return Kind::Link;
    const bool slash = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    return slash ? Kind::Folder : Kind::File;
}

// The entry's kind, and its path below the destination.
Fate ClassifyEntry(UnzipRun& run, Entry& e) {
    e.kind = KindOf(e);
    e.rel = ZipFacade::SanitizedPath(e.name);
    const bool folder = e.kind == Kind::Folder;
    if (e.rel.empty() && folder) {
        // "./" and the like: the destination is there already.
        zplat::LogLine("[ZipFacade] Skipped entry %ld: the folder \"%s\" is the destination itself", e.index,
                       e.name.c_str());
        return Fate::Skip;
    }
    const std::string entry = "Refused entry " + std::to_string(e.index);
    if (e.rel.empty()) {
        Report(run, FacadeError(-7, entry + ": its name \"" + e.name + "\" names the destination itself"));
        return Fate::Stop;
    }
    if (folder && e.info.uncompressed_size > 0) {
        Report(run, FacadeError(-7, entry + ": the folder \"" + e.name + "\" holds data that a folder cannot keep"));
        return Fate::Stop;
    }
    e.full = zplat::AppendPathComponent(run.destination, e.rel);
    return Fate::Go;
}

// Links written earlier are followed, as long as they stay below the destination; from
// here on the entry is handled in the folder the walk opened, never through a path
// looked up again.
Fate OpenPlaceBeneath(UnzipRun& run, Entry& e) {
    const bool folder = e.kind == Kind::Folder;
    ErrorRecord mk;
    std::string unused;
    const std::string folder_rel = folder ? e.rel : zplat::DeletingLastPathComponent(e.rel);
    if (zplat::CreateDirectory(run.destination, true, &mk)) {
        e.folderFd.fd = zplat::OpenParentBeneath(run.destination, folder_rel + "/.", true, &unused, &e.folder, &mk);
    }
    if (e.folderFd.fd < 0) {
        if (LeadsOut(mk)) {
            zplat::LogLine("[ZipFacade] Refused \"%s\": %s", e.full.c_str(), mk.description.c_str());
            mk = FacadeError(-7, mk.code == ELOOP
                                     ? "entry path runs into a loop of symbolic links: " + e.rel
                                     : "entry path leads out of the destination through a symbolic link: " + e.rel);
        } else {
            zplat::LogLine("[ZipFacade] Error: %s", mk.description.c_str());
        }
        run.error = mk;
        return Fate::Stop;
    }
    e.item = folder ? std::string() : zplat::LastPathComponent(e.rel);
    e.place = folder ? e.folder : zplat::AppendPathComponent(e.folder, e.item);
    return Fate::Go;
}

// Every entry's date is kept for the end of the run, when nothing more is written into
// the folders it would change.
Fate RecordDate(UnzipRun& run, Entry& e) {
    if (!run.preserveAttributes) return Fate::Go;
    const uint32_t dos = static_cast<uint32_t>(e.info.dosDate);
    e.modDate = ZipFacade::DateWithMSDOSFormat(dos);
    DateRecord d{zplat::AppendPathComponent(RelativeBelow(run.destination, e.folder), e.item), e.modDate, dos};
    StatAt(e.folderFd.fd, e.item, &d.made);
    run.dates.push_back(d);
    return Fate::Go;
}

// Without overwrite, an item already in a file's or link's place stays; folders are
// reused either way.
Fate KeepExisting(UnzipRun& run, Entry& e) {
    e.exists = e.kind != Kind::Folder && StatAt(e.folderFd.fd, e.item, &e.existing);
    return !run.overwrite && e.exists ? Fate::Skip : Fate::Go;
}

// Reads no more than the longest target the system takes: the data may inflate to
// anything. False when the data does not read.
bool ReadLinkTarget(UnzipRun& run, std::string* target) {
    int n = 0;
    while (target->size() < static_cast<size_t>(PATH_MAX) &&
           (n = run.zip.ReadCurrentFile(run.buffer.data(), kChunk)) > 0) {
        target->append(run.buffer.data(), static_cast<size_t>(n));
    }
    return n >= 0;
}

// Why a link to `target` is not made, or empty.
std::string LinkRefusal(const UnzipRun& run, const Entry& e, const std::string& target) {
    const std::string at = "Refused symbolic link at \"" + e.full + "\"";
    if (target.size() >= static_cast<size_t>(PATH_MAX)) return at + ": its target is longer than a path may be";
    if (target.find('\0') != std::string::npos) {
        return at + " to \"" + ZipFacade::HexString(target) + "\" (hexadecimal): its target holds a NUL byte";
    }
    if (!LinkTargetStaysInside(RelativeBelow(run.destination, e.folder), target)) {
        return at + " to \"" + target + "\": it leaves the destination";
    }
    return std::string();
}

Fate MakeLink(UnzipRun& run, Entry& e) {
    std::string target;
    if (!ReadLinkTarget(run, &target)) {
        run.error = ReadError();
        return Fate::Abandon;
    }
    const std::string refusal = LinkRefusal(run, e, target);
    if (!refusal.empty()) {
        Report(run, FacadeError(-7, refusal));
        e.stopAfter = true;
        return Fate::Go;
    }
    const bool beside = ReplacesBeside(run, e);
    if (run.overwrite && e.exists && !beside) {
        ErrorRecord rm;
        if (!RemoveAt(e.folderFd.fd, e.item, e.existing, e.place, &rm)) {
            Report(run, FacadeError(rm.code, "Failed to delete existing symbolic link at \"" + e.full + "\""));
            e.stopAfter = true;
        } else {
            LogReplacement(e);
        }
    }
    const int dir = e.folderFd.fd;
    const int made = beside ? MakeBeside(e, [&](const char* name) { return symlinkat(target.c_str(), dir, name); })
                            : symlinkat(target.c_str(), dir, e.item.c_str());
    struct stat st;
    if (made != 0) {
        int err = errno;
        char msg[4096 + 1024];
        snprintf(msg, sizeof msg, "Failed to create symbolic link at \"%s\" to \"%s\" - symlink() error code: %d",
                 e.full.c_str(), target.c_str(), err);
        Report(run, zplat::PosixError(err, msg));
        e.stopAfter = true;
    } else {
        e.made = true;
        if (StatAt(dir, beside ? e.beside : e.item, &st)) NoteMade(run, st);
    }
    return Fate::Go;
}

// The entry's file in its folder, created or emptied, or made beside what stands there;
// none, the error kept, when it cannot be opened.
FILE* OpenOutputFile(UnzipRun& run, Entry& e) {
    const int dir = e.folderFd.fd;
    const int fd =
        ReplacesBeside(run, e)
            ? MakeBeside(e, [dir](const char* name) {
                  return openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
              })
            : openat(dir, e.item.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (out) return out;
    int err = errno;
    if (fd >= 0) close(fd);
    RemoveBeside(e);
    ErrorRecord oe = zplat::PosixError(err, "Failed to open \"" + e.full + "\": " + strerror(err));
    zplat::LogLine("[ZipFacade] Failed to open file on unzipping.(%s)", ErrorText(oe).c_str());
    if (LeadsOut(oe)) oe = FacadeError(-7, "entry path leads out of the destination: " + e.rel);
    run.error = oe;
    return nullptr;
}

// Writes the entry's data, from the `n` bytes already in the buffer on. False when a
// write fails; data that stops reading leaves the file failed and ends the run.
bool CopyEntryData(UnzipRun& run, Entry& e, FILE* out, int n) {
    while (n > 0) {
        if (fwrite(run.buffer.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) return false;
        n = run.zip.ReadCurrentFile(run.buffer.data(), kChunk);
        if (n < 0) {
            run.error = ReadError();
            e.stopAfter = e.fileFailed = true;
        }
    }
    return true;
}

// Write for group or others, set-id and sticky bits never reach a file the unzip writes.
void SetSafeMode(FILE* out, mode_t mode) {
    if (fchmod(fileno(out), mode & 0755) != 0) {
        zplat::LogLine("[ZipFacade] Failed to set attributes - whilst setting permissions");
    }
}

// On the file as opened: its folder may have been swapped for a link since.
void SetFileDateAndMode(UnzipRun& run, const Entry& e, FILE* out) {
    if (e.info.dosDate != 0 && !SetDate(fileno(out), "", e.modDate)) {
        zplat::LogLine("[ZipFacade] Failed to set attributes - whilst setting modification date");
    }
    SetSafeMode(out, static_cast<mode_t>((e.info.external_fa >> 16) | 0600));  // owner reads and writes
    struct stat st;
    if (fstat(fileno(out), &st) == 0) NoteMade(run, st);
}

// A file written over keeps its mode where the archive gives none, but not its unsafe bits.
void KeepReplacedMode(FILE* out, const struct stat& replaced) {
    if (S_ISREG(replaced.st_mode)) SetSafeMode(out, replaced.st_mode);
}

// An archive written by the entry is unpacked beside it, and goes once it is.
void UnzipNestedArchive(UnzipRun& run, const Entry& e) {
    if (!ZipFacade::UnzipFileAtPath(e.place, e.folder, run.preserveAttributes, run.overwrite, run.nestedZipLevel - 1,
                                    run.password, nullptr, nullptr, nullptr, nullptr)) {
        return;
    }
    if (run.preserveAttributes && !run.dates.empty()) run.dates.pop_back();
    unlinkat(e.folderFd.fd, e.item.c_str(), 0);
}

Fate WriteFile(UnzipRun& run, Entry& e) {
    int n = run.zip.ReadCurrentFile(run.buffer.data(), kChunk);
    if (n < 0) {
        run.error = ReadError();
        return Fate::Abandon;
    }
    // What stands in the file's place, a link too, is replaced whole: never written
    // through, never emptied first.
    FILE* out = OpenOutputFile(run, e);
    if (!out) return Fate::Stop;
    e.made = true;
    if (!e.beside.empty()) KeepReplacedMode(out, e.existing);
    bool write_failed = !CopyEntryData(run, e, out, n);
    if (fflush(out) != 0) write_failed = true;
    if (run.preserveAttributes) SetFileDateAndMode(run, e, out);
    if (fclose(out) != 0) write_failed = true;
    if (write_failed) {
        Report(run, FacadeError(-5, "Failed to write file (check your free space)"));
        e.stopAfter = e.fileFailed = true;
    }
    return Fate::Go;
}

// Write the file, make the link; a folder was made with its place.
Fate MakeItem(UnzipRun& run, Entry& e) {
    switch (e.kind) {
        case Kind::File:
            return WriteFile(run, e);
        case Kind::Link:
            return MakeLink(run, e);
        case Kind::Folder:
            break;
    }
    return Fate::Go;
}

// The file or link of an entry that failed is not left to pass for a whole one; what it
// was to replace stays.
void DiscardFailedFile(Entry& e) {
    if (!e.beside.empty()) {
        if (RemoveBeside(e)) {
            zplat::LogLine("[ZipFacade] Kept the item at \"%s\": its entry failed", e.full.c_str());
        }
    } else if (unlinkat(e.folderFd.fd, e.item.c_str(), 0) == 0) {
        zplat::LogLine("[ZipFacade] Removed \"%s\": its entry failed", e.full.c_str());
    }
}

// Closes the entry (checking its data whole), moves on and tells the caller.
Fate FinishEntry(UnzipRun& run, Entry& e) {
    run.closeResult = run.zip.CloseCurrentFile();
    const bool crc_failed = run.closeResult == UNZ_CRCERROR;
    if (e.made && (e.fileFailed || crc_failed)) {
        DiscardFailedFile(e);
    } else if (!e.beside.empty()) {
        ReplaceWithBeside(run, e);
    }
    if (crc_failed) return Fate::Abandon;
    // Only an archive whose own data checked whole is unpacked in turn.
    if (e.kind == Kind::File && !e.fileFailed && run.nestedZipLevel != 0 && EndsWithZip(e.place)) {
        UnzipNestedArchive(run, e);
    }
    if (e.stopAfter) run.success = false;
    run.loopResult = run.zip.GoToNextFile();

    ZipFacadeDelegate* d = run.delegate;
    if (d && d->didUnzipFileWithInfo) {
        d->didUnzipFileWithInfo(e.index, run.total, run.path, e.info);
    } else if (d && d->didUnzipFileAtPath) {
        d->didUnzipFileAtPath(e.index, run.total, run.path, e.full);
    }
    if (run.progress) run.progress(e.rel, e.info, e.index, run.total);
    return Fate::Go;
}

using Step = Fate (*)(UnzipRun&, Entry&);

// One entry, in the order it is handled: name, kind and path, the place beneath the
// destination, the item itself with its date and mode.
constexpr Step kSteps[] = {
    ReadEntryInfo, DecodeName, ClassifyEntry, OpenPlaceBeneath, RecordDate, KeepExisting, MakeItem, FinishEntry,
};

}  // namespace

void UnzipCurrentEntry(UnzipRun& run) {
    Entry entry;
    Fate fate = Fate::Go;
    for (Step step : kSteps) {
        fate = step(run, entry);
        if (fate != Fate::Go) break;
    }
    switch (fate) {
        case Fate::Go:
            break;
        case Fate::Skip:
            run.zip.CloseCurrentFile();
            run.loopResult = run.zip.GoToNextFile();
            break;
        case Fate::Stop:
            run.zip.CloseCurrentFile();
            run.success = false;
            break;
        case Fate::Abandon:
            run.success = false;
            break;
    }
}

void SetRecordedDates(const UnzipRun& run) {
    for (const DateRecord& d : run.dates) {
        if (d.dosDate == 0) continue;
        ErrorRecord de;
        if (!SetRecordedDate(run.destination, d, &de)) {
            const std::string at = zplat::AppendPathComponent(run.destination, d.rel);
            zplat::LogLine("[ZipFacade] Set attributes failed for directory: %s.", at.c_str());
            zplat::LogLine("[ZipFacade] Error setting directory file modification date attribute: %s",
                           de.description.c_str());
        }
    }
}

}  // namespace zipfacade

// ---- names and dates of entries ----------------------------------------------------------

std::string ZipFacade::FilenameStringWithCString(const char* name, unsigned long versionMadeBy,
                                                 unsigned long generalPurposeFlag, size_t size) {
    // The whole name, NUL bytes included: the caller refuses those, and must see them.
    if (versionMadeBy <= 0xFF && (generalPurposeFlag & 0x800) == 0) {
        return zplat::Cp437ToUtf8(name, size);
    }
    if (zplat::IsValidUtf8(name, size)) return std::string(name, size);
    static const char* const kGuesses[] = {"GB18030", "BIG5", "SHIFT_JIS", "EUC-KR"};
    std::string bytes(name, size);
    for (const char* cs : kGuesses) {
        std::string out;
        if (zplat::ConvertCharset(bytes, cs, "UTF-8", &out) && !out.empty()) return out;
    }
    return HexString(bytes);
}

time_t ZipFacade::DateWithMSDOSFormat(uint32_t msdos) { return zplat::DosDateToTime(msdos); }

std::string ZipFacade::SanitizedPath(const std::string& name) {
    std::string p = name;
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    std::vector<std::string> kept;
    zipfacade::ResolveSegments(p, true, &kept);
    std::string out;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    return out;
}

std::string ZipFacade::HexString(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}
