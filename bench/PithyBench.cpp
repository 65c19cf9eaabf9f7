// Compression and decompression speed and ratio of the pithy block compressor
// at levels 0, 5 and 9 against snappy and LZ4, on the same inputs in one run:
// English-like text, veradure-shaped JSON, random bytes and a PNG image.
// Counters: bytes_per_second (of uncompressed data) and ratio (compressed size
// divided by input size; lower is better).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "BenchSupport.h"
#include "Compression/pithy.h"

#if OSTREL_HAVE_SNAPPY
#include <snappy.h>
#endif
#if OSTREL_HAVE_LZ4
#include <lz4.h>
#endif

namespace {

// 1 MiB, or 1,048,576 bytes. The text and the random bytes have exactly this length, the JSON runs
// slightly over it, and the PNG has whatever size its deflated rows take.
constexpr size_t kInputSize = 1 << 20;

// --- inputs, made deterministically ---------------------------------------------------

class Words {
public:
    // All draws come from this one seeded generator, so the text depends on the seed and on the
    // order of the calls. Adding a draw anywhere changes everything after it, and with it the
    // measured ratios.
    explicit Words(uint64_t seed) : rng_(seed) {
        static const char* const kCommon[] = {"the", "of",  "and", "to",   "a",    "in",   "that", "is",
                                              "was", "he",  "for", "it",   "with", "as",   "his",  "on",
                                              "be",  "at",  "by",  "had",  "not",  "are",  "but",  "from",
                                              "or",  "have", "an", "they", "which", "one", "you",  "were"};
        static const char* const kSyllables[] = {"ar", "be", "con", "de", "en", "for", "gi", "ha", "in", "ly",
                                                 "ment", "na", "or", "per", "qua", "ri", "sion", "ter", "un",
                                                 "ver", "wa", "tion", "al", "est", "ing", "ous", "ble", "ra"};
        // The 32 common words go in first and so take the lowest ranks, which are the ones drawn
        // most often.
        for (const char* w : kCommon) vocabulary_.emplace_back(w);
        while (vocabulary_.size() < 4000) {
            std::string w;
            // One to four syllables. Nothing checks for repeats, so a word may hold more than one
            // rank.
            for (uint64_t n = 1 + rng_() % 4; n > 0; --n) w += kSyllables[rng_() % std::size(kSyllables)];
            vocabulary_.push_back(w);
        }
        // Zipf's law: the word of rank r is drawn with weight 1/r.
        double total = 0;
        // Holds running sums: 1, 1.5, 1.833 and so on, to about 8.87 at rank 4,000. The first
        // word, "the", thus makes up about 1 in 9 of the draws.
        for (size_t r = 1; r <= vocabulary_.size(); ++r) cumulative_.push_back(total += 1.0 / static_cast<double>(r));
    }

    const std::string& Next() {
        // The shift keeps 53 bits, as many as a double holds exactly, and the divisor is 2^53, so
        // the quotient lies from 0 up to but not including 1. It is then scaled to the last
        // running sum.
        const double u = static_cast<double>(rng_() >> 11) / 9007199254740992.0 * cumulative_.back();
        // Finds the first running sum that is not below u. With u = 1.2 that is 1.5 at index 1,
        // the word "of". The min below keeps the index inside the vocabulary.
        const size_t i = static_cast<size_t>(std::lower_bound(cumulative_.begin(), cumulative_.end(), u) -
                                             cumulative_.begin());
        return vocabulary_[std::min(i, vocabulary_.size() - 1)];
    }

