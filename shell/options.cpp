/*
 * Holds the program's option variables with their start values and refreshes them from the
 * configuration. interpretOptions() does one pass: it settles the language, reads the keys one
 * after another through the small read helpers, and pushes some results outward through the option
 * hooks, such as those for sound, volume and lag. Other values simply sit in the globals for
 * whoever reads them. The order matters in places: a value that gates or feeds a hook must be read
 * before the hook is called, and the window title comes last.
 */
#include "shell/options.h"

#include <cstdlib>
#include <cstring>

#include "core/fortSpec.h"
#include "net/zacket/transceiver.h"
#include "shell/program.h"
#include "shell/ConfigInterface.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "screens/chatgump.h"

int scrollWhileMouseOut = 1;
int cheat = 0;
int debugCheat = 0;
int userCheat = 0;
int archipelago = 1;
int zacketRecordDuringBattleToggle = 0;
int sound = 0;
int music = 1;
int playWind = 1;
int useIPAsLanProtocol = 0;
int drawFireRects = 0;
int noBridgeDeath = 0;
int noIslandDeath = 0;
int superAlly = 1;
int spamDuringConnect = 0;
int allowReconnectToggle = 6;
int monitor = 0;
int alert = 0;
int soundQuality = 3;
int soundVolume = 5;
int musicVolume = 5;
int maxSimulSounds = 8;
int tellTips = 1;
int tipNumber = 1;
int showSoftAsserts = 0;
int drawGraphNums = 0;
int ignoreMana = 0;
int debugCursor = 0;
int useProductTimers = 1;
int gameServerPort = 6799;
int highPriorityValue = 0;
int initWindowPos = 0;
int stuffRefreshRate = 3;
int curServer = 0;
int simulconnect = 0;
int rootServerBroadcastPort = 0;
int edgeScrollSpeed = 20;
int simpleBridgeReplace = 0;
int alwaysUseBridgeCanon = 0;
int bridgeDrawRate = 1;
int buildOnEnemyBridge = 0;
int autoDemo = 0;
int edgeScroll = 1;
int showFrozenParticles = 0;
int useSystemColors = 0;
int inputLineOff = 0;
int validateGrid = 0;
int drawQOnBridges = 0;
int quickVortex = 0;
int quickBuild = 0;
int readOnlyForts = 0;
int cursorSnapToGrid = 0;
int cursorShowCannotPlace = 0;
int catchAllExceptions = 0;
int sleepPerLoop = 0;
int inventoryLimit = 0;
int cs = 1;
int cloudiness = 72;
int cloudSpeed = 2;
int cloudFury = 10;
int cloudSpacer = 32;
int cloudAlgo = 0;
int httpServer = 0;
int allowEarlyCapture = 0;
int printMoney = 0;
int maxFPS = 75;
int useBanners = 0;

char* soundDir = nullptr;
char* musicDir = nullptr;
char* helpWord = nullptr;
char* chatLog = nullptr;
char testBattleAddress[40] = "";

int cheatAccessCode = 4817;
int debugAccessCode = 39254;
int userCheatAccessCode = 4120953;

// The null ones wait for an installer; interpretOptions() tests each hook before calling it, so
// options can be parsed with no sound layer attached.
int (*optionInitSoundHook)(int quality) = nullptr;
void (*optionShutdownSoundHook)() = nullptr;
void (*optionEffectVolumeHook)(int) = nullptr;
void (*optionMusicVolumeHook)(int) = nullptr;
void (*optionPlayMusicHook)(int) = nullptr;
void (*optionWindNoiseHook)(const char*, int) = nullptr;
void (*optionUseBannersHook)(int) = nullptr;
void (*optionLagPatternHook)(int) = &setLagPattern;
void (*optionWindowTitleHook)() = updateWindowTitle;

// Levels 1 to 4 map to rising negative values and every other level to 0, so 5 gives the highest
// value, as do out-of-range levels such as 0 or 9.
int volumeOfLevel(int level)
{
    switch (level) {
    case 1: return -4000;
    case 2: return -2000;
    case 3: return -1000;
    case 4: return -500;
    default: return 0;
    }
}

// A heap text option: replaced when the key holds a non-empty value that
// differs from the held one; answers 1 when it changed.
static int readHeapText(const char* key, char** held)
{
    return configStringAlloc(key, held);
}

