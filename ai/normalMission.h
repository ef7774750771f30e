// The normal mission: a single-player mission won by criteria of its
// mission file (pieces to build, knowledge to have, Vorm Power to reach)
// and lost when its deadline passes.
#pragma once
#include "ai/mission.h"

class Criterion {
public:
    virtual ~Criterion() = default;
    // 0 not met, 2 failed for good, any other value met.
    virtual int evaluate() = 0;
};

class DeadlineCriterion : public Criterion {
public:
    explicit DeadlineCriterion(double endTime) : endTime(endTime) {}
    int evaluate() override;
    double endTime;
};

class TypeListCriterion : public Criterion {
public:
    TypeListCriterion(const int* types, int count);
    int types[20] = {};
    int total = 0;
};

class BuildCriterion : public TypeListCriterion {
public:
    using TypeListCriterion::TypeListCriterion;
    int evaluate() override;
};

class ResearchCriterion : public TypeListCriterion {
public:
    using TypeListCriterion::TypeListCriterion;
    int evaluate() override;
};

class MoneyCriterion : public Criterion {
public:
    explicit MoneyCriterion(int amount) : amount(amount) {}
    int evaluate() override;
    int amount;
};

constexpr int NORMAL_MAX_CRITERIA = 20;

class NormalMission : public Mission {
public:
    ~NormalMission() override;
    void phase0() override;
    void phase1() override { flags |= MISSION_ADVANCE; }
    void phase2() override;
    void phase3() override;
    void phase4() override;
    void phase5() override;
    void whileHeld() override;
    virtual void stop();

    void addCriterion(Criterion* c);
    int criterionCount() const;

    Criterion* criteria[NORMAL_MAX_CRITERIA] = {};
    // Phase 2: its commands were run, and it waits for their battle.
    int startCommandsRun = 0;
    int awaitingBattle = 0;
    double successTime = 0;
    float successDelay = 2.5f;

private:
    void addTypeListCriterion(const char* key, bool build);
};

// Registers the type "Normal" once. Its static initialiser does it for any
// program that links this file; the game calls it at start-up so that the
// type is there although nothing else of the game names it.
void installNormalMission();
