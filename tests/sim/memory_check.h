// Tests that measure peak memory.
#pragma once

#include <gtest/gtest.h>

// Peak memory says nothing under AddressSanitizer, whose allocator keeps freed memory in
// quarantine and adds its own: the measurement is made in the plain build.
#if defined(__SANITIZE_ADDRESS__)
#define QORVA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QORVA_UNDER_ASAN 1
#endif
#endif
#ifdef QORVA_UNDER_ASAN
#define SKIP_MEMORY_CHECK_UNDER_ASAN() GTEST_SKIP() << "peak memory is measured in the plain build"
#else
#define SKIP_MEMORY_CHECK_UNDER_ASAN() (void)0
#endif
