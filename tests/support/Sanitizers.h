// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Set when the tests are built with AddressSanitizer or ThreadSanitizer: their own memory
// (shadow, quarantine, histories) makes address-space limits and resident-memory figures
// say nothing about the program's.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define PELLORAN_SANITIZED 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define PELLORAN_SANITIZED 1
 #endif
#endif

#ifndef PELLORAN_SANITIZED
 #define PELLORAN_SANITIZED 0
#endif
