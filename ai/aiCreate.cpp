// Making and removing computer players.
#include "ai/Ai.h"
#include "core/Player.h"
#include "net/state.h"

Ai::Ai(int id, const AiParams& p) : params(p), playerId(id) {}
Ai::~Ai() = default;

Ai* getAi(int playerId)
{
    if (inMetamapMode || playerId < 1)
        return nullptr;
    Player* p = getPlayer(playerId);
    return p ? p->brain : nullptr;
}

Ai* createAi(int playerId, const AiParams& params)
{
    Player* p = getPlayer(playerId);
    if (!p || playerId < 1)
        return nullptr;
    if (p->brain)
        return p->brain;
    if (params.noTemple)
        return nullptr;
    Ai* ai = new Ai(playerId, params);
    p->attachBrain(ai);
    return ai;
}

void destroyAi(int playerId)
{
    Player* p = getPlayer(playerId);
    if (!p || !p->brain)
        return;
    delete p->brain;
    p->brain = nullptr;
}

void destroyAllAi()
{
    for (int i = 1; i < END_REAL_PLAYERS; ++i)
        destroyAi(i);
}
