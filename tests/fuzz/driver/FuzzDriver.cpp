// Stand-in for libFuzzer where clang's runtime is not used: replays the files
// named on the command line, or else the seeds in tests/fuzz/corpus/<target>/
// together with deterministic mutations of them and pseudo-random inputs.
// OSTREL_FUZZ_ITERATIONS sets how many generated inputs are tried.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Run(const std::vector<uint8_t>& input) {
    // A copy of exactly the input's size, so that reads past its end are seen
    // by the address sanitizer.
    std::vector<uint8_t> copy(input);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            Run(ReadFile(argv[i]));
        }
        return 0;
    }

    std::string target = std::filesystem::path(argv[0]).filename().string();
    std::filesystem::path corpus = std::filesystem::path(OSTREL_SOURCE_CORPUS) / target;
    std::vector<std::vector<uint8_t>> seeds;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(corpus, ec)) {
        if (entry.is_regular_file()) {
            seeds.push_back(ReadFile(entry.path()));
        }
    }
    for (const auto& seed : seeds) {
        Run(seed);
    }

    long iterations = 20000;
    if (const char* text = std::getenv("OSTREL_FUZZ_ITERATIONS")) {
        iterations = std::strtol(text, nullptr, 10);
    }
    std::mt19937_64 rng(0x05731);
    for (long n = 0; n < iterations; ++n) {
        std::vector<uint8_t> input;
        if (!seeds.empty() && (n % 4) != 0) {
            input = seeds[rng() % seeds.size()];
            size_t edits = 1 + rng() % 8;
            for (size_t e = 0; e < edits; ++e) {
                switch (rng() % 4) {
                    case 0:  // flip a byte
                        if (!input.empty()) input[rng() % input.size()] = static_cast<uint8_t>(rng());
                        break;
                    case 1:  // truncate
                        if (!input.empty()) input.resize(rng() % input.size());
                        break;
                    case 2:  // insert a byte
                        input.insert(input.begin() + static_cast<long>(input.empty() ? 0 : rng() % input.size()),
                                     static_cast<uint8_t>(rng()));
                        break;
                    default:  // write an extreme value
                        if (input.size() >= 4) {
                            size_t at = rng() % (input.size() - 3);
                            uint32_t v = (rng() % 2) ? 0xFFFFFFFFu : static_cast<uint32_t>(rng() % 64);
                            for (int b = 0; b < 4; ++b) input[at + b] = static_cast<uint8_t>(v >> (8 * b));
                        }
                        break;
                }
            }
        } else {
            input.resize(rng() % 512);
            for (auto& byte : input) byte = static_cast<uint8_t>(rng());
        }
        Run(input);
    }
    return 0;
}
