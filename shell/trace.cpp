/*
 * Writes formatted trace lines to a stream, with copies to stderr and the chat window on request,
 * and reports failed assertions. A line traced on the main thread reaches the chat at once; lines
 * from other threads wait in a queue under chatMutex until the main thread traces or calls
 * pumpTraceChat. A failed assertion flushes the same stream, collects the stack into a report,
 * shows it in a dialog and then raises SIGTRAP if throwExceptionOnAssert is set. The chat stays
 * silent until setTraceChatPrinter has supplied a printer.
 */
#include "shell/trace.h"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <mutex>
#include <pthread.h>

#include "platform/pwindow.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/program.h"
#include "shell/xlatfmt.h"

FILE* traceStream = nullptr;
int traceIndent = 0;
int inAssert = 0;

// The highest channel that trace lets through; negative channels are dropped as well.
int tracelevel = 29;
int traceToStdErr = 0;
int flushAfterTrace = 0;
int sendDebugToChat = 1;
int throwExceptionOnAssert = 1;

void (*assertLeaveFullScreenHook)() = nullptr;
// Asked before the crash page reads the configuration; a null hook counts as valid.
int (*assertConfigValidHook)() = nullptr;
// When set, it is called in place of showAssertDialog.
void (*assertDialogHook)(const char* caption, const char* message, const char* report) = nullptr;
const char* assertReportAddress = "bugs@quellmar.example";

namespace {

enum { LINE_SIZE = 1024, REPORT_SIZE = 1024, STACK_TEXT_SIZE = 2048, CHAT_QUEUE = 32 };

// The thread that ran the static constructors is the main thread.
const pthread_t mainThread = pthread_self();
bool onMainThread() { return pthread_equal(pthread_self(), mainThread) != 0; }

// Lines from other threads waiting for the chat window.
std::mutex chatMutex;
// A ring: chatHead is the oldest line and the next free slot is (chatHead + chatCount) % 32, so
// head 30 with 5 lines waiting writes slot 3. All three variables are touched only with chatMutex
// held.
char chatQueue[CHAT_QUEUE][LINE_SIZE];
int chatHead = 0;
int chatCount = 0;
// Set while this thread hands a line to the chat: a line the chat traces
// itself goes to the stream only.
thread_local int inChat = 0;

// An owned copy that serves one assertion: assertFailed frees it at its end.
char* assertExtraInfo = nullptr;

// The line goes to the chat window when there is one: what start-up traces
// before the root screen makes the window (the configuration files, the
// steps up to the root screen) stays in the stream.
void (*chatPrinter)(const char* line) = nullptr;

void showInChat(const char* line)
{
    if (!chatPrinter)
        return;
    inChat = 1;
    chatPrinter(line);
    inChat = 0;
}

void queueForChat(const char* line)
{
    std::lock_guard<std::mutex> lock(chatMutex);
    if (chatCount == CHAT_QUEUE)
        return;  // the chat falls behind; the stream still has the line
    char* slot = chatQueue[(chatHead + chatCount) % CHAT_QUEUE];
    snprintf(slot, LINE_SIZE, "%s", line);
    chatCount += 1;
}

void drainChatQueue()
{
    for (;;) {
        // The line is copied out so that the printer runs without the lock and other threads can
        // go on queueing meanwhile.
        char line[LINE_SIZE];
        {
            std::lock_guard<std::mutex> lock(chatMutex);
            if (chatCount == 0)
                return;
            memcpy(line, chatQueue[chatHead], LINE_SIZE);
            chatHead = (chatHead + 1) % CHAT_QUEUE;
            chatCount -= 1;
        }
        // With the chat switched off, waiting lines are still removed, so they do not turn up
        // later.
        if (sendDebugToChat)
            showInChat(line);
    }
}

}  // namespace

