/*
 * Expands one compressed block by alternating between literal runs copied from the input and
 * matches copied from output already written. ip and op count the bytes consumed and produced, and
 * each step checks its lengths against what remains before it copies. A failure answers 0 even
 * when part of the output has already been filled.
 */
#include "Archive/FastLzDecoder.h"

#include <cstring>

namespace {

// Level 2 reaches farther than 13 bits: a distance code of 255 with the
// highest high part announces a 16-bit distance beyond this one.
constexpr size_t kLevel2FarBase = 8191;

}  // namespace

size_t FastLzDecode(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) {
    if (input == nullptr || length == 0) {
        return 0;
    }
    // The top three bits hold the level less one: a first byte of 0x25 means level 2, and its low
    // five bits, 5, start a run of 6 literals.
    const unsigned level = (input[0] >> 5) + 1u;
    if (level != 1 && level != 2) {
        return 0;
    }

    size_t ip = 0;
    size_t op = 0;
    // The first instruction is always a literal run; its byte also carries the level.
    unsigned ctrl = input[ip++] & 31u;
    for (;;) {
        if (ctrl < 32) {
            const size_t run = ctrl + 1u;
            // ip never exceeds length and op never exceeds capacity, so these subtractions cannot
            // wrap.
            if (run > length - ip || run > capacity - op) {
                return 0;
            }
            std::memcpy(output + op, input + ip, run);
            ip += run;
            op += run;
        } else {
            // A control byte of 0x45 gives matchLength 1 and high 1280; with a low byte of 10 the
            // match is 1 + 3 = 4 bytes long at distance 1291.
            size_t matchLength = (ctrl >> 5) - 1u;
            const size_t high = (ctrl & 31u) << 8;
            if (matchLength == 6) {
                if (level == 1) {
                    if (ip >= length) {
                        return 0;
                    }
                    matchLength += input[ip++];
                } else {
                    // Level 2 goes on adding bytes until one is not 255: 255, 255, 10 adds 520,
                    // for a match of 6 + 520 + 3 = 529 bytes. Level 1 adds a single byte and so
                    // ends at 264.
                    unsigned code = 255;
                    while (code == 255) {
                        if (ip >= length) {
                            return 0;
                        }
                        code = input[ip++];
                        matchLength += code;
                    }
                }
            }
            if (ip >= length) {
                return 0;
            }
            const unsigned low = input[ip++];
            size_t distance = high + low + 1u;
            if (level == 2 && low == 255 && high == (31u << 8)) {
                if (length - ip < 2) {
                    return 0;
                }
                // Near distances end at 7936 + 254 + 1 = 8191, so the far ones start right after
                // them, at 8192 for two zero bytes.
                distance = ((static_cast<size_t>(input[ip]) << 8) | input[ip + 1]) + kLevel2FarBase + 1u;
                ip += 2;
            }
            matchLength += 3;
            if (distance > op || matchLength > capacity - op) {
                return 0;
            }
            const uint8_t* from = output + op - distance;
            uint8_t* to = output + op;
            // memcpy needs regions that do not overlap. With distance 1 and length 5 the loop
            // repeats the last byte five times.
            if (distance >= matchLength) {
                std::memcpy(to, from, matchLength);
            } else {
                // Overlapping copy: each byte may repeat one just written.
                for (size_t i = 0; i < matchLength; ++i) {
                    to[i] = from[i];
                }
            }
            op += matchLength;
        }
        // Input may end only here, between two instructions; running out inside one has already
        // answered 0.
        if (ip >= length) {
            break;
        }
        ctrl = input[ip++];
    }
    return op;
}
