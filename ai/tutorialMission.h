// The tutorial mission: the lessons and the demos. A lesson is a row of
// steps 'A', 'B', ... each with its page ("A.", "B.", ...); a checker built
// into the program watches the board and the input events and moves to the
// next step once the player has done what the page asked.
#pragma once
#include "ai/mission.h"

class TutorialMission : public Mission {
public:
    TutorialMission();
    ~TutorialMission() override;

    void phase0() override;
    void phase1() override;
    void phase2() override;
    void phase3() override;
    void phase4() override;
    void phase5() override;
    void whileHeld() override;
    bool handleEvent(const InputEvent& e) override;
    void pause() override;

    // One pass of the watcher over an event (code 0: the phase-4 pass).
    bool watch(const InputEvent& e);
    // The step advance: waits for the clock and the countdown.
    void stepAdvance();
    // The lesson's last step has been met.
    bool lessonWon() const;
    // Shows a page and holds the clock; whether the page was shown.
    bool showAndHold(const char* page);
    void showStepPage();
    // "tellAtList": the "@" sections of the data in the order of the text.
    void buildTellAtList();

    double startTime = 0;
    double stepDeadline = 0;
    float stepDelay = 0.5f;
    int stepCountdown = 10;
    int started = 0;
    double demoRestartTime = 0;
    double stepTimer = 0;
    int tellAtIndex = 0;
    double tellAtTime = 0;
    int clockHeld = 0;
    int vortexPageShown = 0;
    int factoryPageShown = 0;
    int quietPasses = 0;
    // The step whose objective was met while the clock was held; 0 = none.
    char advancePending = 0;
    // Lesson 1 gave the player its geysers.
    int playerGeysersPlaced = 0;
    int playerPageMarks[9][5] = {};
    int teamPageMarks[3] = {};
    // The players that have had a home piece, and the sides (good, bad)
    // that have had a player in play, during this mission.
    int homeSeen[9] = {};
    // A player's priest seen away from the local player's island (or held):
    // only a priest that was away can come back saved.
    int priestAway[9] = {};
    int teamSeen[2] = {};
    // The priests of nobody seen on the board: a carrier's pick-up takes
    // the piece off the board before its notice is read, so the notice's
    // sid is checked against them and the carrier's new cargo.
    int freePriestsSeen[16] = {};

private:
    bool check(const InputEvent& e);
    bool lesson1(const InputEvent& e);
    bool lesson2(const InputEvent& e);
    bool lesson3(const InputEvent& e);
    bool lesson4(const InputEvent& e);
    bool lesson5(const InputEvent& e);
    bool lesson6(const InputEvent& e);
    void eventPages();
    void noteFreePriests();
    bool pickedUp(const InputEvent& e, uint32_t genus, bool ofNobody) const;
    void tellAtPage();
    double tellAtTimeOf(int index);
};

extern int currentTutorial;
extern char tutorialStep;
extern int tutorialRunning;
extern int tutorialHoldFire;
extern int allowAnyCapture;

bool isTutorialStep(int lesson, char letter);
void handOverOutlyingPieces(int player);
