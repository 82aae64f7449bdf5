// The unzip's handling of one entry, from its header to the item it leaves beneath the
// destination, and the dates those items get once the run is done. Internal to the facade.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ZipFacade.h"
#include "ZipFacadeReader.h"
#include "platform/ErrorRecord.h"

namespace zipfacade {

constexpr size_t kChunk = 4096;

inline zplat::ErrorRecord FacadeError(long code, const std::string& text) {
    return zplat::ErrorRecord{kZipFacadeErrorDomain, code, text};
}

inline zplat::ErrorRecord InfoError() { return FacadeError(-3, "failed to retrieve info for file"); }

struct DateRecord {
    std::string rel;  // where the item lay, below the destination, links resolved
    time_t modDate;
    uint32_t dosDate;  // 0: the archive gave no date, the item keeps the one it got
    struct stat made = {};  // the item the run made or kept there; st_ino 0: none
};

// One call of the unzip: what it was asked for and where it stands.
struct UnzipRun {
    const std::string& path;
    const std::string& destination;
    bool preserveAttributes;
    bool overwrite;
    int nestedZipLevel;
    const std::string& password;
    ZipFacadeDelegate* delegate;
    const ZipProgressHandler& progress;
    ZipReader& zip;
    uint64_t archiveSize;
    long total;

    bool success = true;
    bool canceled = false;
    std::optional<zplat::ErrorRecord> error;  // the last one an entry reported
    long index = -1;
    uint64_t position = 0;
    int loopResult = UNZ_OK;
    int closeResult = UNZ_OK;  // of the last entry closed
    std::vector<DateRecord> dates;
    std::vector<char> buffer = std::vector<char>(kChunk, 0);
};

// Unpacks the entry the archive is at, whose data is open, and moves on to the next one;
// an entry that ends the run leaves `run.success` false.
void UnzipCurrentEntry(UnzipRun& run);

// Dates the items the run recorded, each only while it is still the item the run made.
void SetRecordedDates(const UnzipRun& run);

}  // namespace zipfacade
