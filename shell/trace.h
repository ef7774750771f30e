// The program's log and the report of broken invariants.
#pragma once
#include <cstdio>

enum { TRACE_ERROR = 9, TRACE_GENERAL = 29 };

// Prints a printf-style line on a numbered channel when the channel is at
// or below "tracelevel".
void trace(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The one report of a broken invariant; returns when the program goes on.
void assertFailed(const char* expression, const char* file, int line);

extern FILE* traceStream;   // null means standard output
extern int traceIndent;

#define QM_ASSERT(expr) ((expr) ? (void)0 : assertFailed(#expr, __FILE__, __LINE__))
