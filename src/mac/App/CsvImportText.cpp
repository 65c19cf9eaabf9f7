/*
 * Reads a regular file whole and turns its bytes into UTF-8. ReadTextFileAsUtf8 handles the file
 * and its errors, then passes the bytes to DecodeTextAsUtf8, which picks one converter by
 * byte-order mark or by content. The tests there run from the most specific to the fallback, and
 * their order matters. The converters do not fail: what they cannot map becomes U+FFFD.
 */
#include "App/CsvImportText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Foundation/PathComponents.h"
#include "Util/StringUtils.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool StartsWith(const std::string& bytes, std::initializer_list<unsigned char> prefix) {
    if (bytes.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (unsigned char c : prefix) {
        if (static_cast<unsigned char>(bytes[i++]) != c) return false;
    }
    return true;
}

// Each byte that begins no well-formed sequence becomes U+FFFD; NUL and
// controls stay.
std::string RepairUtf8(const std::string& bytes, std::size_t from, bool* wasValid) {
    // The bytes 61 FF 62 come out as a, U+FFFD, b with valid false: a bad byte is skipped alone
    // and reading resumes at the next one. The caller passes a from no greater than the size.
    std::string out;
    out.reserve(bytes.size() - from);
    bool valid = true;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = from; i < bytes.size();) {
        if (p[i] < 0x80) {
            out.push_back(static_cast<char>(p[i++]));
            continue;
        }
        const std::size_t length = Utf8MultiByteLength(p + i, bytes.size() - i);
        if (length == 0) {
            AppendUtf8(out, kReplacement);
            valid = false;
            ++i;
            continue;
        }
        out.append(bytes, i, length);
        i += length;
    }
    if (wasValid) *wasValid = valid;
    return out;
}

// Surrogate pairs are joined: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in
// hexadecimal. A surrogate without its partner becomes U+FFFD, and the unit after it is then read
// on its own.
std::string FromUtf16(const std::string& bytes, std::size_t from, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() - from);
    auto unit = [&](std::size_t at) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? (char32_t(a) << 8 | b) : (char32_t(b) << 8 | a);
    };
    std::size_t i = from;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t first = unit(i);
        if (first >= 0xD800 && first <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t second = unit(i + 2);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                // Steps over the second half; the loop's own step covers the first.
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, first >= 0xD800 && first <= 0xDFFF ? kReplacement : first);
    }
    if (i < bytes.size()) AppendUtf8(out, kReplacement);  // half a unit at the end
    return out;
}

std::string FromUtf32(const std::string& bytes, std::size_t from, bool bigEndian) {
    std::string out;
    std::size_t i = from;
    for (; i + 3 < bytes.size(); i += 4) {
        char32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            // value is built from the highest byte down, so little-endian input is read from the
            // fourth byte back to the first.
            const auto byte = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
            value = value << 8 | byte;
        }
        AppendUtf8(out, value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? kReplacement : value);
    }
    // One to three bytes left over give a single U+FFFD.
    if (i < bytes.size()) AppendUtf8(out, kReplacement);
    return out;
}

// The code points of 0x80 to 0x9F; 0 where Windows-1252 defines none.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::string FromWindows1252(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte <= 0x9F) {
            const char16_t mapped = kWindows1252High[byte - 0x80];
            AppendUtf8(out, mapped != 0 ? mapped : kReplacement);
        } else {
            // Outside 0x80 to 0x9F the byte value is the code point itself.
            AppendUtf8(out, byte);
        }
    }
    return out;
}

// Text in UTF-16 without a mark: zero bytes in every other place, on one side.
std::optional<bool> LooksLikeUtf16(const std::string& bytes) {
    // The result has three states: true for big-endian, false for little-endian, none for no
    // UTF-16. Text made of whole units has an even length.
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
    std::size_t evenZeros = 0;
    std::size_t oddZeros = 0;
    const std::size_t pairs = bytes.size() / 2;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        evenZeros += bytes[i] == '\0';
        oddZeros += bytes[i + 1] == '\0';
    }
    // More than half the pairs must have a zero on one side and under a tenth on the other. "A,1"
    // in little-endian is 41 00 2C 00 31 00: three odd zeros of three pairs and no even ones, so
    // false.
    if (oddZeros * 2 > pairs && evenZeros * 10 < pairs) return false;  // little-endian
    if (evenZeros * 2 > pairs && oddZeros * 10 < pairs) return true;   // big-endian
    return std::nullopt;
}

}  // namespace

std::string DecodeTextAsUtf8(const std::string& bytes) {
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) return RepairUtf8(bytes, 3, nullptr);
    // Must come before the UTF-16 test, because FF FE also begins this mark.
    if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00})) return FromUtf32(bytes, 4, false);
    if (StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) return FromUtf32(bytes, 4, true);
    if (StartsWith(bytes, {0xFF, 0xFE})) return FromUtf16(bytes, 2, false);
    if (StartsWith(bytes, {0xFE, 0xFF})) return FromUtf16(bytes, 2, true);
    // Asked before UTF-8, since ASCII text with zero bytes between is well-formed UTF-8 and would
    // pass with its NULs. The condition tests that there is a value, so false still enters.
    if (const std::optional<bool> bigEndian = LooksLikeUtf16(bytes)) return FromUtf16(bytes, 0, *bigEndian);
    bool valid = true;
    std::string text = RepairUtf8(bytes, 0, &valid);
    // One malformed byte sends the whole text through Windows-1252 again: 63 61 66 E9 becomes
    // "café".
    return valid ? text : FromWindows1252(bytes);
}

std::optional<std::string> ReadTextFileAsUtf8(const std::string& path, TextFileReadError* error) {
    auto fail = [&](int code) -> std::optional<std::string> {
        if (error) {
            error->description = "The file \u201C" + LastPathComponent(path) + "\u201D couldn\u2019t be opened.";
            error->failureReason = std::strerror(code);
        }
        return std::nullopt;
    };
    // Not blocking: a FIFO chosen in the panel must not hang the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(errno);
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    if (!statted || !S_ISREG(info.st_mode)) {
        // errno is saved before close can change it. A FIFO or device is refused with EINVAL.
        const int code = !statted ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return fail(code);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before it got data; nothing is lost by asking again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // An empty file gives an empty string, not a failure.
    return DecodeTextAsUtf8(bytes);
}
