// "run": from now on the client runs one game frame per pass of its loop,
// as the game's main loop does once it is in a battle (the clock, the
// kernel's processes, the geysers and the battle end check, its client
// state the running battle), so paths,
// constructions and shots go on in the peer as on a real client.
#include "core/Kernel.h"
#include "net/state.h"
#include "peerCommands.h"
#include "shell/FullTime.h"
#include "world/worldTick.h"

#include <cstdio>

namespace {

bool running = false;

peer::AddCommand run("run", [](const peer::Words&) {
    running = true;
    // A client whose frames run is in the running battle, as the state
    // machine of a real one would be (the battle end check asks it).
    curState.state = S_BATT_RUNNING;
    printf("running\n");
    fflush(stdout);
});

peer::AddPass frame([] {
    if (!running)
        return;
    FullTime::frameStep();
    updateNetClock();
    Kernel::runAll();
    updateGeysers();
    checkDais();
});

}  // namespace
