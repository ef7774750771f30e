/*
 * Turns a mission text into a live mission object and supplies the behaviour its types share.
 * Types must be registered before a launch, which splits the text, loads the configuration, checks
 * the fort file and calls the factory whose name matches. The mission then owns that configuration
 * and reads its keys through one shared buffer, so each lookup overwrites the text returned by the
 * one before. Phase changes are only requested by flag here; the guide carries them out.
 */
#include "ai/mission.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/Player.h"
#include "core/VeltType.h"
#include "core/fortSpec.h"
#include "core/memstream.h"
#include "net/state.h"
#include "screens/commands.h"
#include "screens/ui.h"
#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "shell/trace.h"
#include "world/worldServices.h"

MissionTypeEntry missionTypes[MAX_MISSION_TYPES] = {};
int totalMissionTypes = 0;
int denySalvage = 0;
int denyAscend = 0;

// ---------------------------------------------------------------------------
// The base class

Mission::Mission()
{
    inMission = 1;
    inSingle = 1;
    configSetString("global.inMission", "1");
}

// The configuration belongs to the mission and is freed with it.
Mission::~Mission()
{
    delete data;
    data = nullptr;
    inMission = 0;
    configSetString("global.inMission", "0");
}

void Mission::setData(Configuration* missionFile)
{
    // Setting the same configuration twice must not free it, since the pointer is kept.
    if (data != missionFile)
        delete data;
    data = missionFile;
}

void Mission::advance()
{
    // Clearing the request first makes one request worth exactly one phase.
    flags &= ~MISSION_ADVANCE;
    phase += 1;
}

const char* Mission::lookup(const char* key)
{
    lastValue.clear();
    if (data && key) {
        char full[300];
        snprintf(full, sizeof full, "mission.%s", key);
        char value[512];
        data->get(full, value, sizeof value);
        lastValue = value;
    }
    return lastValue.c_str();
}

// A key that is present but empty also gets the default.
const char* Mission::lookupDefault(const char* key, const char* defaultText)
{
    lookup(key);
    if (lastValue.empty() && defaultText)
        lastValue = defaultText;
    return lastValue.c_str();
}

const char* Mission::lookupItem(const char* key, int n)
{
    // Copied because lastValue is about to be cleared for the item. For "a;b;c" and n = 1, the
    // first pass moves start to 2 and the second takes "b". A negative n gives an empty text.
    std::string list = lookup(key);
    lastValue.clear();
    size_t start = 0;
    for (int i = 0; n >= 0; ++i) {
        size_t stop = list.find(';', start);
        if (i == n) {
            if (start <= list.size())
                lastValue = list.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
            break;
        }
        if (stop == std::string::npos)
            break;
        start = stop + 1;
    }
    return lastValue.c_str();
}

int Mission::tellSection(const char* page)
{
    QM_ASSERT(data);
    if (!data)
        return 0;
    return tell(page);
}

// Reads the list from left to right; "allow" or "deny" holds for the items after it, starting with
// allow. "all;deny;X" thus allows every type and then denies X. Unknown type names are skipped,
// and an empty item ends the list early, as in "X;;Y".
void Mission::applyTypeList(const char* key)
{
    int allow = 1;
    for (int n = 0;; ++n) {
        std::string item = lookupItem(key, n);
        if (item.empty())
            break;
        if (strcasecmp(item.c_str(), "deny") == 0)
            allow = 0;
        else if (strcasecmp(item.c_str(), "allow") == 0)
            allow = 1;
        else if (strcasecmp(item.c_str(), "all") == 0)
            setAllTypesAllowed(allow);
        else {
            int type = findTypeNum(item.c_str());
            if (type >= 0)
                setTypeAllowed(type, allow);
        }
    }
}

bool Mission::handleEvent(const InputEvent& e)
{
    if (eventIs(e, Cmd::Tell)) {
        const char* text = commandText(e.param2);
        if (!text)
            return true;
        char page[256];
        // The page name is the first line of the text, cut to 255 characters.
        size_t n = strcspn(text, "\n\r");
        if (n >= sizeof page)
            n = sizeof page - 1;
        memcpy(page, text, n);
        page[n] = 0;
        trace(TRACE_GENERAL, "Tell Section: %s\n", page);
        tellSection(page);
        return true;
    }
    // Only leaves a request for the guide's next run, and still answers false.
    if (eventIs(e, Cmd::MissionAdvance))
        flags |= MISSION_ADVANCE;
    return false;
}

