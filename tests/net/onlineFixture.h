// What the online code keeps between calls, cleared before and after every
// test of it: the state records and their host lists, the mode, battle and
// lobby flags, the fort files the state entries open, the login-status
// timer, the heartbeats and the local files' memory; after the test also
// the links, the state machine's services and the configuration.
// OnlineTest<Base> puts that round a fixture, and can point the base paths
// at a private home for the test.
#pragma once
#include "core/deck.h"
#include <string>

#include "core/Player.h"
#include "core/fortSpec.h"
#include "core/template.h"
#include "net/connect.h"
#include "net/localFiles.h"
#include "net/loginStatus.h"
#include "net/state.h"
#include "net/zacket/ztrans.h"
#include "screens/metaDisplay.h"
#include "shell/BaseFile.h"
#include "shell/config.h"

namespace online {

// The five state records empty; a host list two of them share is freed once.
inline void clearStateRecords()
{
    StateRecord* records[] = {&reqState, &nextState, &pendState, &curState, &prevState};
    for (StateRecord* r : records) {
        delete[] r->hostList;
        for (StateRecord* o : records)
            if (o != r && o->hostList == r->hostList)
                o->hostList = nullptr;
        *r = StateRecord();
    }
}

// Every mode, battle and lobby flag the state entries and handlers read, off.
inline void clearFlags()
{
    server = boss = inFortMode = inBattleMode = inMetamapMode = inEditorMode = inSingle = inMission = 0;
    noProducerNeeded = reconnectingToNewServer = hostingFromList = fullDeck = 0;
    battleOutcome = battleAward = battleOver = leftBattle = 0;
    connectDeadline = rootConnectDeadline = lanSearchEnd = lanQueryTime = earlyCaptureTimer = metaRefreshDue = 0;
    chalConnected = chalBusy = myChalAreaKey = myRecordArrivals = 0;
    playerIdKnown = coreDataKnown = 0;
    curFort[0] = pendingName[0] = 0;
}

// The state records, the flags, the fort files, the login-status timer, the
// heartbeats and what the local files remember.
inline void clearState()
{
    clearStateRecords();
    clearFlags();
    closeAllTemplates();
    stopLoginStatusTimer();
    clearAllHeartbeats();
    resetLocalFilesForTest();
}

// The states entered run without screens, sounds, movies or files.
inline void quietStateServices()
{
    stateServices.message = [](const char*) {};
    stateServices.closeMessage = [] {};
    stateServices.tell = [](const char*) { return 0; };
    stateServices.dialogShown = [](int) { return 0; };
    stateServices.palette = [](const char*) {};
    stateServices.music = [](const char*) {};
    stateServices.splash = [] {};
    stateServices.playMovie = [](const char*) { return 0; };
    stateServices.moviePlaying = [] { return 0; };
    stateServices.modeChange = [](int) {};
    stateServices.chatBar = [](int) {};
    stateServices.command = [](uint32_t, intptr_t, intptr_t) {};
    stateServices.resetWorld = [] {};
    stateServices.buildFort = [](int) {};
    stateServices.startProgram = [](const char*, const char*) { return 0; };
}

}  // namespace online

template <class Base>
class OnlineTest : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // The lobby's island sids an earlier test left name squids of a
        // board that is gone (or their sids' new owners): forget them.
        removeAllMetaSquids();
        online::clearState();
    }
    void TearDown() override
    {
        removeAllMetaSquids();  // while the lobby's islands still stand
        resetTransceiversForTest();  // links the entries opened (a takeover's zlocal link among them)
        online::clearState();
        resetStateServices();
        theConfiguration.clear();
        if (homeEntered) {
            setBasePath1(savedBase.c_str());
            setBasePath2(savedBase2.c_str());
            homeEntered = false;
        }
        Base::TearDown();
    }

    // The base paths at a private home for this test; they come back after
    // everything above is closed.
    void enterHome(const std::string& home)
    {
        if (!homeEntered) {
            savedBase = getBasePath();
            savedBase2 = getBasePath2();
            homeEntered = true;
        }
        setBasePath1(home.c_str());
        setBasePath2(home.c_str());
    }

private:
    std::string savedBase, savedBase2;
    bool homeEntered = false;
};
