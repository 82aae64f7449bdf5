/*
 * Tracks three running keys seeded from the password; TakeHeader must come before Decrypt on an
 * entry's data, since each decrypted byte advances the keys.
 */
#include "ZipFacadeCrypto.h"

namespace zipfacade {

ZipCrypto::ZipCrypto(const std::string& password) : table_(get_crc_table()) {
    for (unsigned char c : password) Update(c);
}

bool ZipCrypto::TakeHeader(unsigned char* header, unsigned char check) {
    Decrypt(header, kCryptHeaderSize);
    return header[kCryptHeaderSize - 1] == check;
}

void ZipCrypto::Decrypt(unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const uint32_t t = (key_[2] | 2) & 0xFFFF;
        data[i] ^= static_cast<unsigned char>((t * (t ^ 1)) >> 8);
        // Keys advance on the plain byte, so data must be decrypted in order, in one pass.
        Update(data[i]);
    }
}

void ZipCrypto::Update(unsigned char plain) {
    key_[0] = Round(key_[0], plain);
    // Wraps modulo 2^32, as unsigned arithmetic does.
    key_[1] = (key_[1] + (key_[0] & 0xFF)) * 134775813u + 1;
    key_[2] = Round(key_[2], static_cast<unsigned char>(key_[1] >> 24));
}

// One step of CRC-32 without the pre- and post-inversion.
uint32_t ZipCrypto::Round(uint32_t key, unsigned char byte) const {
    return static_cast<uint32_t>(table_[(key ^ byte) & 0xFF]) ^ (key >> 8);
}

}  // namespace zipfacade
