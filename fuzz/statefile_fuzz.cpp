// The battle state file as another run, another version or a damaged disk
// leaves it: readStateFile takes what it holds into the player table, and
// the choice of the next game server runs over that table both ways.  An
// assertion counts as a crash.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "core/Player.h"
#include "core/fortSpec.h"
#include "net/localFiles.h"
#include "net/state.h"
#include "shell/BaseFile.h"
#include "shell/config.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        fuzzQuietTrace();
        theConfiguration.clear();
        setBasePath1(fuzzTempDir().c_str());
        mkdir((fuzzTempDir() + "/d").c_str(), 0777);
        return true;
    }();
    (void)ready;
    createPlayers();
    setMyPlayerId(1, 1);
    pendingName[0] = 0;
    resetLocalFilesForTest();
    fuzzWriteFile("d/!state.dat", data, size);
    readStateFile();
    chooseNewServer(0);
    chooseNewServer(1);
    return 0;
}
