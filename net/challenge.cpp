#include "net/challenge.h"

ChallengeClient* CS = nullptr;
ChalArea chalAreas[MAX_CHAL_AREAS];
int chalAreaCount = 0;

void ChallengeClient::reset() {}
void ChallengeClient::resetLists() {}
void ChallengeClient::descend(int) {}
void ChallengeClient::handleZacket(int, const uint8_t*, size_t) {}

void createChallengeClient()
{
    static ChallengeClient client;
    CS = &client;
}

void clearChalAreas()
{
    for (ChalArea& a : chalAreas)
        a = ChalArea{};
    chalAreaCount = 0;
}