void Mission::save(MemStream& s) const
{
    s.writeI32(phase);
    s.writeI32(flags);
}

// Both saved values are read just to move the stream past them. The mission resumes at phase 3
// with no flags, so phases 0 to 2 do not run again and an old advance or done request is dropped.
void Mission::load(MemStream& s)
{
    s.readI32();
    s.readI32();
    phase = 3;
    flags = 0;
}

// ---------------------------------------------------------------------------
// The registry and the launch

void registerMissionType(const char* name, MissionFactory factory)
{
    QM_ASSERT(totalMissionTypes < MAX_MISSION_TYPES);
    // When the table is full, a further type is dropped.
    if (totalMissionTypes >= MAX_MISSION_TYPES)
        return;
    // Only the pointer to the name is stored, so the text must live as long as the table. If two
    // types share a name, the launch uses the first.
    missionTypes[totalMissionTypes++] = MissionTypeEntry{name, factory};
}

namespace {

// Tries the mission's own page first, such as "CampMissing(0)" when inBattleMode is 0, then the
// general "MissingMission(Camp)".
void tellMissing(const char* missionName)
{
    char page[160];
    snprintf(page, sizeof page, "%sMissing(%d)", missionName, inBattleMode);
    if (tellNamedPage(page))
        return;
    snprintf(page, sizeof page, "MissingMission(%s)", missionName);
    tell(page);
}

}  // namespace

Mission* launchMission(const char* missionText)
{
    if (!missionText)
        return nullptr;
    const char* p = missionText;
    // "Camp (a=1;b=2)" gives the name "Camp" and the assignments "a=1;b=2". The assignments stop
    // at the bracket or the line end, so a missing closing bracket is accepted.
    size_t nameLength = strcspn(p, "\n\r( ");
    std::string name(p, nameLength);
    p += nameLength;
    while (*p == ' ')
        ++p;
    std::string assignments;
    if (*p == '(') {
        ++p;
        assignments.assign(p, strcspn(p, "\n\r)"));
    }
    trace(TRACE_GENERAL, "Launching mission \"%s\"\n", name.c_str());

    Configuration* data = new Configuration("mission");
    if (!assignments.empty())
        data->appendArgs(assignments.c_str());
    std::string specPath = configText("missionSpec", name.c_str());
    int read = name.empty() ? 0 : data->loadFile(specPath.c_str());
    // A missing file is only logged and the launch goes on, while a damaged one stops it.
    if (read == CONFIG_FILE_MISSING)
        trace(TRACE_ERROR, "ERROR in launchMission: no mission file \"%s\"\n", specPath.c_str());
    if (read == CONFIG_FILE_DAMAGED) {
        trace(TRACE_ERROR, "ERROR in launchMission: the mission file \"%s\" is damaged\n", specPath.c_str());
        delete data;
        tellMissing(name.c_str());
        return nullptr;
    }

    char value[512];
    data->get("mission.loadFort", value, sizeof value);
    // Without a "loadFort" value the fort has the mission's name. The string is a copy, so value
    // can be reused for the type below.
    std::string fort = value[0] ? value : name;
    Mission* mission = nullptr;
    const char* fortPath = fort.empty() ? nullptr : fortFileName(fort.c_str());
    if (fortPath && canOpenFile(fortPath)) {
        data->get("mission.missionType", value, 256);
        // An empty type name matches nothing, and the search goes on if a factory returns null.
        for (int i = 0; i < totalMissionTypes && !mission && value[0]; ++i)
            if (strcasecmp(missionTypes[i].name, value) == 0 && missionTypes[i].factory)
                mission = missionTypes[i].factory();
    } else {
        trace(TRACE_ERROR, "ERROR in launchMission: no fort \"%s\" for mission \"%s\"\n", fort.c_str(), name.c_str());
    }
    if (mission) {
        // Name and configuration are set after the factory returns, so a mission type's
        // constructor cannot use either.
        snprintf(mission->name, sizeof mission->name, "%s", name.c_str());
        mission->setData(data);
        return mission;
    }
    // No mission took over the configuration, so it is freed here.
    delete data;
    tellMissing(name.c_str());
    return nullptr;
}

bool missionBattleRunning()
{
    // A pending state change also makes the guide hold the phases, but an open modal gump, which
    // holds them too, does not make this false.
    return inBattleMode && curState.state == S_BATT_RUNNING && playerIdKnown && !isStateRequested();
}
