// Assertion reports that a test provokes on purpose. While one of these
// lives, every report is kept (its expression text) instead of shown, and
// the report's line on standard error is held back, so that a passing run
// prints none of them; anything else written to standard error meanwhile is
// passed on when the capture ends. The report hook in place before comes
// back at the end.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "shell/trace.h"

class ExpectedAssertions {
public:
    ExpectedAssertions()
    {
        savedHook = assertDialogHook;
        kept().clear();
        assertDialogHook = [](const char*, const char*, const char* report) {
            // The report opens with 'expression' in file ...
            std::string r = report ? report : "";
            size_t end = r.find("' in file");
            kept().push_back(r.size() > 1 && end != std::string::npos ? r.substr(1, end - 1) : r);
        };
        testing::internal::CaptureStderr();
        capturing = true;
    }
    ~ExpectedAssertions() { finish(); }
    ExpectedAssertions(const ExpectedAssertions&) = delete;
    ExpectedAssertions& operator=(const ExpectedAssertions&) = delete;

    // How many reports came so far (the capture goes on).
    size_t count() const { return kept().size(); }

    // The expressions reported so far, in order; ends the capture.
    std::vector<std::string> reported()
    {
        finish();
        return kept();
    }

private:
    static std::vector<std::string>& kept()
    {
        static std::vector<std::string> list;
        return list;
    }
    void finish()
    {
        if (!capturing)
            return;
        capturing = false;
        std::string err = testing::internal::GetCapturedStderr();
        assertDialogHook = savedHook;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("ZAssertion failed (", 0) != 0)
                fprintf(stderr, "%s\n", line.c_str());
    }

    void (*savedHook)(const char*, const char*, const char*) = nullptr;
    bool capturing = false;
};
