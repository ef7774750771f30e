#include "net/zacket/zacket.h"

#include <cstring>

#include "core/ProcessData.h"
#include "shell/ClientDebug.h"
#include "core/pathprocess.h"
#include "core/regular.h"
#include "screens/ui.h"

namespace {
struct ZacketTypeEntry {
    int version = 0;
    ZacketHandler handler = nullptr;
};
ZacketTypeEntry* zacketTypes = nullptr;
}  // namespace

void Zacket::initHeader(int type, int length, int version, int fillCount, uint8_t* buffer)
{
    if (fillCount > 0)
        memset(buffer, 0xFF, (size_t)fillCount);
    if (length < 4)
        length = 4;
    buffer[0] = (uint8_t)(version & 0x7F);
    buffer[1] = (uint8_t)type;
    buffer[2] = (uint8_t)(length & 0xFF);
    buffer[3] = (uint8_t)((length >> 8) & 0xFF);
}

void allocZacketTables()
{
    static ZacketTypeEntry table[MAX_ZACKET_TYPE + 1];
    zacketTypes = table;
}

void registerZacketTypes()
{
    registerSharedRegularZacket();
    registerProcessDataZackets();
    registerDebugZackets();
    registerPathZacket();
    registerTellZacket();
}

void registerZacketHandler(int type, int version, ZacketHandler handler)
{
    if (!zacketTypes)
        allocZacketTables();
    if (type < 0 || type > MAX_ZACKET_TYPE)
        return;
    zacketTypes[type].version = version;
    zacketTypes[type].handler = handler;
}

ZacketHandler zacketHandler(int type)
{
    if (!zacketTypes || type < 0 || type > MAX_ZACKET_TYPE)
        return nullptr;
    return zacketTypes[type].handler;
}
