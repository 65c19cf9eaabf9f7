#pragma once
// GCC 12 at -O3 (a Release build) reports two warnings inside std::string's
// own code, inlined into ours, that do not hold; both are known false
// positives of that compiler:
// - -Wrestrict where a literal is put before a temporary string, as in
//   "t" + std::to_string(i);
// - -Wmaybe-uninitialized on the strings of a table of aggregates, in the
//   cleanup that would run should building one of its rows throw.
// OSTREL_GCC_FALSE_POSITIVE_BEGIN("-W...") and OSTREL_GCC_FALSE_POSITIVE_END
// around the one statement or test where it shows silence that one warning
// there and nowhere else. Other compilers ignore them.

#if defined(__GNUC__) && !defined(__clang__)
#define OSTREL_GCC_PRAGMA(text) _Pragma(#text)
#define OSTREL_GCC_FALSE_POSITIVE_BEGIN(warning) \
    OSTREL_GCC_PRAGMA(GCC diagnostic push) OSTREL_GCC_PRAGMA(GCC diagnostic ignored warning)
#define OSTREL_GCC_FALSE_POSITIVE_END OSTREL_GCC_PRAGMA(GCC diagnostic pop)
#else
#define OSTREL_GCC_FALSE_POSITIVE_BEGIN(warning)
#define OSTREL_GCC_FALSE_POSITIVE_END
#endif
