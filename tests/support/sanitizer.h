// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// AddressSanitizer's shadow memory and its quarantine of freed blocks count in a process's
// resident size, and its checks slow every byte handled: memory bounds and throughput floors
// measured from outside hold only in a plain build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif
