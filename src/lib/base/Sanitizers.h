#pragma once

// OSTRADA_UNDER_ASAN / OSTRADA_UNDER_TSAN: 1 where the code is built under AddressSanitizer
// or ThreadSanitizer. GCC says so with __SANITIZE_*__ macros, clang only through
// __has_feature, so code that must tell asks these.
#if defined(__SANITIZE_ADDRESS__)
#define OSTRADA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRADA_UNDER_ASAN 1
#endif
#endif
#ifndef OSTRADA_UNDER_ASAN
#define OSTRADA_UNDER_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define OSTRADA_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OSTRADA_UNDER_TSAN 1
#endif
#endif
#ifndef OSTRADA_UNDER_TSAN
#define OSTRADA_UNDER_TSAN 0
#endif
