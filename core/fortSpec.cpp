/*
 * Keeps the name of the current fort and derives from it file names, the window title and the
 * settings that remember the last fort. setCurFort is the centre: it saves the open template under
 * the old name, saves it again under the new one, then refreshes the title and marks the fort
 * list. The file names are configured patterns, most filled in from curFort, so a name must be set
 * before they are asked for. The mission flag is one byte of a template's state, read from any
 * fort's file but set only in the local slot.
 */
#include "core/fortSpec.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ai/guide.h"
#include "ai/guide.h"
#include "core/Player.h"
#include "core/template.h"
#include "net/state.h"
#include "shell/BaseFile.h"
#include "shell/program.h"
#include "shell/ConfigInterface.h"
#include "shell/trace.h"

char curFort[FORT_NAME_SIZE];
char pendingName[FORT_NAME_SIZE];
int fortListDirty = 0;

#define FSASSERT(e) ((e) ? (void)0 : assertFailed(#e, "fortSpec", __LINE__))

namespace {

char lastTitle[256];

// out must have FORT_NAME_SIZE bytes and may not overlap text, which snprintf does not allow.
// Longer text is cut, and null gives an empty string.
void copyName(char* out, const char* text)
{
    snprintf(out, FORT_NAME_SIZE, "%s", text ? text : "");
}

Template* localSlot()
{
    if (myTemplateSlot < 0 || myTemplateSlot >= TEMPLATE_SLOTS)
        return nullptr;
    return &templates[myTemplateSlot];
}

// True when the file on disk holds exactly what the slot would write now.
bool fileIsWhole(Template& slot, const char* path)
{
    MemStream image;
    slot.serialize(image);
    long size = 0;
    uint8_t* data = nullptr;
    try {
        // A file that cannot be loaded counts as not whole, so the caller keeps the old one.
        data = loadWholeFile(path, true, &size, 0);
    } catch (...) {
        data = nullptr;
    }
    // The sizes are compared first, so memcmp stays inside both buffers.
    bool same = data && image.buf && size == image.end && memcmp(data, image.buf, (size_t)size) == 0;
    delete[] data;
    return same;
}

}  // namespace

void initFortNames()
{
    curFort[0] = 0;
    pendingName[0] = 0;
}

const char* fortFileName(const char* withThisName)
{
    FSASSERT(withThisName && *withThisName);
    return configText("fortSpec", withThisName ? withThisName : "");
}

const char* curFortFileName()
{
    FSASSERT(*curFort);
    return fortFileName(curFort);
}

const char* battleFortFileName(int playerId)
{
    FSASSERT(playerId != myPlayerId());
    char id[16];
    snprintf(id, sizeof id, "%d", playerId);
    return configText("BattleFortSpec", curFort, id);
}

const char* archiveFortFileName(int n)
{
    char num[16];
    snprintf(num, sizeof num, "%d", n);
    return configText("ArchiveFortSpec", curFort, num);
}

void updateWindowTitle()
{
    char title[256];
    if (!curFort[0]) {
        snprintf(title, sizeof title, "%s", configText("blankWindowName"));
    } else if (inEditorMode) {
        snprintf(title, sizeof title, "%s", configText("EditorWindowName", curFort));
    } else if (missionMode) {
        char t[256];
        snprintf(t, sizeof t, "%s", guideTitle());
        const char* key = "missionWindowName";
        if (guideIsDemo())
            key = "demoWindowName";
        else if (guideIsTestBattle())
            key = "testBattleWindowName";
        snprintf(title, sizeof title, "%s", configText(key, t));
    } else {
        char name[256];
        snprintf(name, sizeof name, "%s", configText("windowName", curFort));
        Template* slot = localSlot();
        title[0] = 0;
        if (slot && slot->tm && slot->readOnly)
            snprintf(title, sizeof title, "%s ", configText("readonly"));
        size_t used = strlen(title);
        // The precision leaves room for the closing zero: with a prefix of 10 characters at most
        // 245 of the name follow.
        snprintf(title + used, sizeof title - used, "%.*s", (int)(sizeof title - 1 - used), name);
    }
    snprintf(lastTitle, sizeof lastTitle, "%s", title);
    setWindowTitle(title);
}

