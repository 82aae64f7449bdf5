/*
 * Converts text between byte encodings. iconv, opened afresh for each call, handles the code pages
 * that CodePageCharset names, and unknown pages fall back to UTF-8. CP437 to UTF-8 has a separate
 * table path that needs no iconv, and IsValidUtf8 checks bytes without converting them.
 */
#include "CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace zplat {
namespace {

// Code points of bytes 0x80-0xFF in IBM code page 437; the lower half is ASCII.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Emits at most three bytes, so only code points below 0x10000 are encoded correctly; every table
// entry is in that range. Example: 0x0416 gives 0xD0 0x96.
void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One conversion with a fresh descriptor: descriptors are not shareable across threads.
bool Iconv(const char* from, const char* to, const char* in, size_t in_size, std::string* out) {
    out->clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes per input byte plus 16 usually fits in one pass. If it does not, E2BIG
    // keeps the converted part and the loop reuses the buffer for the rest.
    std::vector<char> buf(in_size * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t src_left = in_size;
    bool ok = true;
    while (src_left > 0) {
        char* dst = buf.data();
        size_t dst_left = buf.size();
        size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        // iconv advances dst even when it fails, so whatever it wrote before stopping is appended
        // first.
        out->append(buf.data(), buf.size() - dst_left);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            ok = false;  // invalid or truncated input
            break;
        }
    }
    if (ok) {
        char* dst = buf.data();
        size_t dst_left = buf.size();
        // Lets stateful encodings emit their closing sequence; for other encodings it writes
        // nothing.
        iconv(cd, nullptr, nullptr, &dst, &dst_left);  // flush shift state
        out->append(buf.data(), buf.size() - dst_left);
    }
    iconv_close(cd);
    // On failure the caller gets an empty string, never a partial result.
    if (!ok) out->clear();
    return ok;
}

}  // namespace

const char* CodePageCharset(int code_page) {
    switch (code_page) {
        case 936: return "GBK";
        case 950: return "BIG5";
        case 1252: return "CP1252";
        case 437: return "CP437";
        default: return "UTF-8";
    }
}

bool ConvertCharset(const std::string& bytes, const char* from, const char* to, std::string* out) {
    return Iconv(from, to, bytes.data(), bytes.size(), out);
}

bool BytesToWide(const std::string& bytes, int code_page, std::wstring* out) {
    out->clear();
    std::string raw;
    if (!Iconv(CodePageCharset(code_page), "WCHAR_T", bytes.data(), bytes.size(), &raw)) return false;
    // Length in wide characters is the byte count divided by sizeof(wchar_t), e.g. 12 bytes with a
    // 4-byte wchar_t give 3.
    out->assign(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
    return true;
}

bool WideToBytes(const std::wstring& text, int code_page, std::string* out) {
    return Iconv("WCHAR_T", CodePageCharset(code_page), reinterpret_cast<const char*>(text.data()),
                 text.size() * sizeof(wchar_t), out);
}

// Never fails, since every byte value maps to something and bytes below 0x80 stay as they are. The
// reserve of twice the size can be exceeded, because some code points take three bytes.
std::string Cp437ToUtf8(const char* bytes, size_t size) {
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        AppendUtf8(&out, c < 0x80 ? c : kCp437High[c - 0x80]);
    }
    return out;
}

bool IsValidUtf8(const char* bytes, size_t size) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < size) {
        unsigned char c = s[i];
        size_t n;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        else if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        // The lead byte is at i and its n continuation bytes run to i+n, so i+n must be below
        // size. Example: size 3 with a three-byte lead (n=2) at i=1 needs index 3 and is refused.
        if (i + n >= size) return false;  // truncated sequence
        for (size_t k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        // Example: C0 80 decodes to 0 with n=1 and is refused as overlong above.
        i += n + 1;
    }
    return true;
}

}  // namespace zplat
