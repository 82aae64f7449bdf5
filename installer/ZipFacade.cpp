/*
 * Unzips an archive into a folder through one full form of UnzipFileAtPath; the shorter forms
 * forward to it with defaults (dates and attributes kept, overwrite on, nesting level 0, no
 * password, no delegate). The full form opens the archive with ZipReader, accepts a bare 22-byte
 * archive as empty rather than failed, and walks the entries one at a time. OpenCurrentEntry opens
 * each entry and UnzipCurrentEntry extracts it, advancing the shared UnzipRun. FinishRun then sets
 * the dates, fires the delegate's last callbacks and reports a single error to both the error
 * out-parameter and the completion handler.
 */
#include "ZipFacade.h"

#include <cstdio>
#include <cstring>

#include "ZipFacadeEntry.h"
#include "ZipFacadeReader.h"
#include "platform/FileManager.h"
#include "platform/Log.h"

using zipfacade::FacadeError;
using zplat::ErrorRecord;

namespace {

// A zip with no entries is its end-of-central-directory record alone.
constexpr size_t kEmptyArchiveSize = 22;

// True only for a file of exactly 22 bytes whose read returns all 22 bytes, with the record
// signature and zero in every field except the central directory size and offset.
bool IsEmptyArchive(const std::string& path) {
    if (zplat::FileSize(path) != static_cast<int64_t>(kEmptyArchiveSize)) return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char b[kEmptyArchiveSize];
    size_t n = fread(b, 1, sizeof b, f);
    fclose(f);
    // Signature, then disk numbers and entry counts all zero; only the comment length
    // (bytes 20-21) may differ, and it must be 0 for the size to be 22.
    static const unsigned char sig[4] = {'P', 'K', 5, 6};
    if (n != sizeof b || memcmp(b, sig, 4) != 0) return false;
    for (size_t i = 4; i < kEmptyArchiveSize; ++i) {
        // Bytes 12-19 are skipped, so bytes 4-11 (disk numbers, entry counts) and 20-21 (comment
        // length) must be zero.
        if (i >= 12 && i < 20) continue;  // central directory size and offset
        if (b[i] != 0) return false;
    }
    return true;
}

// The end of a run that opened the archive: the dates, the last callbacks and the report.
bool FinishRun(const zipfacade::UnzipRun& run, const unz_global_info64& global, ErrorRecord* error,
               const ZipCompletionHandler& completion) {
    ZipFacadeDelegate* delegate = run.delegate;
    // Recorded dates are applied only after a successful run that asked to keep attributes.
    if (run.preserveAttributes && run.success) zipfacade::SetRecordedDates(run);
    if (run.success && delegate && delegate->didUnzipArchive) {
        delegate->didUnzipArchive(run.path, global, run.destination);
    }
    // Any run that was not canceled ends with archiveSize of archiveSize, failed runs included, so
    // a progress listener always sees completion.
    if (!run.canceled && delegate && delegate->progressEvent) delegate->progressEvent(run.archiveSize, run.archiveSize);
    std::optional<ErrorRecord> crc_error;
    // A close that failed its CRC check becomes an error record here, but run.success is left as
    // it is.
    if (run.closeResult == UNZ_CRCERROR) crc_error = FacadeError(-3, "crc check failed for file");

    // An error from the walk takes precedence. A CRC error is reported only when there was none,
    // and the return value is still run.success, so such a run can return true while reporting an
    // error.
    std::optional<ErrorRecord> reported = run.error ? run.error : crc_error;
    if (error && reported) *error = *reported;
    if (completion) completion(run.path, run.success, reported);
    return run.success;
}

}  // namespace

// ---- forwarding forms ------------------------------------------------------------

bool ZipFacade::UnzipFileAtPath(const std::string& path, const std::string& destination) {
    // The cast selects the delegate form; a bare nullptr would match several of the pointer forms.
    return UnzipFileAtPath(path, destination, static_cast<ZipFacadeDelegate*>(nullptr));
}

bool ZipFacade::UnzipFileAtPath(const std::string& path, const std::string& destination,
                                ZipFacadeDelegate* delegate) {
    return UnzipFileAtPath(path, destination, true, true, 0, "", nullptr, delegate, nullptr, nullptr);
}

bool ZipFacade::UnzipFileAtPath(const std::string& path, const std::string& destination, bool overwrite,
                                const std::string& password, ErrorRecord* error) {
    // Forms taking a password still keep dates and attributes.
    return UnzipFileAtPath(path, destination, true, overwrite, 0, password, error, nullptr, nullptr, nullptr);
}

bool ZipFacade::UnzipFileAtPath(const std::string& path, const std::string& destination, bool overwrite,
                                const std::string& password, ErrorRecord* error,
                                ZipFacadeDelegate* delegate) {
    return UnzipFileAtPath(path, destination, true, overwrite, 0, password, error, delegate, nullptr, nullptr);
}

bool ZipFacade::UnzipFileAtPath(const std::string& path, const std::string& destination, bool overwrite,
                                const std::string& password, ZipProgressHandler progress,
                                ZipCompletionHandler completion) {
    return UnzipFileAtPath(path, destination, true, overwrite, 0, password, nullptr, nullptr,
                           std::move(progress), std::move(completion));
}

