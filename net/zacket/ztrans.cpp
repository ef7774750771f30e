#include "net/zacket/ztrans.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void initTransceivers() {}
void flushTransceivers() {}
void pollTransceivers() {}
void sendZacket(int, const uint8_t*) {}
void broadcastZacket(const uint8_t*) {}

int probeIp()
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    int ok = bind(s, (sockaddr*)&any, sizeof any) == 0;
    close(s);
    return ok;
}

// There is no IPX on this system: LAN play runs over IP.
int probeIpx() { return 0; }
