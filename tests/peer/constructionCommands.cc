// Construction on the client peer, through the piece cursor as a player
// drops a piece from the production window's supply:
//
//   clock                 keeps the game clock with the game server's, as a
//                         client does once its link stands ("clock")
//   build TYPE X Y        a supply piece of TYPE in the player squid is picked
//                         up, carried to board cell (X, Y) and dropped there;
//                         answers "dropped SID MONEY" (the predicted piece
//                         and the Vorm Power left) or "refused TEXT"
//   piece TYPE X Y        "piece SID HP MAX BUILDING SPAN" for the live piece
//                         of TYPE standing at (X, Y) (SPAN: the seconds of its
//                         build, 0 when none runs), or "piece none"
//   money P               "money P M": player P's Vorm Power on this machine
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/money.h"
#include "display/Renderer.h"
#include "net/zacket/netclock.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/ztrans.h"
#include "peerCommands.h"
#include "screens/cursor.h"
#include "world/construction.h"

namespace {

void answer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void answer(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

bool number(const peer::Words& w, size_t i, double* out)
{
    if (i >= w.size())
        return false;
    char* end = nullptr;
    *out = strtod(w[i].c_str(), &end);
    return end && *end == 0;
}

int pieceAt(int type, float x, float y)
{
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (!s->isFree() && !s->isDead() && !s->isForm() && s->getType() == type && s->x == x && s->y == y)
            return sid;
    }
    return 0;
}

peer::AddCommand clockCommand("clock", [](const peer::Words&) {
    netClockStart(getTransceiver(GAME_SERVER_ID));
    answer("clock");
});

peer::AddCommand build("build", [](const peer::Words& w) {
    double type = 0, x = 0, y = 0;
    if (!number(w, 1, &type) || !number(w, 2, &x) || !number(w, 3, &y) || (int)type < (int)FIRST_WORLD_TYPE ||
        (int)type >= (int)NUM_TYPES) {
        answer("refused usage: build TYPE X Y");
        return;
    }
    int me = myPlayerSid();
    if (!me) {
        answer("refused no player squid");
        return;
    }
    // The production window's supply: a content that never runs dry, picked
    // up with the charge at the drop.
    int holder = addContent(me, (int)type, 0, CFF_TELEPORT | CFF_DEFAULT, pfCLIENT_POP, 0);
    if (!holder) {
        answer("refused no holder");
        return;
    }
    pickUpPiece(holder, CURSOR_CHARGE | 1);
    if (!isCursorActive()) {
        answer("refused not picked up");
        return;
    }
    // The pointer goes where the piece's cell lies on the screen.
    ScreenPoint p = boardToScreen((float)x, (float)y);
    cursorFollowPointer(p.x, p.y);
    for (int tries = 0; tries < 4 && (theCursor.boardX != (float)x || theCursor.boardY != (float)y); ++tries) {
        p.x += (int)std::lround(((float)x - theCursor.boardX) * 16.0f);
        p.y += (int)std::lround(((float)y - theCursor.boardY) * 11.0f);
        cursorFollowPointer(p.x, p.y);
    }
    evaluateCursorPlacement();
    if (std::round(theCursor.boardX) != (float)x || std::round(theCursor.boardY) != (float)y || !theCursor.legal) {
        answer("refused at the cursor (%.2f, %.2f) legal %d place %d mana %d reach %d", theCursor.boardX,
               theCursor.boardY, theCursor.legal, theCursor.placeOk, theCursor.manaOk, theCursor.reachOk);
        cancelCursorPiece();
        return;
    }
    dropCursorPiece();
    answer("dropped %d %.0f", pieceAt((int)type, (float)x, (float)y), getMoney(myPlayerId()));
});

peer::AddCommand piece("piece", [](const peer::Words& w) {
    double type = 0, x = 0, y = 0;
    if (!number(w, 1, &type) || !number(w, 2, &x) || !number(w, 3, &y)) {
        answer("piece none");
        return;
    }
    int sid = pieceAt((int)type, (float)x, (float)y);
    if (!sid) {
        answer("piece none");
        return;
    }
    MainSquid* m = mainSquidAt(sid);
    ConstructionProcess* c = constructionOf(sid);
    answer("piece %d %d %d %d %.3f", sid, m->hitPoints, m->getMaxHitPoints(), m->isAbstract() ? 1 : 0,
           c ? c->endTime - c->startTime : 0.0);
});

peer::AddCommand money("money", [](const peer::Words& w) {
    double p = 0;
    if (!number(w, 1, &p) || p < 1 || p > 8) {
        answer("money none");
        return;
    }
    answer("money %d %.0f", (int)p, getMoney((int)p));
});

}  // namespace