static void readInt(const char* key, int* variable)
{
    configIntUpdate(key, variable);
}

// Answers 1 only when the configured name leads to a language other than the current one. If it is
// the same, nothing is loaded, even when the name is spelled in another letter case.
static int languageOption()
{
    char name[512] = "";
    configString("currentLanguage", name);
    int language = languageByName(name);
    if (language == getCurrentLanguage())
        return 0;
    setLanguage(language);
    // A name in other letter case is loaded as written as well.
    if (name[0] && strcmp(name, languageName(language)) != 0)
        reloadLanguageConfiguration(name);
    return 1;
}

void interpretOptions()
{
    trace(TRACE_GENERAL, "Interpret Options.\n");

    int languageChanged = languageOption();

    readInt("tracelevel", &tracelevel);
    readInt("scrollWhileMouseOut", &scrollWhileMouseOut);

    // The developer switches never run, whatever the configuration says.
    readInt("cheat", &cheat);
    // The zero has to follow the read, which could otherwise put the configured value back.
    cheat = 0;
    readInt("debugCheat", &debugCheat);
    debugCheat = 0;
    readInt("userCheatAccessCode", &userCheatAccessCode);
    readInt("userCheat", &userCheat);
    // userCheat stays on only if its value equals the access code, so a plain 1 is turned back to
    // 0 under the default code. The code is read first because the comparison uses its new value.
    if (userCheat != userCheatAccessCode)
        userCheat = 0;

    // A lag outside 1 to 3 calls nothing, so the pattern set by an earlier pass stays in force.
    int lag = configInt("lag");
    if (lag >= 1 && lag <= 3 && optionLagPatternHook)
        optionLagPatternHook(lag);

    readInt("archipelago", &archipelago);
    readHeapText("SoundDir", &soundDir);
    readHeapText("MusicDir", &musicDir);
    readHeapText("helpWord", &helpWord);
    // The log is opened only when its name changed, so a repeated pass with the same name does not
    // open it again.
    if (readHeapText("chatLog", &chatLog))
        openChatLog(chatLog);
    readInt("zacketRecordDuringBattleToggle", &zacketRecordDuringBattleToggle);
    readInt("sound", &sound);
    readInt("music", &music);
    readInt("playWind", &playWind);
    readInt("useIPAsLanProtocol", &useIPAsLanProtocol);
    readInt("drawFireRects", &drawFireRects);
    readInt("noBridgeDeath", &noBridgeDeath);
    readInt("noIslandDeath", &noIslandDeath);
    readInt("swapLeftRightSpeakers", &swapLeftRightSpeakers);
    readInt("superAlly", &superAlly);
    readInt("spamDuringConnect", &spamDuringConnect);
    readInt("allowReconnectToggle", &allowReconnectToggle);
    readInt("monitor", &monitor);
    // Zeroed after the read like the cheat switches, as are alert and showSoftAsserts below.
    monitor = 0;
    readInt("alert", &alert);
    alert = 0;
    readInt("soundQuality", &soundQuality);
    readInt("soundVolume", &soundVolume);
    readInt("musicVolume", &musicVolume);
    readInt("maxSimulSounds", &maxSimulSounds);
    readInt("tellTips", &tellTips);
    readInt("tipNumber", &tipNumber);
    readInt("showSoftAsserts", &showSoftAsserts);
    showSoftAsserts = 0;

    // Sound follows the switch, but the start-up parse leaves it off: the
    // start-up step that brings sound up starts it.
    if (sound && !startupParse) {
        // Runs on every later pass with sound on, not only when the switch flips, and passes
        // soundQuality as read above.
        if (optionInitSoundHook)
            optionInitSoundHook(soundQuality);
    } else if (optionShutdownSoundHook) {
        // Reached with sound off, and also during the start-up parse with sound on.
        optionShutdownSoundHook();
    }
    if (optionEffectVolumeHook)
        optionEffectVolumeHook(volumeOfLevel(soundVolume));
    if (optionMusicVolumeHook)
        optionMusicVolumeHook(volumeOfLevel(musicVolume));
    if (optionPlayMusicHook)
        optionPlayMusicHook(music);
    if (optionWindNoiseHook) {
        // Static, so the text outlives this call if the hook keeps the pointer; the next pass
        // works in the same buffer.
        static char windNoise[512] = "";
        configString("windNoise", windNoise);
        optionWindNoiseHook(windNoise, playWind);
    }

    readInt("drawGraphNums", &drawGraphNums);
    readInt("ignoreMana", &ignoreMana);
    readInt("debugCursor", &debugCursor);
    readInt("useProductTimers", &useProductTimers);
    readInt("throwExceptionOnAssert", &throwExceptionOnAssert);
    readInt("flushAfterTrace", &flushAfterTrace);
    readInt("traceToStdErr", &traceToStdErr);
    readInt("gameServerPort", &gameServerPort);
    {
        // How long a connection to this machine's battle port may wait
        // without a login; at least a second.
        int seconds = (int)pendingLoginTimeout;
        // Read through an int because the helper takes an int pointer. A value of 0 or less leaves
        // the old timeout in place.
        readInt("pendingLoginTimeout", &seconds);
        if (seconds >= 1)
            pendingLoginTimeout = seconds;
    }
    readInt("highPriorityValue", &highPriorityValue);
    readInt("initWindowPos", &initWindowPos);
    readInt("stuffRefreshRate", &stuffRefreshRate);
    readInt("curServer", &curServer);
    readInt("simulconnect", &simulconnect);
    readInt("rootServerBroadcastPort", &rootServerBroadcastPort);
    readInt("edgeScrollSpeed", &edgeScrollSpeed);
    readInt("simpleBridgeReplace", &simpleBridgeReplace);
    readInt("alwaysUseBridgeCanon", &alwaysUseBridgeCanon);
    readInt("passedDiags", &passedDiags);
    {
        // The value may be longer than the address buffer: it is cut to fit.
        char address[512];
        memcpy(address, testBattleAddress, sizeof testBattleAddress);
        if (configString("testBattleAddress", address)) {
            // At most 39 characters are kept, leaving room for the NUL: a 60-character value is
            // cut to 39 with the NUL at index 39, a 12-character one is copied whole.
            size_t n = strnlen(address, sizeof testBattleAddress - 1);
            memcpy(testBattleAddress, address, n);
            testBattleAddress[n] = '\0';
        }
    }
    readInt("bridgeDrawRate", &bridgeDrawRate);
    readInt("buildOnEnemyBridge", &buildOnEnemyBridge);
    readInt("autoDemo", &autoDemo);
    readInt("edgeScroll", &edgeScroll);
    readInt("showFrozenParticles", &showFrozenParticles);
    readInt("useSystemColors", &useSystemColors);
    readInt("inputLineOff", &inputLineOff);
    readInt("validateGrid", &validateGrid);
    readInt("drawQOnBridges", &drawQOnBridges);
    readInt("quickVortex", &quickVortex);
    readInt("quickBuild", &quickBuild);
    readInt("readOnlyForts", &readOnlyForts);
    readInt("cursorSnapToGrid", &cursorSnapToGrid);
    readInt("cursorShowCannotPlace", &cursorShowCannotPlace);
    readInt("catchAllExceptions", &catchAllExceptions);
    readInt("sleepPerLoop", &sleepPerLoop);
    readInt("inventoryLimit", &inventoryLimit);
    readInt("cs", &cs);
    readInt("cloudiness", &cloudiness);
    readInt("cloudSpeed", &cloudSpeed);
    readInt("cloudFury", &cloudFury);
    readInt("cloudSpacer", &cloudSpacer);
    readInt("cloudAlgo", &cloudAlgo);
    readInt("httpServer", &httpServer);
    readInt("allowEarlyCapture", &allowEarlyCapture);
    readInt("printMoney", &printMoney);

    useBanners = configInt("useBanners");
    if (optionUseBannersHook)
        optionUseBannersHook(useBanners);

    // The default is put back before the read, so a rate from an earlier pass cannot linger if the
    // read leaves the variable alone.
    maxFPS = 75;
    readInt("maxFPS", &maxFPS);

    readInt("sendDebugToChat", &sendDebugToChat);
    // The language was switched at the start of the pass, so the hook runs with the new one in
    // place.
    if (languageChanged && optionWindowTitleHook)
        optionWindowTitleHook();
}
