// Runs a test body in a fresh copy of the test program, for tests of the
// whole start-up: it installs services, threads and files that no fixture
// could take back, and none of it may reach the tests that follow.
//
// The copy is started anew (the "threadsafe" style re-executes the
// program for this one test), so it inherits none of the state of the
// tests before it either. A failed check in the body makes the copy exit
// with 1, which fails the test here; the copy prints its own report.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

inline void inOwnProcess(const std::function<void()>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            fflush(stdout);
            fflush(stderr);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the body failed in its own process (its report is above)";
}
