/*
 * Keeps the players' money in one array and sets it by mode when a player file is loaded. The
 * file's section carries no amount: writeMoneyFiller makes up a number and applyMoneyRules checks
 * only the section's length. An id out of range reads as 0 and is ignored when set.
 */
#include "core/money.h"

#include <cmath>
#include <cstring>

#include "core/Player.h"
#include "net/state.h"
#include "screens/UserInput.h"
#include "shell/random.h"
#include "shell/trace.h"

int battleStartMoneyBase = 2500;
float money[9];
int lastLoggedMoney[9];

namespace {
bool validId(int playerId) { return playerId >= 0 && playerId < MAX_PLAYERS; }
}  // namespace

float getMoney(int playerId) { return validId(playerId) ? money[playerId] : 0.0f; }

void setMoney(int playerId, float amount)
{
    if (validId(playerId))
        money[playerId] = amount;
}

void logMoneyChanges()
{
    bool changed = false;
    for (int i = FIRST_REAL_PLAYER; i < END_REAL_PLAYERS; ++i) {
        if (money[i] != (float)lastLoggedMoney[i]) {
            lastLoggedMoney[i] = (int)std::trunc(money[i]);
            changed = true;
        }
    }
    if (!changed)
        return;
    // One changed amount is enough to print the whole line, with every player flagged as having
    // logged in.
    for (int i = FIRST_REAL_PLAYER; i < END_REAL_PLAYERS; ++i) {
        const Player* p = getPlayer(i);
        if (p && (p->flags & PF_EVER_LOGGED_IN))
            trace(TRACE_GENERAL, "%s: %d ", p->name, (int)std::trunc(money[i]));
    }
    trace(TRACE_GENERAL, "\n");
}

void moneyLogStep() { logMoneyChanges(); }

int writeMoneyFiller(uint8_t* out, size_t room)
{
    if (room < (size_t)MONEY_SECTION_LENGTH) {
        assertFailed("pos+length <= alloc", "MemStream", __LINE__);
        return 0;
    }
    float filler = (float)(333 + (int)randomInt(1010));
    uint32_t bits;
    memcpy(&bits, &filler, sizeof bits);
    // The shifts put the low byte first whatever the host's byte order.
    for (int i = 0; i < 4; ++i)
        out[i] = (uint8_t)(bits >> (8 * i));
    return MONEY_SECTION_LENGTH;
}

void applyMoneyRules(const uint8_t*, size_t length)
{
    if (length < (size_t)MONEY_SECTION_LENGTH)
        assertFailed("pos<=end", "MemStream", __LINE__);
    if (inFortMode) {
        setMoney(myPlayerId(), UNLIMITED_MONEY);
        return;
    }
    // A resumed battle keeps the amounts it already has.
    if (!inBattleMode || battleResumed)
        return;
    for (int i = FIRST_REAL_PLAYER; i < END_REAL_PLAYERS; ++i) {
        const Player* p = getPlayer(i);
        if (!p || (p->flags & PF_IS_AI))
            continue;
        // With the base at 2500 a human gets 2500 + 4000 = 6500, or 194162 in the editor; AI
        // players were skipped above and keep their amounts.
        float amount = inEditorMode ? UNLIMITED_MONEY : (float)(battleStartMoneyBase + 4000);
        setMoney(i, amount);
        if (playerIdKnown && i == myPlayerId())
            playerRefreshVormPower();
    }
}
