// A test's own configuration: while the guard lives, theConfiguration holds
// only the text it was given and no change callback runs on a set, whatever
// an earlier test in the process left there; both are emptied again when it
// goes.  Held as a fixture member, it is in place before SetUp and cleared
// after TearDown.
#pragma once
#include <string>

#include "shell/ConfigInterface.h"
#include "shell/config.h"

class OwnConfiguration {
public:
    explicit OwnConfiguration(const std::string& text = "testConfiguration = 1")
    {
        reset();
        theConfiguration.appendText(text.c_str());
    }
    ~OwnConfiguration() { reset(); }
    OwnConfiguration(const OwnConfiguration&) = delete;
    OwnConfiguration& operator=(const OwnConfiguration&) = delete;

private:
    static void reset()
    {
        theConfiguration.clear();
        configChangeCallback = nullptr;
    }
};
