// Option variables and the option reader.
//
// The option reader copies configuration keys into these variables at
// start-up and after every change of the configuration; code reads the
// variables instead of looking the keys up. Each variable holds its default
// until a configuration sets its key; a key that disappears leaves the last
// value in place (except for the forced switches and maxFPS).
// The trace options (tracelevel, traceToStdErr, flushAfterTrace,
// sendDebugToChat, throwExceptionOnAssert) live in shell/trace.h.
#pragma once

// Reads every option key into its variable and applies the side effects
// (language, sound, volumes, music, wind, banners, frame limit).
void interpretOptions();

// ---- integer options, in reading order --------------------------------
extern int scrollWhileMouseOut;             // 1
extern int cheat;                           // 0, always forced to 0
extern int debugCheat;                      // 0, always forced to 0
extern int userCheat;                       // 0, kept only when it equals userCheatAccessCode
extern int archipelago;                     // 1
extern int zacketRecordDuringBattleToggle;  // 0
extern int sound;                           // 0
extern int music;                           // 1
extern int playWind;                        // 1
extern int useIPAsLanProtocol;              // 0
extern int drawFireRects;                   // 0
extern int noBridgeDeath;                   // 0
extern int noIslandDeath;                   // 0
extern int swapLeftRightSpeakers;           // 0 (defined with the sound pan in screens/ubergump.cpp)
extern int superAlly;                       // 1
extern int spamDuringConnect;               // 0
extern int allowReconnectToggle;            // 6
extern int monitor;                         // 0, always forced to 0
extern int alert;                           // 0, always forced to 0
extern int soundQuality;                    // 3
extern int soundVolume;                     // 5
extern int musicVolume;                     // 5
extern int maxSimulSounds;                  // 8
extern int tellTips;                        // 1
extern int tipNumber;                       // 1
extern int showSoftAsserts;                 // 0, always forced to 0
extern int drawGraphNums;                   // 0
extern int ignoreMana;                      // 0
extern int debugCursor;                     // 0
extern int useProductTimers;                // 1
extern int gameServerPort;                  // 6799
extern int highPriorityValue;               // 0
extern int initWindowPos;                   // 0
extern int stuffRefreshRate;                // 3
extern int curServer;                       // 0
extern int simulconnect;                    // 0
extern int rootServerBroadcastPort;         // 0
extern int edgeScrollSpeed;                 // 20
extern int simpleBridgeReplace;             // 0
extern int alwaysUseBridgeCanon;            // 0
extern int passedDiags;                     // 0 (defined with the start-up state in game/ClientMain.cpp)
extern int bridgeDrawRate;                  // 1
extern int buildOnEnemyBridge;              // 0
extern int autoDemo;                        // 0
extern int edgeScroll;                      // 1
extern int showFrozenParticles;             // 0
extern int useSystemColors;                 // 0
extern int inputLineOff;                    // 0
extern int validateGrid;                    // 0
extern int drawQOnBridges;                  // 0
extern int quickVortex;                     // 0
extern int quickBuild;                      // 0
extern int readOnlyForts;                   // 0
extern int cursorSnapToGrid;                // 0
extern int cursorShowCannotPlace;           // 0
extern int catchAllExceptions;              // 0
extern int sleepPerLoop;                    // 0
extern int inventoryLimit;                  // 0
extern int cs;                              // 1
extern int cloudiness;                      // 72
extern int cloudSpeed;                      // 2
extern int cloudFury;                       // 10
extern int cloudSpacer;                     // 32
extern int cloudAlgo;                       // 0
extern int httpServer;                      // 0
extern int allowEarlyCapture;               // 0
extern int printMoney;                      // 0
extern int maxFPS;                          // 75; 75 again whenever the key is missing
extern int useBanners;                      // 0 when missing, handed to the colour tables

// ---- text options -------------------------------------------------------
extern char* soundDir;                // "SoundDir", heap text, empty at start
extern char* musicDir;                // "MusicDir", heap text
extern char* helpWord;                // "helpWord", heap text
extern char* chatLog;                 // "chatLog", heap text
extern char testBattleAddress[40];    // "testBattleAddress"

// The frame limiter's shortest frame time is 1 / maxFPS seconds, no limit
// when maxFPS is 0 or less (minFrameTime() of game/ClientMain.h).

// ---- access codes (settings; the defaults are ours) ---------------------
extern int cheatAccessCode;        // 4 decimal digits
extern int debugAccessCode;        // 5 decimal digits
extern int userCheatAccessCode;    // 7 decimal digits

// ---- hooks into modules that own the side effects -----------------------
// Each is null until its owner installs it; a null hook is skipped.
extern int (*optionInitSoundHook)(int quality);
extern void (*optionShutdownSoundHook)();
extern void (*optionEffectVolumeHook)(int hundredthsOfDecibel);
extern void (*optionMusicVolumeHook)(int hundredthsOfDecibel);
extern void (*optionPlayMusicHook)(int musicOn);               // play the current piece again
extern void (*optionWindNoiseHook)(const char* soundName, int on);  // name may be empty
extern void (*optionUseBannersHook)(int on);
extern void (*optionLagPatternHook)(int pattern);              // 1, 2 or 3
extern void (*optionWindowTitleHook)();                        // updateWindowTitle

// The volume of a "soundVolume"/"musicVolume" level in hundredths of a
// decibel: 1 -4000, 2 -2000, 3 -1000, 4 -500, anything else 0.
int volumeOfLevel(int level);
