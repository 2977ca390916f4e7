// What the compilers spell differently.
#pragma once

// Lets the compiler check printf-style arguments where it knows how.
#if defined(__GNUC__) || defined(__clang__)
#define ZUMAROK_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#else
#define ZUMAROK_PRINTF(format_index, first_arg)
#endif

// Keeps a rarely taken path out of the function that calls it, so that the
// common path stays small.
#if defined(__GNUC__) || defined(__clang__)
#define ZUMAROK_NOINLINE __attribute__((noinline))
#else
#define ZUMAROK_NOINLINE
#endif