// Answers the length of the line with its line end, or 0 when the channel or a null format stops
// it. With traceIndent 2, "~rHi\n" becomes "~r  Hi\n" and the answer is 7.
int trace(int channel, const char* format, ...)
{
    if (channel < 0 || channel > tracelevel)
        return 0;
    if (!format)
        return 0;
    char line[LINE_SIZE];
    size_t len = 0;
    // Leading mark-up pairs stay at the very start.
    while (format[0] == '~' && format[1] && len + 2 < LINE_SIZE) {
        line[len++] = format[0];
        line[len++] = format[1];
        format += 2;
    }
    for (int i = 0; i < traceIndent && len + 2 < LINE_SIZE; ++i)
        line[len++] = ' ';
    line[len] = 0;
    // One byte stays free for the line end.
    va_list ap;
    va_start(ap, format);
    len += (size_t)xlatVsprintf(line + len, LINE_SIZE - 1 - len, format, ap);
    va_end(ap);

    // Any run of line ends at the end becomes a single '\n', so "a\r\n\r\n" is written as "a\n".
    // Text without a line end gets none, which lets several calls build one line.
    bool lineEnd = false;
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) {
        line[--len] = 0;
        lineEnd = true;
    }
    if (!lineEnd && len >= LINE_SIZE - 2) {
        // Cut short: keep the line end that the format asked for.
        size_t flen = strlen(format);
        lineEnd = flen > 0 && (format[flen - 1] == '\n' || format[flen - 1] == '\r');
    }
    if (lineEnd) {
        // Text fills at most 1022 bytes, so even a full line has index 1022 for the '\n' and 1023
        // for the NUL.
        line[len++] = '\n';
        line[len] = 0;
    }

    FILE* out = traceStream ? traceStream : stdout;
    if (sendDebugToChat && !inChat) {
        if (onMainThread()) {
            // Older lines from other threads go first, which keeps the chat in order.
            drainChatQueue();
            showInChat(line);
        } else {
            queueForChat(line);
        }
    }
    if (traceToStdErr)
        fputs(line, stderr);
    fputs(line, out);
    if (flushAfterTrace)
        fflush(out);
    return (int)len;
}

// Shows waiting lines while the main thread traces nothing itself. The inChat test keeps a printer
// that calls this from starting a nested drain.
void pumpTraceChat()
{
    if (onMainThread() && !inChat)
        drainChatQueue();
}

void setTraceChatPrinter(void (*printer)(const char* line)) { chatPrinter = printer; }

void setTraceIndent(int n) { traceIndent = n; }

void flushTrace()
{
    fflush(traceStream ? traceStream : stdout);
}

void setAssertExtraInfo(const char* text)
{
    free(assertExtraInfo);
    assertExtraInfo = text ? strdup(text) : nullptr;
}

namespace {

// Bounded appending into a fixed buffer.
struct TextBuf {
    char* s;
    size_t size;
    // Length without the NUL; add keeps it below size.
    size_t len = 0;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (len + 1 >= size)
            return;
        va_list ap;
        va_start(ap, fmt);
        int r = vsnprintf(s + len, size - len, fmt, ap);
        va_end(ap);
        // vsnprintf answers the length it wanted, not the length it stored. With size 1024 and len
        // 1020, a piece of 10 sets len to 1023, and later calls add nothing.
        if (r > 0)
            len = (size_t)r >= size - len ? size - 1 : len + (size_t)r;
    }
};

void writeCrashPage(const char* expression, const char* file, int line)
{
    FILE* page = fopen("assert.html", "w+b");
    if (!page)
        return;
    // Without buffering, what is already written reaches the file even if reading the
    // configuration below fails badly.
    setvbuf(page, nullptr, _IONBF, 0);
    fputs("<html>\n<title>Quellmar Crash</title>\n<body>\n<h2>Crash Results</h2>\n", page);
    fprintf(page, "ZAssertion failed (%s) at %s line %d\n", expression, file, line);
    if (!assertConfigValidHook || assertConfigValidHook()) {
        const char* extra = configText("Crash HTML");
        if (extra)
            fputs(extra, page);
    }
    fputs("</body></html>\n", page);
    fclose(page);
}

// The stack words from `from` upward, never past the end of this thread's
// stack.  Reads raw stack memory, so the address checker stays out of it.
__attribute__((no_sanitize_address, noinline)) void dumpStackWords(TextBuf& out, const uintptr_t* from)
{
    // If the bounds cannot be found both stay 0, and the loop below stops before reading its first
    // word.
    uintptr_t low = 0, high = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            low = (uintptr_t)addr;
            high = low + size;
        }
        pthread_attr_destroy(&attr);
    }
    uintptr_t p = (uintptr_t)from;
    if (p % sizeof(uintptr_t))
        return;
    for (int i = 0; i < 40; ++i, p += sizeof(uintptr_t)) {
        if (p < low || p + sizeof(uintptr_t) > high)
            break;
        uintptr_t word = *(const volatile uintptr_t*)p;
        out.add("%08lX ", (unsigned long)word);
        if (i % 8 == 7)
            out.add("\r\n");
    }
}

