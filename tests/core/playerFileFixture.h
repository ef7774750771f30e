// A player file of its own in a fresh directory: every template slot empty
// and closed, forts writable, no mission running; slots are closed and
// emptied again after the test.
#pragma once
#include <string>

#include "ai/guide.h"
#include "core/template.h"
#include "net/state.h"
#include "playerFixture.h"
#include "tests/shell/fileTestUtil.h"

class PlayerFileTest : public PlayerTest {
protected:
    explicit PlayerFileTest(const char* fileName) : fileName(fileName) {}

    TestDir dir;
    std::string file;

    void SetUp() override
    {
        PlayerTest::SetUp();
        clearAllTemplates();
        readOnlyForts = 0;
        missionMode = inMission = 0;
        file = dir / fileName;
    }
    void TearDown() override
    {
        closeAllTemplates();
        clearAllTemplates();
        PlayerTest::TearDown();
    }

private:
    const char* fileName;
};
