// The shared board as text on the client peer, for a test whose board
// hashes differ to show the entries that do.
//
//   board    answers "board E E ..." with the entries of sharedBoardText
#include <cstdio>

#include "boardHash.h"
#include "peerCommands.h"

namespace {

peer::AddCommand board("board", [](const peer::Words&) {
    printf("board%s\n", sharedBoardText().c_str());
    fflush(stdout);
});

}  // namespace