// Kept out of line so that frame address 0 is a frame of its own, from which the dump climbs
// toward the callers. The %08lX format sets a minimum width, so 64-bit addresses print longer.
__attribute__((noinline)) void buildStackText(char* text, size_t size)
{
    TextBuf out{text, size};
    text[0] = 0;
    void* frames[20];
    int n = backtrace(frames, 20);
    for (int i = 0; i < n; ++i) {
        out.add("%d.%08lX ", i, (unsigned long)(uintptr_t)frames[i]);
        if (i % 4 == 3)
            out.add("\r\n");
    }
    const uintptr_t* fp = (const uintptr_t*)__builtin_frame_address(0);
    out.add("\r\nEBP = %08lX\r\n", (unsigned long)(uintptr_t)fp);
    dumpStackWords(out, fp);
}

void showReport(const char* report)
{
    const char* caption = xlatText("Quellmar Assertion Failed");
    char message[512];
    snprintf(message, sizeof message, "%s%s%s",
             xlatText("Quellmar has failed an assertion and can't continue. Please submit this info to "),
             assertReportAddress ? assertReportAddress : "",
             xlatText("\n(To copy, select with mouse, then hit Ctrl-ins. Then hit Shift-Ins in your web browser.)"));
    if (assertDialogHook) {
        assertDialogHook(caption, message, report);
        return;
    }
    showAssertDialog(caption, message, report);
}

}  // namespace

void showAssertDialog(const char* caption, const char* message, const char* report)
{
    // The box has one text: the request first, then the report.
    char text[REPORT_SIZE + 600];
    // A message from showReport has at most 511 characters and a report 1023; with two newlines
    // and the NUL that makes 1537 of the 1624 bytes.
    snprintf(text, sizeof text, "%s\n\n%s", message, report);
    plat::messageBox(plat::mainWindowHandle(), text, caption, plat::MB_ICONERROR);
}

// Can return to its caller when the signal is not raised, or is handled and execution resumes.
// Code after an assertion must therefore cope with the failed condition, as splitSnart does by
// answering null.
void assertFailed(const char* expression, const char* file, int line)
{
    if (!expression)
        expression = "";
    if (!file)
        file = "";
    // Only the call that finds 0 here reports. An assertion that fails during the report, or on
    // another thread meanwhile, skips to the signal, so reports cannot nest.
    if (__atomic_exchange_n(&inAssert, 1, __ATOMIC_SEQ_CST) == 0) {
        fprintf(stderr, "ZAssertion failed (%s) at %s line %d\n", expression, file, line);
        writeCrashPage(expression, file, line);
        flushTrace();
        char stackText[STACK_TEXT_SIZE];
        buildStackText(stackText, sizeof stackText);
        char report[REPORT_SIZE];
        report[0] = 0;
        TextBuf out{report, sizeof report};
        // The stack text comes last because it can be longer than the whole report: the cut then
        // falls on the stack words before it reaches the expression and its place.
        out.add("'%s' in file %s, line %d version %d.%d\r\nExtra info: %s\r\n%s", expression, file, line,
                PROGRAM_VERSION_MAJOR, PROGRAM_VERSION_MINOR, assertExtraInfo ? assertExtraInfo : "", stackText);
        // Runs ahead of the dialog, which blocks until it is answered when the message box is
        // used.
        if (assertLeaveFullScreenHook)
            assertLeaveFullScreenHook();
        showReport(report);
        __atomic_store_n(&inAssert, 0, __ATOMIC_SEQ_CST);
    }
    if (throwExceptionOnAssert) {
        // Remembered in a local so that pause and unpause stay paired even if inMission changes
        // while the program is stopped.
        bool mission = inMission != 0;
        if (mission)
            FullTime::pause();
        raise(SIGTRAP);
        if (mission)
            FullTime::unpause();
    }
    if (assertExtraInfo) {
        free(assertExtraInfo);
        assertExtraInfo = nullptr;
    }
}

// Traces a message with the seconds since the previous call. Channel 31 lies above the default
// tracelevel of 29, so by default nothing is written, yet the time is still noted.
void traceElapsed(const char* format, ...)
{
    // Negative until the first call, which therefore shows 0.
    static double previous = -1;
    double now = FullTime::realTime();
    double elapsed = previous < 0 ? 0.0 : FullTime::elapsed(now, previous);
    previous = now;
    if (elapsed < 0)
        elapsed = 0;
    char message[1024];
    va_list args;
    va_start(args, format);
    xlatVsprintf(message, sizeof message, format, args);
    va_end(args);
    // 3.25 seconds print as +0003.25. From 9999 up the whole part stays at 9999 and the clamp
    // holds the rest to two digits, so 12000 prints as +9999.99.
    int whole = (int)std::min(elapsed, 9999.0);
    int hundredths = (int)((elapsed - whole) * 100.0);
    trace(31, "+%04d.%02d: %s\n", whole, std::clamp(hundredths, 0, 99), message);
}
