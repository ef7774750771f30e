/*
 * Calls the registration routine of each module in turn, so that one call sets up the zacket types
 * and their handlers.
 */
#include "game/zacketHandlers.h"

#include "core/ProcessData.h"
#include "core/pathprocess.h"
#include "core/regular.h"
#include "game/ClientDebug.h"
#include "net/zacket/zacket.h"
#include "screens/ui.h"

void registerZacketTypes()
{
    registerZacketCatalogue();
    registerSharedRegularZacket();
    registerProcessDataZackets();
    registerDebugZackets();
    registerPathZacket();
    registerTellZacket();
}
