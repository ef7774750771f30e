#include "shell/trace.h"

#include <cstdarg>

FILE* traceStream = nullptr;
int traceIndent = 0;

void trace(int channel, const char* format, ...)
{
    if (channel < 0 || channel > 29)
        return;
    FILE* out = traceStream ? traceStream : stdout;
    va_list ap;
    va_start(ap, format);
    vfprintf(out, format, ap);
    va_end(ap);
    fflush(out);
}

void assertFailed(const char* expression, const char* file, int line)
{
    trace(TRACE_GENERAL, "ZAssertion failed (%s) at %s line %d\n", expression, file, line);
}
