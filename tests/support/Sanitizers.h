#pragma once

// Whether this program was built with a sanitizer. Valgrind cannot run a
// sanitizer build's programs, so the tests that run one under it are
// skipped there (the sanitizers check the same code themselves); and a bound
// on how fast a live stream keeps up does not hold at a sanitizer's speed.

namespace kel::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

} // namespace kel::test

// The first statement of a test that runs a program under valgrind.
#define KEL_SKIP_UNDER_SANITIZER()                                                                                   \
    do {                                                                                                               \
        if (kel::test::kSanitizerBuild)                                                                                \
            GTEST_SKIP() << "valgrind cannot run a sanitizer build";                                                  \
    } while (false)
