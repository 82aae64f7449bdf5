// Decryption of entries encrypted with the traditional PKWARE cipher (flag bit 0, no
// strong-encryption record), which this build's minizip cannot read.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zipfacade {

// The length of the header that opens an encrypted entry's data.
constexpr size_t kCryptHeaderSize = 12;

class ZipCrypto {
public:
    explicit ZipCrypto(const std::string& password);
    // Takes the header and answers whether its last byte is `check`: a wrong password
    // shows there (for all but one in 256 of them).
    bool TakeHeader(unsigned char* header, unsigned char check);
    void Decrypt(unsigned char* data, size_t size);

private:
    void Update(unsigned char plain);
    uint32_t Round(uint32_t key, unsigned char byte) const;

    const z_crc_t* table_;
    uint32_t key_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

}  // namespace zipfacade
