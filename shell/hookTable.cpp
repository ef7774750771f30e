/*
 * Lists replaceable function pointers by name, address and size, and checks them against their
 * present values. hookSets() says where the pointers live, pendingHooks() says which may still be
 * null, and the two are joined by set name and byte offset. unsetHooks() finds null slots that are
 * not pending; pendingHooksThatAreSet() finds pending slots that are filled. The tables hold
 * addresses and not copies, so each check sees the hooks as they are at the time of the call and
 * is useful only after the installers have run.
 */
#include "shell/hookTable.h"

#include <cstdint>
#include <cstring>

#include "core/BaseProcess.h"
#include "core/BoardCoord.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/Squid.h"
#include "core/VeltType.h"
#include "core/ProcessData.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/path.h"
#include "core/pathprocess.h"
#include "core/placement.h"
#include "core/playerMessages.h"
#include "core/template.h"
#include "world/ChunkMap.h"
#include "world/GunAnim.h"
#include "world/GunProcess.h"
#include "world/construction.h"
#include "world/worldTick.h"
#include "world/Damageable.h"
#include "world/bomb.h"
#include "world/gem.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "display/Renderer.h"
#include "display/animator3d.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/effectsSquids.h"
#include "display/music.h"
#include "display/pointers.h"
#include "gumps/ButtonGump.h"
#include "gumps/EditGump.h"
#include "gumps/Gump.h"
#include "gumps/Link.h"
#include "gumps/StyleText.h"
#include "screens/DialogGump.h"
#include "screens/UserInput.h"
#include "screens/commands.h"
#include "screens/cursor.h"
#include "net/state.h"
#include "screens/ui.h"
#include "game/ClientDebug.h"
#include "game/WndProc.h"
#include "shell/options.h"
#include "world/recorder.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "shell/xlatfmt.h"

// The stringized object name is the key that pending entries must match, so PENDING has to spell
// the object the same way. The struct should hold nothing but function pointers, as the scan takes
// each pointer-sized piece of it for a hook.
#define HOOK_STRUCT(object) HookSet{#object, &object, sizeof object}
// The base is the address of the pointer variable, not of the function it points to; such a set
// has one slot, at offset 0.
#define HOOK(variable) HookSet{#variable, reinterpret_cast<void*>(&variable), sizeof variable}

const std::vector<HookSet>& hookSets()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. A hook left out here is seen by neither check.
    static const std::vector<HookSet> sets = {
        HOOK_STRUCT(rendererServices),
        HOOK_STRUCT(styleTextScrollHooks),
        HOOK_STRUCT(gumpServices),
        HOOK_STRUCT(windowProcServices),
        HOOK_STRUCT(debugServices),
        HOOK_STRUCT(placementServices),
        HOOK_STRUCT(pathWorld),
        HOOK_STRUCT(templateServices),
        HOOK_STRUCT(processSquidServices),
        HOOK_STRUCT(squidServices),
        HOOK_STRUCT(playerServices),
        HOOK_STRUCT(formServices),
        HOOK_STRUCT(damageableServices),
        HOOK_STRUCT(gemServices),
        HOOK_STRUCT(cursorServices),
        HOOK_STRUCT(inputServices),
        HOOK_STRUCT(stateServices),
        HOOK_STRUCT(processDataCreators),
        HOOK(sendFortChangedToGumpsHook),
        HOOK(colourTablesRedrawHook),
        HOOK(loginTimerRunningHook),
        HOOK(gumpOwnsScreenHook),
        HOOK(hideSystemPointerHook),
        HOOK(screenModeChangedHook),
        HOOK(drawLoadingPictureHook),
        HOOK(showDialogHook),
        HOOK(leftButtonHeld),
        HOOK(xlatTranslateHook),
        HOOK(replaySelectHook),
        HOOK(recorderSendHook),
        HOOK(optionInitSoundHook),
        HOOK(optionShutdownSoundHook),
        HOOK(optionEffectVolumeHook),
        HOOK(optionMusicVolumeHook),
        HOOK(optionPlayMusicHook),
        HOOK(optionWindNoiseHook),
        HOOK(optionUseBannersHook),
        HOOK(optionLagPatternHook),
        HOOK(optionWindowTitleHook),
        HOOK(assertLeaveFullScreenHook),
        HOOK(assertConfigValidHook),
        HOOK(assertDialogHook),
        HOOK(pathGraphAtHook),
        HOOK(pathCellsConnectHook),
        HOOK(installTypeFactoriesHook),
        HOOK(typeFindSoundHook),
        HOOK(playerSendHook),
        HOOK(playerBroadcastHook),
        HOOK(graphIdAtHook),
        HOOK(drawBoardRectOutlineHook),
        HOOK(canonPlacementCells),
        HOOK(squidFrameExtentHook),
        HOOK(deckDrawRandom),
        HOOK(writeBmp8Hook),
        HOOK(constructionSendHook),
        HOOK(constructionBroadcastHook),
    };
    return sets;
}

