// VX_TEST_ASAN is 1 in an AddressSanitizer build, by gcc or clang (clang
// does not define gcc's __SANITIZE_ADDRESS__).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_TEST_ASAN 1
#endif
#endif
#ifndef VX_TEST_ASAN
#define VX_TEST_ASAN 0
#endif
