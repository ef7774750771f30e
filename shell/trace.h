// The program's log and the report of broken invariants.
//
// trace: a printf-style line on a numbered channel (positional conversions
// allowed, see shell/xlatfmt.h), printed when the channel is at or below
// `tracelevel`.  Leading "~" mark-up pairs stay at the very start of the
// line, `traceIndent` blanks follow, and the line ends in exactly one '\n'
// when its format ended in any line end.  Safe to call from any thread; the
// chat window only ever sees lines on the main thread.
//
// assertFailed: writes "assert.html", builds the report and shows it, then
// stops in the debugger (SIGTRAP) when `throwExceptionOnAssert` is on;
// otherwise it returns and the caller goes on.
#pragma once
#include <cstdio>

enum { TRACE_ERROR = 9, TRACE_GENERAL = 29 };

// Answers the count of characters written (0 when the line was not printed).
int trace(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setTraceIndent(int n);
void flushTrace();
// "+SSSS.HH: message" on trace channel 31, with the real time since the
// previous call.
void traceElapsed(const char* format, ...);

// The one report of a broken invariant; returns when the program goes on.
void assertFailed(const char* expression, const char* file, int line);
// A text shown as "Extra info" by the next report (a copy is kept).
void setAssertExtraInfo(const char* text);

#define QM_ASSERT(expr) ((expr) ? (void)0 : assertFailed(#expr, __FILE__, __LINE__))

extern FILE* traceStream;   // null means standard output
extern int traceIndent;
extern int inAssert;        // 1 while a report is built and shown

// Options (copied in by the option reader).
extern int tracelevel;              // 29
extern int traceToStdErr;           // 0
extern int flushAfterTrace;         // 0
extern int sendDebugToChat;         // 1
extern int throwExceptionOnAssert;  // 1

// The version the report names.
enum { PROGRAM_VERSION_MAJOR = 10, PROGRAM_VERSION_MINOR = 62 };

// Services of other modules, installed by their owners (null = none).
// Leaves full screen so that the dialog can be seen (the screen module).
extern void (*assertLeaveFullScreenHook)();
// Answers 0 when the configuration holds no text yet; the crash page then
// goes without the "Crash HTML" value.  Without a hook the value is read.
extern int (*assertConfigValidHook)();
// Shows the report; the default is a message box (standard error with no
// display).  `message` is the translated request to send the report.
extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);
// The assertion dialog of the window system.
void showAssertDialog(const char* caption, const char* message, const char* report);
// Where reports are collected, named in the dialog.
extern const char* assertReportAddress;

// Lines traced by other threads while "sendDebugToChat" is on wait until the
// main thread traces next or calls this.
void pumpTraceChat();
// While "sendDebugToChat" is on, every line also goes to the chat window.
// The chat window names its printer here when it opens and clears it (null)
// when it closes; the printer runs on the main thread only.
void setTraceChatPrinter(void (*printer)(const char* line));
