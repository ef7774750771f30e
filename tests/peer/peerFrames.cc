// "run": from now on the client runs one game frame per pass of its loop,
// as the game's main loop does once it is in a battle (the clock, the
// kernel's processes, the geysers and the battle end check, its client
// state the running battle), so paths,
// constructions and shots go on in the peer as on a real client.
//
// "tick BASETICK BASESECONDS MS": the clock becomes the test's hand-driven
// one: the same base as the test's game clock, the tick standing at MS
// until the next "tick". From then on frames run only on a tick: the
// clock moves to MS, a frame runs, then the links are read at that time
// (the game server's zackets of the step it just ran: handled after the
// processes, so what they start runs from the next step on, as on the
// server), and the peer answers "tick MS". Both machines then run every frame at
// the same game time, whatever the load of the machine.
#include <cstdlib>
#include <cstdio>

#include "core/Kernel.h"
#include "net/state.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/ztrans.h"
#include "peerCommands.h"
#include "platform/ptime.h"
#include "shell/FullTime.h"
#include "world/worldTick.h"

namespace {

bool running = false;
bool stepped = false;
uint32_t tickNow = 0;
uint32_t readTick() { return tickNow; }

void frame(bool readLinks)
{
    FullTime::frameStep();
    updateNetClock();
    Kernel::runAll();
    updateGeysers();
    checkDais();
    // On a step the game server's zackets of this step are handled after
    // the processes ran, at the step's time: what they start runs from the
    // next step on, as what the server started in its own frame does there.
    if (readLinks)
        tickTransceivers();
    flushTransceivers();
}

peer::AddCommand run("run", [](const peer::Words&) {
    running = true;
    // A client whose frames run is in the running battle, as the state
    // machine of a real one would be (the battle end check asks it).
    curState.state = S_BATT_RUNNING;
    printf("running\n");
    fflush(stdout);
});

peer::AddCommand tick("tick", [](const peer::Words& w) {
    if (w.size() < 4) {
        printf("tick usage: tick BASETICK BASESECONDS MS\n");
        fflush(stdout);
        return;
    }
    if (!stepped) {
        stepped = true;
        peer::linksOnStepsOnly = true;
        baseTick = (uint32_t)strtoul(w[1].c_str(), nullptr, 10);
        baseSeconds = (int32_t)strtol(w[2].c_str(), nullptr, 10);
        clockOffsetMs = 0;
        pauseCount = 0;
        pausedOffset = 0;
        plat::setTickSource(readTick);
    }
    tickNow = (uint32_t)strtoul(w[3].c_str(), nullptr, 10);
    if (running)
        frame(true);
    printf("tick %s\n", w[3].c_str());
    fflush(stdout);
});

peer::AddPass frames([] {
    if (running && !stepped)
        frame(false);
});

}  // namespace