// offsetof works from Type, so Type must be the object's declared type. A field that is renamed or
// removed stops the build instead of leaving a stale entry.
#define PENDING(object, Type, field, provider) PendingHook{#object, offsetof(Type, field), #field, provider}
// A single hook is its own set and its own field, which is why a report on it reads
// "replaySelectHook.replaySelectHook".
#define PENDING_HOOK(variable, provider) PendingHook{#variable, 0, #variable, provider}

// The services whose providers are not written yet, each with the subsystem
// that will provide it.  Everything else is installed by the game itself.
const std::vector<PendingHook>& pendingHooks()
{
    static const std::vector<PendingHook> pending = {
        PENDING(debugServices, DebugServices, getPriest, "the game world: units"),
        PENDING(placementServices, PlacementServices, islandIdOf, "the game world: islands"),
        PENDING(pathWorld, PathWorldServices, sidePoint, "the game world: footprint sides of pieces"),
        PENDING(pathWorld, PathWorldServices, collapseAt, "the game world: collapsing pieces"),
        PENDING(templateServices, TemplateServices, terrSetDefault, "the game world: territories"),
        PENDING(squidServices, SquidServices, addPlacementInfluence, "the game world: placement influence"),
        PENDING(squidServices, SquidServices, removePlacementInfluence, "the game world: placement influence"),
        PENDING(squidServices, SquidServices, daisStandIn, "the game world: altars and daises"),
        PENDING(squidServices, SquidServices, stateIcon, "the game screens: state icons"),
        PENDING(playerServices, PlayerServices, graphIdAt, "the game world: island surface graphs"),
        PENDING(playerServices, PlayerServices, graphIdOfSquid, "the game world: island surface graphs"),
        PENDING(playerServices, PlayerServices, altarRewardDone, "the game world: altars"),
        PENDING(playerServices, PlayerServices, cleanNoIslandPieces, "the game world: pieces"),
        PENDING(formServices, FormServices, sendOwnerNotice, "the network: owner notices"),
        PENDING(formServices, FormServices, isListedContent, "the game world: container lists"),
        PENDING_HOOK(replaySelectHook, "the game screens: selection"),
        PENDING_HOOK(pathGraphAtHook, "the game world: island surface graphs"),
        PENDING_HOOK(pathCellsConnectHook, "the game world: island surface graphs"),
        PENDING_HOOK(installTypeFactoriesHook, "the game world: piece and unit classes"),
    };
    return pending;
}

// A linear search in which both the byte offset and the set name must match; many sets have a slot
// at offset 0, so the offset alone would not tell them apart.
const char* pendingProvider(const char* set, size_t offset)
{
    for (const PendingHook& p : pendingHooks())
        if (p.offset == offset && strcmp(p.set, set) == 0)
            return p.provider;
    return nullptr;
}

std::vector<std::string> unsetHooks()
{
    std::vector<std::string> out;
    // Steps through the set one pointer at a time; the bound keeps the last read inside the
    // object.
    for (const HookSet& set : hookSets())
        for (size_t offset = 0; offset + sizeof(void*) <= set.size; offset += sizeof(void*)) {
            void* value = nullptr;
            // The slots have different function types, so the bits are copied into a void* that is
            // only tested for null, never called.
            memcpy(&value, static_cast<const char*>(set.base) + offset, sizeof value);
            if (value || pendingProvider(set.name, offset))
                continue;
            // The number is a slot index, not bytes: with 8-byte pointers a null slot at byte
            // offset 24 of squidServices is reported as "squidServices+3".
            out.push_back(std::string(set.name) + "+" + std::to_string(offset / sizeof(void*)));
        }
    return out;
}

std::vector<std::string> pendingHooksThatAreSet()
{
    std::vector<std::string> out;
    // A pending entry whose set name is not in hookSets(), or whose offset lies past the end of
    // its set, is passed over without a report.
    for (const PendingHook& p : pendingHooks())
        for (const HookSet& set : hookSets())
            if (strcmp(set.name, p.set) == 0 && p.offset + sizeof(void*) <= set.size) {
                void* value = nullptr;
                memcpy(&value, static_cast<const char*>(set.base) + p.offset, sizeof value);
                if (value)
                    out.push_back(std::string(p.set) + "." + p.field);
            }
    return out;
}
