// Effect squids: short animations (explosions, sparks, puffs) that are
// small squids of their own, driven by a regular process, and the spawn
// functions that make them. All are client squids and never saved.
#pragma once
#include "core/Squid.h"

class AnimSquid : public MainSquid {
public:
    float regularUpdate(int param, int callCount, float lastValue) override;
    bool isSaveable() override { return false; }
};

class FlareSquid : public MainSquid {
public:
    float regularUpdate(int param, int callCount, float lastValue) override;
    bool isSaveable() override { return false; }
};

class ManaboltSquid : public MainSquid {
public:
    int pathFinished(int pickupSid, int dropSid) override;
    float regularUpdate(int param, int callCount, float lastValue) override;
    bool isSaveable() override { return false; }
    void registerDisplay() override;
    void drawOverdraw(int screenX, int screenY) override;

private:
    // The first abstract, non-astral squid of the same owner at its cell.
    int findTarget();
};

// Whether the login status window's timer runs (null: never). The client
// state sets it.
extern int (*loginTimerRunningHook)();
// Effect squids are held back while the login timer runs or while a player
// file is being read.
bool effectsHeldBack();

void spawnAnimAt(float x, float y, int n, float period);
void spawnAnimAtSquid(int sid, int n, float period);
void spawnBlastAt(float x, float y);
void spawnDebris(int sid, int count, int param, int type, int n);
void spawnFlares(int sid, int count, int param);

void registerEffectSquidFactories();
