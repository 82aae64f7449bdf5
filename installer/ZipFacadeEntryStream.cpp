/*
 * Reads one entry's data straight from the archive file. Open checks the central record against
 * the local header, skips the local name and extra field, and for an encrypted entry verifies the
 * password against its crypt header. Read copies stored data or inflates deflated data, counting
 * compressed bytes left, bytes given and a running CRC-32. A failed read is remembered and
 * repeated by every later read. Close checks the CRC only if all the data was read, then frees
 * zlib and the file; the destructor calls it.
 */
#include "ZipFacadeEntryStream.h"

#include <algorithm>
#include <cstring>

#include "ZipFacadeCentral.h"

namespace zipfacade {
namespace {

// The fixed part of a local header; its name and extra-field lengths sit at offsets 26 and 28.
constexpr size_t kLocalHeaderSize = 30;
// How much compressed input a deflated entry reads from the file at a time.
constexpr size_t kInputChunk = 64 * 1024;

}  // namespace

EntryStream::~EntryStream() { Close(); }

int EntryStream::Open(const std::string& path, uint64_t localHeaderAt, const unz_file_info64& info,
                      const char* password) {
    const bool encrypted = (info.flag & 1) != 0;
    // Bit 0 of the flags marks an encrypted entry, which cannot be read without a password.
    if (encrypted && (!password || !*password)) return UNZ_PARAMERROR;
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return UNZ_BADZIPFILE;
    deflated_ = info.compression_method == Z_DEFLATED;
    const uint64_t header = encrypted ? kCryptHeaderSize : 0;
    // The crypt header counts in the compressed size, so a stored entry's remaining bytes must
    // equal its uncompressed size.
    if (info.compressed_size < header) return UNZ_BADZIPFILE;
    if (!deflated_ && info.compressed_size - header != info.uncompressed_size) return UNZ_BADZIPFILE;

    file_ = fopen(path.c_str(), "rb");
    if (!file_) return UNZ_ERRNO;
    unsigned char head[kLocalHeaderSize];
    // A failed early return leaves file_ open; the destructor's Close shuts it.
    if (fseeko(file_, static_cast<off_t>(localHeaderAt), SEEK_SET) != 0 || fread(head, 1, sizeof head, file_) != sizeof head) {
        return UNZ_ERRNO;
    }
    if (memcmp(head, "PK\x03\x04", 4) != 0 || Le(&head[8], 2) != info.compression_method) return UNZ_BADZIPFILE;
    // The local name and extra field may differ in length from the central ones.
    const uint64_t data_at = localHeaderAt + kLocalHeaderSize + Le(&head[26], 2) + Le(&head[28], 2);
    if (fseeko(file_, static_cast<off_t>(data_at), SEEK_SET) != 0) return UNZ_ERRNO;

    if (encrypted) {
        unsigned char head_bytes[kCryptHeaderSize];
        if (fread(head_bytes, 1, sizeof head_bytes, file_) != sizeof head_bytes) return UNZ_ERRNO;
        crypto_ = std::make_unique<ZipCrypto>(password);
        // With a data descriptor the CRC was not known when the header was made: the
        // time's high byte stands in for it.
        const auto check = static_cast<unsigned char>((info.flag & 8) ? info.dosDate >> 8 : info.crc >> 24);
        if (!crypto_->TakeHeader(head_bytes, check)) return kBadPassword;
    }
    expectedCrc_ = static_cast<uint32_t>(info.crc);
    compressedLeft_ = info.compressed_size - header;
    uncompressedSize_ = info.uncompressed_size;
    // crc32 with no data gives the starting value.
    crc_ = crc32(0L, Z_NULL, 0);
    if (deflated_) {
        input_.resize(kInputChunk);
        // Negative window bits mean raw deflate data with no zlib header or trailer.
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return UNZ_INTERNALERROR;
        inflating_ = true;
    } else {
        // An empty stored entry has already ended, so Close still checks its CRC.
        ended_ = compressedLeft_ == 0;
    }
    return UNZ_OK;
}

int EntryStream::Read(void* buffer, unsigned size) {
    if (!file_) return UNZ_PARAMERROR;
    if (failed_ != 0) return failed_;
    const int n = deflated_ ? ReadDeflated(static_cast<unsigned char*>(buffer), size)
                            : ReadStored(static_cast<unsigned char*>(buffer), size);
    if (n < 0) failed_ = n;
    return n;
}

bool EntryStream::ReadData(unsigned char* out, size_t size) {
    if (fread(out, 1, size, file_) != size) return false;
    if (crypto_) crypto_->Decrypt(out, size);
    return true;
}

int EntryStream::ReadStored(unsigned char* out, unsigned size) {
    // For example, with a size of 4096 and 100 bytes left, 100 bytes are read and the next call
    // returns 0.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, compressedLeft_));
    if (n == 0) return 0;
    if (!ReadData(out, n)) return UNZ_ERRNO;
    compressedLeft_ -= n;
    produced_ += n;
    crc_ = crc32(crc_, out, static_cast<uInt>(n));
    ended_ = compressedLeft_ == 0;
    return static_cast<int>(n);
}

int EntryStream::ReadDeflated(unsigned char* out, unsigned size) {
    z_.next_out = out;
    z_.avail_out = size;
    while (z_.avail_out > 0 && !ended_) {
        // Input is refilled only after inflate has taken all of the previous chunk.
        if (z_.avail_in == 0 && compressedLeft_ > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(input_.size(), compressedLeft_));
            if (!ReadData(input_.data(), want)) return UNZ_ERRNO;
            compressedLeft_ -= want;
            z_.next_in = input_.data();
            z_.avail_in = static_cast<uInt>(want);
        }
        const int r = inflate(&z_, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            // The stream must take up exactly the compressed size.
            if (compressedLeft_ != 0 || z_.avail_in != 0) return Z_DATA_ERROR;
            ended_ = true;
        } else if (r != Z_OK) {
            // Z_BUF_ERROR here: the compressed data ran out before the stream ended.
            return r == Z_MEM_ERROR ? Z_MEM_ERROR : Z_DATA_ERROR;
        }
    }
    const unsigned n = size - z_.avail_out;
    produced_ += n;
    // Giving more than the declared size, or ending short of it, counts as corrupt data.
    if (produced_ > uncompressedSize_ || (ended_ && produced_ != uncompressedSize_)) return Z_DATA_ERROR;
    crc_ = crc32(crc_, out, n);
    return static_cast<int>(n);
}

int EntryStream::Close() {
    // An entry closed before its data ended is not CRC-checked and returns UNZ_OK.
    const int result = ended_ && failed_ == 0 && crc_ != expectedCrc_ ? UNZ_CRCERROR : UNZ_OK;
    if (inflating_) inflateEnd(&z_);
    inflating_ = false;
    if (file_) fclose(file_);
    file_ = nullptr;
    return result;
}

}  // namespace zipfacade