    std::string Sentence() {
        std::string s;
        for (uint64_t n = 5 + rng_() % 16; n > 0; --n) {
            std::string w = Next();
            // Plain ASCII arithmetic, which works because the vocabulary holds only lower-case
            // letters and no empty word.
            if (s.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
            s += s.empty() ? "" : (rng_() % 9 == 0 ? ", " : " ");
            s += w;
        }
        return s + ".";
    }

    // Draws from the same generator as the words, so a call here also shifts the words that
    // follow.
    uint64_t Random() { return rng_(); }

private:
    std::mt19937_64 rng_;
    std::vector<std::string> vocabulary_;
    std::vector<double> cumulative_;
};

std::string EnglishText() {
    Words words(1);
    std::string s;
    while (s.size() < kInputSize) {
        for (uint64_t n = 3 + words.Random() % 6; n > 0; --n) s += words.Sentence() + " ";
        // Each sentence was added with a space after it. The last space becomes a newline, and a
        // second newline makes the blank line between paragraphs.
        s.back() = '\n';
        s += '\n';
    }
    // The loop ends at or past the wanted size, and the excess is cut off, perhaps in the middle
    // of a word.
    s.resize(kInputSize);
    return s;
}

std::string Guid(std::mt19937_64& rng) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string g;
    for (int i = 0; i < 32; ++i) {
        // The dashes fall before hex digits 8, 12, 16 and 20, which gives groups of 8, 4, 4, 4 and
        // 12 digits, 36 characters in all.
        if (i == 8 || i == 12 || i == 16 || i == 20) g += '-';
        g += kHex[rng() % 16];
    }
    return g;
}

// Compact JSON as the editor writes it: items with dates, tags and notes,
// relationships between them, and a few settings.
std::string VeradureJson() {
    Words words(2);
    std::mt19937_64 rng(3);
    // Kept so that the relationships below name events that exist in the same document.
    std::vector<std::string> ids;
    static const char* const kColours[] = {"#E74C3C", "#3498DB", "#2ECC71", "#F1C40F", "#9B59B6"};
    std::string s = "{\"fileVersion\":3,\"settings\":{\"title\":\"" + words.Sentence() +
                    "\",\"startYear\":1750,\"zoom\":1.25,\"showMarkers\":true},\"events\":[";
    auto date = [&](int year) {
        return "{\"year\":" + std::to_string(year) + ",\"month\":" + std::to_string(1 + rng() % 12) +
               ",\"day\":" + std::to_string(1 + rng() % 28) + ",\"hour\":" + std::to_string(rng() % 24) + "}";
    };
    // Events fill the first nine tenths, about 943,700 bytes, which leaves room for the
    // relationships. Strings are added without escaping because the generated words hold no
    // quotes, backslashes or control characters.
    while (s.size() < kInputSize * 9 / 10) {
        ids.push_back(Guid(rng));
        const int year = 1750 + static_cast<int>(rng() % 250);
        s += "{\"id\":\"" + ids.back() + "\",\"title\":\"" + words.Sentence() + "\",\"startDate\":" + date(year) +
             ",\"endDate\":" + date(year + static_cast<int>(rng() % 3)) + ",\"colour\":\"" +
             kColours[rng() % 5] + "\",\"tags\":[\"" + words.Next() + "\",\"" + words.Next() +
             "\"],\"notes\":\"" + words.Sentence() + " " + words.Sentence() +
             "\",\"customFields\":{\"place\":\"" + words.Next() + "\",\"importance\":" +
             std::to_string(rng() % 10) + "},\"collapsed\":false},";
    }
    // Overwrites the comma after the last item, which closes the array properly. This needs at
    // least one item, or it would replace the opening bracket.
    s.back() = ']';
    s += ",\"relationships\":[";
    // The text is not cut to size afterwards, since that would break the JSON.
    while (s.size() < kInputSize) {
        s += "{\"id\":\"" + Guid(rng) + "\",\"from\":\"" + ids[rng() % ids.size()] + "\",\"to\":\"" +
             ids[rng() % ids.size()] + "\",\"type\":\"dependsOn\"},";
    }
    s.back() = ']';
    s += "}";
    return s;
}

std::string RandomBytes() { return bench::Pattern(kInputSize, 4); }

void PngChunk(std::string& png, const char* type, const std::string& data) {
    const auto length = static_cast<uint32_t>(data.size());
    // Most significant byte first, as PNG requires. The length covers the data alone: a 13-byte
    // header gives 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(length >> shift);
    const std::string body = std::string(type, 4) + data;
    png += body;
    // Unlike the length, the checksum also covers the four letters of the type.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(crc >> shift);
}

// A real PNG file: an RGB picture of gradients, discs and sensor-like noise,
// its rows filtered with "Sub" and deflated, so the data is already compressed.
std::string PngImage() {
    constexpr uint32_t kWidth = 1024, kHeight = 768;
    std::mt19937_64 rng(5);
    std::string raw;
    for (uint32_t y = 0; y < kHeight; ++y) {
        raw += '\1';  // filter type Sub
        // Each row starts from zeros because Sub treats the pixel left of the first one as zero.
        uint8_t previous[3] = {0, 0, 0};
        for (uint32_t x = 0; x < kWidth; ++x) {
            const int dx = static_cast<int>(x) - 400, dy = static_cast<int>(y) - 200;
            // One disc of radius 120 around (400, 200); the pixels outside it take the gradients.
            const bool disc = dx * dx + dy * dy < 120 * 120;
            const int rgb[3] = {disc ? 220 : static_cast<int>(x * 255 / kWidth),
                                disc ? 90 : static_cast<int>(y * 255 / kHeight), disc ? 40 : 128};
            for (int c = 0; c < 3; ++c) {
                // The noise runs from -4 to 4, and the clamp keeps bright and dark pixels from
                // wrapping round.
                const auto value = static_cast<uint8_t>(std::clamp(rgb[c] + static_cast<int>(rng() % 9) - 4, 0, 255));
                // The difference to the same channel of the pixel on the left, modulo 256: 10
                // after 12 is stored as 254.
                raw += static_cast<char>(value - previous[c]);
                previous[c] = value;
            }
        }
    }
    // Goes in as the room available and comes back as the length used, to which the buffer is then
    // cut.
    uLongf deflatedLength = compressBound(static_cast<uLong>(raw.size()));
    std::string deflated(deflatedLength, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &deflatedLength, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    deflated.resize(deflatedLength);

    std::string header;
    for (uint32_t v : {kWidth, kHeight}) {
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(v >> shift);
    }
    // The explicit length is needed because the literal holds zero bytes, at which a plain
    // conversion would stop.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, adaptive filters, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", deflated);
    PngChunk(png, "IEND", "");
    return png;
}

const std::string& Input(const std::string& name) {
    // Inputs are made on first use and kept. A map does not move its elements, so references
    // handed out earlier stay valid as more are added.
    static std::map<std::string, std::string> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        static const std::map<std::string, std::string (*)()> kMakers = {
            {"text", EnglishText}, {"json", VeradureJson}, {"random", RandomBytes}, {"png", PngImage}};
        it = cache.emplace(name, kMakers.at(name)()).first;
    }
    return it->second;
}

// --- codecs ------------------------------------------------------------------------------

struct Codec {
    std::string name;
    std::function<size_t(size_t)> bound;
    std::function<size_t(const std::string&, char*, size_t)> compress;
    std::function<bool(const char*, size_t, char*, size_t)> decompress;
};

std::vector<Codec> Codecs() {
    std::vector<Codec> codecs;
    for (int level : {0, 5, 9}) {
        codecs.push_back({"pithy-" + std::to_string(level), pithy_CompressedLengthBound,
                          [level](const std::string& in, char* out, size_t room) {
                              return pithy_Compress(in.data(), in.size(), out, room, level);
                          },
                          [](const char* in, size_t length, char* out, size_t room) {
                              return pithy_Decompress(in, length, out, room) == 1;
                          }});
    }
#if OSTREL_HAVE_SNAPPY
    codecs.push_back({"snappy", snappy::MaxCompressedLength,
                      [](const std::string& in, char* out, size_t) {
                          size_t length = 0;
                          // RawCompress takes no limit for the output, so the buffer has to be
                          // sized by MaxCompressedLength, as the callers do through bound.
                          snappy::RawCompress(in.data(), in.size(), out, &length);
                          return length;
                      },
                      [](const char* in, size_t length, char* out, size_t) {
                          return snappy::RawUncompress(in, length, out);
                      }});
#endif
#if OSTREL_HAVE_LZ4
    codecs.push_back({"lz4", [](size_t n) { return static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))); },
                      [](const std::string& in, char* out, size_t room) {
                          return static_cast<size_t>(LZ4_compress_default(in.data(), out, static_cast<int>(in.size()),
                                                                          static_cast<int>(room)));
                      },
                      [](const char* in, size_t length, char* out, size_t room) {
                          // The result is the number of bytes written, or negative on bad input,
                          // so only a block that fills the buffer exactly passes.
                          return LZ4_decompress_safe(in, out, static_cast<int>(length), static_cast<int>(room)) ==
                                 static_cast<int>(room);
                      }});
