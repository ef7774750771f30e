#include "shell/ClientMain.h"

#include "shell/trace.h"

int clientMain(int, char**)
{
    trace(TRACE_GENERAL, "init window\n");
    return 0;
}
