// Fort names: the current fort and the one to switch to next, the file
// names of the own fort, of other players' forts kept during a battle and
// of archived copies, renaming the current fort with its file, and the main
// window's title by mode.  Fort names hold no '.' (the extension is part of
// the "fortSpec" template).
#pragma once

constexpr int FORT_NAME_SIZE = 256;

extern char curFort[FORT_NAME_SIZE];
extern char pendingName[FORT_NAME_SIZE];
// Raised by setCurFort; the fort menu rebuilds its list while it is set.
extern int fortListDirty;

// Start-up: both names empty.
void initFortNames();
// The file names (temporary strings).
const char* fortFileName(const char* withThisName);
const char* curFortFileName();
const char* battleFortFileName(int playerId);
const char* archiveFortFileName(int n);

void updateWindowTitle();
// The title updateWindowTitle gave last (at most 255 characters).
const char* currentWindowTitle();
// Makes newName the current fort: the open fort is saved, renamed and saved
// again under the new name, and its old file goes only once the new one is
// whole on disk.  A name with '.', '/' or '\' or an empty one is refused
// with a trace line (false).
bool setCurFort(const char* newName);
void setPendingFortName(const char* name);
bool isNewFort();
void startNewFort();
// missionFort of the fort's State record (0 when its file cannot be read);
// the file is neither changed nor saved.
int isMissionFort(const char* name);
void setMissionFort(int flag);