#endif
    return codecs;
}

std::string Compressed(const Codec& codec, const std::string& input) {
    std::string out(codec.bound(input.size()), '\0');
    // The codec finishes writing before resize cuts the string to the returned length.
    out.resize(codec.compress(input, out.data(), out.size()));
    return out;
}

void Compress(benchmark::State& state, const Codec& codec, const std::string& inputName) {
    const std::string& input = Input(inputName);
    // Allocated once before the loop, so the timing covers the codec and not the buffer.
    std::string out(codec.bound(input.size()), '\0');
    size_t length = 0;
    for (auto _ : state) {
        length = codec.compress(input, out.data(), out.size());
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    if (length == 0) state.SkipWithError("compression failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["ratio"] = static_cast<double>(length) / static_cast<double>(input.size());
}

void Decompress(benchmark::State& state, const Codec& codec, const std::string& inputName) {
    const std::string& input = Input(inputName);
    const std::string block = Compressed(codec, input);
    std::string out(input.size(), '\0');
    bool ok = true;
    for (auto _ : state) {
        // The codec stands on the left of the &&, so it still runs after an earlier failure, and
        // one failure keeps ok false to the end.
        ok = codec.decompress(block.data(), block.size(), out.data(), out.size()) && ok;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The contents are compared once, after the timing, and this checks the output of the last
    // iteration.
    if (!ok || out != input) state.SkipWithError("round trip failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["ratio"] = static_cast<double>(block.size()) / static_cast<double>(input.size());
}

// Runs during static initialisation, before main starts the benchmarks, and the constant exists
// only to trigger that. Each registration gets its own copy of the codec and the input's name,
// such as Compress/text/pithy-0; the inputs themselves are not built until a benchmark asks for
// them.
const bool kRegistered = [] {
    for (const char* input : {"text", "json", "random", "png"}) {
        for (const Codec& codec : Codecs()) {
            const std::string suffix = std::string(input) + "/" + codec.name;
            benchmark::RegisterBenchmark(("Compress/" + suffix).c_str(), Compress, codec, std::string(input))
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("Decompress/" + suffix).c_str(), Decompress, codec, std::string(input))
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

}  // namespace