bool ZipFacade::UnzipFileAtPath(const std::string& path, const std::string& destination,
                                ZipProgressHandler progress, ZipCompletionHandler completion) {
    return UnzipFileAtPath(path, destination, true, true, 0, "", nullptr, nullptr, std::move(progress),
                           std::move(completion));
}

bool ZipFacade::UnzipFileAtPath(const std::string& path, const std::string& destination,
                                bool preserveAttributes, bool overwrite, const std::string& password,
                                ErrorRecord* error, ZipFacadeDelegate* delegate) {
    return UnzipFileAtPath(path, destination, preserveAttributes, overwrite, 0, password, error, delegate,
                           nullptr, nullptr);
}

bool ZipFacade::UnzipFileAtPath(const std::string& path, const std::string& destination,
                                bool preserveAttributes, bool overwrite, const std::string& password,
                                ErrorRecord* error, ZipFacadeDelegate* delegate,
                                ZipProgressHandler progress, ZipCompletionHandler completion) {
    return UnzipFileAtPath(path, destination, preserveAttributes, overwrite, 0, password, error, delegate,
                           std::move(progress), std::move(completion));
}

// ---- the unzip -------------------------------------------------------------------

bool ZipFacade::UnzipFileAtPath(const std::string& path, const std::string& destination,
                                bool preserveAttributes, bool overwrite, int nestedZipLevel,
                                const std::string& password, ErrorRecord* error,
                                ZipFacadeDelegate* delegate, ZipProgressHandler progress,
                                ZipCompletionHandler completion) {
    // No run exists yet, so the completion handler gets no path, only the failure and its error.
    auto fail_early = [&](const ErrorRecord& e) {
        if (error) *error = e;
        if (completion) completion(std::nullopt, false, e);
        return false;
    };
    if (path.empty() || destination.empty()) {
        return fail_early(FacadeError(-6, "received invalid argument(s)"));
    }
    zipfacade::ZipReader zip(path);
    // minizip refuses an archive with no entries; it is a valid, empty archive.
    const bool empty_archive = !zip.IsOpen() && IsEmptyArchive(path);
    if (!zip.IsOpen() && !empty_archive) {
        if (!zip.Fault().empty()) zplat::LogLine("[ZipFacade] Refused \"%s\": %s", path.c_str(), zip.Fault().c_str());
        return fail_early(FacadeError(-1, "failed to open zip file"));
    }
    int64_t size_or_fail = zplat::FileSize(path);
    // A size that cannot be read counts as 0 for the progress events.
    const uint64_t archive_size = size_or_fail < 0 ? 0 : static_cast<uint64_t>(size_or_fail);

    unz_global_info64 global = {};
    // Starting at the end of the list lets an empty archive skip the loop and finish as a success
    // with zero entries.
    int first = UNZ_END_OF_LIST_OF_FILE;
    if (zip.IsOpen()) {
        zip.GetGlobalInfo(&global);
        first = zip.GoToFirstFile();
        if (first != UNZ_OK && first != UNZ_END_OF_LIST_OF_FILE) {
            return fail_early(FacadeError(-2, "failed to open first file in zip file"));
        }
    }

    // number_entry stays 0 for an empty archive, because global was zeroed and never filled.
    zipfacade::UnzipRun run{path, destination, preserveAttributes, overwrite, nestedZipLevel, password, delegate,
                            progress, zip, archive_size, static_cast<long>(global.number_entry)};
    run.loopResult = first;
    if (delegate && delegate->willUnzipArchive) delegate->willUnzipArchive(path, global);
    if (delegate && delegate->progressEvent) delegate->progressEvent(0, archive_size);

    // The loop depends on UnzipCurrentEntry moving to the next header and updating loopResult and
    // success; without that it would revisit one entry forever.
    while (run.loopResult == UNZ_OK && run.success) {
        if (OpenCurrentEntry(zip, password) != UNZ_OK) {
            run.error = FacadeError(-2, "failed to open file in zip file");
            if (!zip.Refusal().empty()) {
                // run.index is zero-based, so the first refused entry is logged as entry 1.
                run.error->description = "Refused entry " + std::to_string(run.index + 1) + ": " + zip.Refusal();
                zplat::LogLine("[ZipFacade] %s", run.error->description.c_str());
            }
            run.success = false;
            break;
        }
        zipfacade::UnzipCurrentEntry(run);
    }
    // The walk ends at the end of the list, or at a header that did not read.
    if (run.success && run.loopResult != UNZ_END_OF_LIST_OF_FILE) {
        run.error = zipfacade::InfoError();
        run.success = false;
    }
    // The reader is closed before FinishRun, so dates are set and handlers called with the archive
    // no longer open.
    zip.Close();

    return FinishRun(run, global, error, completion);
}

int ZipFacade::OpenCurrentEntry(zipfacade::ZipReader& zip, const std::string& password) {
    // An empty password is passed as nullptr, meaning no password.
    return zip.OpenCurrentFile(password.empty() ? nullptr : password.c_str());
}
