// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// KESTRAVA_WIDEST_VECTORS before a function: the compiler makes it also for
// AVX2, and the C library chooses the version when the program is loaded
// (x86-64 with GCC or Clang; elsewhere the one version). For loops of whole
// integers only, whose results do not depend on the vector width.

#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define KESTRAVA_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef KESTRAVA_WIDEST_VECTORS
#define KESTRAVA_WIDEST_VECTORS
#endif