const char* currentWindowTitle() { return lastTitle; }

bool setCurFort(const char* newName)
{
    // Fort names come from what the player types and from mission files:
    // a bad one is refused here, before it becomes a path.
    if (!newName || !*newName || strpbrk(newName, "./\\")) {
        trace(TRACE_ERROR, "ERROR: \"%s\" is not a fort name\n", newName ? newName : "");
        return false;
    }
    Template* slot = localSlot();
    bool open = slot && slot->tm;
    char oldFile[FORT_NAME_SIZE] = "";
    // Taken before curFort changes, since curFortFileName builds the path from it.
    if (open)
        copyName(oldFile, *curFort ? curFortFileName() : slot->tm->_fileName);
    if (open && !slot->readOnly)
        saveMyTemplate();
    char name[FORT_NAME_SIZE];
    copyName(name, newName);  // newName may be curFort itself
    copyName(curFort, name);
    if (open) {
        int wasReadOnly = slot->readOnly;
        // A read-only fort can be saved under a new name, but its old file is not removed.
        slot->readOnly = 0;
        char newFile[FORT_NAME_SIZE];
        copyName(newFile, curFortFileName());
        slot->rename(newFile);
        saveMyTemplate();
        // Names that differ only in case count as one file; where the file system ignores case,
        // removing the old name would delete the fort just saved.
        if (!wasReadOnly && oldFile[0] && strcasecmp(oldFile, newFile) != 0) {
            // The old file goes only when the new one is whole on disk.
            if (fileIsWhole(*slot, newFile))
                removeFile(oldFile);
            else
                trace(TRACE_ERROR, "ERROR: Fort %s could not be saved as %s; %s is kept\n", name, newFile, oldFile);
        }
    }
    updateWindowTitle();
    ++fortListDirty;
    if (inEditorMode) {
        configSetString("lastEditFort", curFort);
    } else if (inFortMode && !inMission && open) {
        // A mission fort does not become the last multiplayer fort.
        const uint8_t* st = slot->state();
        if (st && st[TS_MISSION_FORT] == 0)
            configSetString("lastMultiplayerFort", curFort);
    }
    return true;
}

void setPendingFortName(const char* name)
{
    // A refused name leaves the pending one as it was, while null clears it.
    if (name && strchr(name, '.')) {
        trace(TRACE_ERROR, "ERROR: \"%s\" is not a fort name\n", name);
        return;
    }
    copyName(pendingName, name);
}

bool isNewFort() { return strcasecmp(curFort, configText("newFort")) == 0; }

void startNewFort()
{
    char name[FORT_NAME_SIZE];
    // Copied first, because setCurFort calls configText again.
    copyName(name, configText("newFort"));
    setCurFort(name);
}

int isMissionFort(const char* name)
{
    if (!name || !*name)
        return 0;
    char file[FORT_NAME_SIZE];
    copyName(file, fortFileName(name));
    // A fort that has no file is no mission fort; opening it would fail an
    // assertion.
    if (whereIsFile(file) == FILE_MISSING)
        return 0;
    // A template of its own, so that the local slot is not disturbed.
    Template temp;
    temp.clear();
    temp.open(file);
    if (!temp.isOpen())
        return 0;
    const uint8_t* st = temp.state();
    // Read before close, since st points into the template.
    int flag = st ? st[TS_MISSION_FORT] : 0;
    temp.close();
    return flag;
}

void setMissionFort(int flag)
{
    Template* slot = localSlot();
    if (!slot || !slot->tm)
        return;
    uint8_t* st = slot->state();
    // The flag is cut to a byte, so 256 would be stored as 0.
    if (st)
        st[TS_MISSION_FORT] = (uint8_t)flag;
    saveTemplate(slot);
}
