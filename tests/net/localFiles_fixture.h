// A player table, a private home with its "d" folder, fort files named by
// the test, the online state and the battle globals the local files read,
// all put back after.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../core/playerFixture.h"
#include "core/fortSpec.h"
#include "core/money.h"
#include "core/template.h"
#include "net/localFiles.h"
#include "net/loginStatus.h"
#include "net/state.h"
#include "onlineFixture.h"
#include "platform/ptime.h"
#include "shell/BaseFile.h"
#include "shell/config.h"
#include "shell/options.h"
#include "tests/shell/fileTestUtil.h"
#include "world/nugget.h"

// A seated battle player.
inline void seat(int id, int subId, const char* name, const char* address, int flags)
{
    Player& p = players[id];
    p.subId = subId;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.address, sizeof p.address, "%s", address);
    p.flags = flags;
}

class LocalFilesTest : public OnlineTest<PlayerTest> {
protected:
    TestDir dir;

    void SetUp() override
    {
        OnlineTest::SetUp();
        dir.mkdirs("d");
        enterHome(dir.path);
        theConfiguration.clear();
        theConfiguration.appendText(("fortSpec = \"" + dir.path + "/{local.1}.qf\"").c_str());
        theConfiguration.appendText("newFort = \"NewFort\"");
        clearAllTemplates();
        resetGlobals();
    }
    void TearDown() override
    {
        resetGlobals();
        OnlineTest::TearDown();
    }
    // What the local files read beside the online state: the clock offset,
    // the geyser timers, the money and the game server's port.
    void resetGlobals()
    {
        clockOffsetMs = 0;
        geyserTimers = GeyserTimers();
        for (int i = 0; i < 9; ++i)
            money[i] = 0;
        gameServerPort = 6799;
    }

    std::string statePath() const { return dir / "d/!state.dat"; }

    // Seconds of the state file's clock: calendar seconds since the clock's epoch.
    static int32_t calendarNow() { return (int32_t)(plat::calendarSeconds() - CLOCK_EPOCH_SECONDS); }

    static uint32_t u32At(const std::string& bytes, size_t at)
    {
        return (uint32_t)(uint8_t)bytes[at] | ((uint32_t)(uint8_t)bytes[at + 1] << 8) |
               ((uint32_t)(uint8_t)bytes[at + 2] << 16) | ((uint32_t)(uint8_t)bytes[at + 3] << 24);
    }
    static void putU32(std::string& bytes, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = (char)(uint8_t)(v >> (8 * i));
    }
};
