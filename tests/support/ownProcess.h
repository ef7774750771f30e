// Runs a test body in a fresh copy of the test program, for tests of the
// whole start-up: it installs services, threads and files that no fixture
// could take back, and none of it may reach the tests that follow.
//
// The copy is started anew (the "threadsafe" style re-executes the
// program for this one test), so it inherits none of the state of the
// tests before it either. A failed check in the body makes the copy exit
// with 1, which fails the test here; the copy writes its failed checks to
// its standard error, which is shown with that failure.
#pragma once
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace ownprocess {

// In the copy: runs the body, writes its failed checks to standard error
// and ends with 1 when there were any, else 0.
[[noreturn]] inline void runBodyAndExit(const std::function<void()>& body)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter collect(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    int failed = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& r = results.GetTestPartResult(i);
        if (r.failed()) {
            ++failed;
            fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
        }
    }
    fflush(stdout);
    fflush(stderr);
    _exit(failed ? 1 : 0);
}

}  // namespace ownprocess

inline void inOwnProcess(const std::function<void()>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ownprocess::runBodyAndExit(body), ::testing::ExitedWithCode(0), "")
        << "the body failed in its own process";
}
