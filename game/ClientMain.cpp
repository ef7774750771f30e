#include "game/ClientMain.h"

#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <strings.h>

#include "ai/guide.h"
#include "ai/normalMission.h"
#include "core/Player.h"
#include "core/money.h"
#include "core/BoardCoord.h"
#include "core/Kernel.h"
#include "core/deck.h"
#include "core/fortSpec.h"
#include "core/Squid.h"
#include "core/SquidHash.h"
#include "core/spot.h"
#include "core/VeltType.h"
#include "core/regular.h"
#include "display/ColorSort.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "display/VFXDraw.h"
#include "display/Font.h"
#include "display/Particle.h"
#include "display/Renderer.h"
#include "display/colorTables.h"
#include "display/pointers.h"
#include "display/sound.h"
#include "game/zacketHandlers.h"
#include "gumps/Gump.h"
#include "gumps/LookMessage.h"
#include "gumps/Markup.h"
#include "gumps/MenuGump.h"
#include "gumps/MovieGump.h"
#include "gumps/Splash.h"
#include "net/Chat.h"
#include "net/httpServer.h"
#include "net/ClientBoard.h"
#include "net/localFiles.h"
#include "net/loginStatus.h"
#include "net/rootServers.h"
#include "net/connect.h"
#include "net/serverboard.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "platform/pfont.h"
#include "platform/pmessages.h"
#include "platform/psystem.h"
#include "platform/pvideo.h"
#include "platform/ptime.h"
#include "screens/UserInput.h"
#include "screens/menus.h"
#include "screens/commandTable.h"
#include "screens/titleScreen.h"
#include "shell/BaseFile.h"
#include "game/ClientDebug.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/frameLimiter.h"
#include "shell/InputQueue.h"
#include "shell/random.h"
#include "game/WndProc.h"
#include "shell/exceptions.h"
#include "shell/gameServices.h"
#include "shell/options.h"
#include "world/recorder.h"
#include "shell/xlat.h"
#include "shell/statstr.h"
#include "shell/trace.h"
#include "shell/winUtil.h"
#include "world/carrier.h"
#include "world/bomb.h"
#include "world/fence.h"
#include "world/gem.h"
#include "world/nugget.h"
#include "world/Damageable.h"
#include "world/dais.h"
#include "world/GunProcess.h"
#include "world/Mana.h"
#include "world/graph.h"
#include "world/worldServices.h"
#include "world/vortex.h"
#include "world/worldTick.h"

int allocationTrace = 0;
int systemLanguageId = 0;

static double lastTransceiverTick = 0;
static HttpServer* httpServerHandle = nullptr;
static int probedLanguage = -1;
static char windowTitleText[512];

static const char* const MUTEX_NAME = "BorvaneQuellmarMutex";

static void outOfMemoryHandler()
{
    plat::messageBox(nullptr, "Out of memory!", "Unrecoverable Error!", plat::MB_ICONERROR);
    leaveOnlineSession();
    if (httpServerHandle)
        stopHttpServer(httpServerHandle);
    closeMusic();
    exit(0);
}

static int screenIsFullScreen() { return (screenModeFlags & SM_DIRECT_DRAW) ? 1 : 0; }


// ---------------------------------------------------------------------------
// The loading picture

static plat::FontFace* loadingFont = nullptr;
static SDL_Surface* loadingBitmap = nullptr;

static void loadLoadingResources()
{
    // A 20-point "Arial" at the usual 96 pixels per inch.
    if (!loadingFont)
        loadingFont = plat::FontFace::open("Arial", -(20 * 96 + 36) / 72);
    if (!loadingBitmap) {
        loadingBitmap = SDL_LoadBMP(homeDataPath("res/147.bmp").c_str());
        if (loadingBitmap && (!loadingBitmap->format->palette || loadingBitmap->format->BitsPerPixel != 8)) {
            SDL_FreeSurface(loadingBitmap);
            loadingBitmap = nullptr;
        }
    }
}

static int nearestIndex(const plat::Rgb* palette, int r, int g, int b)
{
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        int dr = palette[i].r - r, dg = palette[i].g - g, db = palette[i].b - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Draws the picture into a 640 by 480 frame and fills in the colours it uses.
static void composeLoadingPicture(uint8_t* frame, plat::Rgb* palette)
{
    loadLoadingResources();
    for (int i = 0; i < 256; ++i)
        palette[i] = {0, 0, 0};
    palette[255] = {255, 255, 255};
    // Once the game palette is in force the picture is drawn in its colours,
    // so the display keeps the palette the game set.
    uint8_t bitmapMap[256];
    for (int i = 0; i < 256; ++i)
        bitmapMap[i] = (uint8_t)i;
    if (paletteLoaded) {
        for (int i = 0; i < 256; ++i)
            palette[i] = {currentPalette[i].rgbRed, currentPalette[i].rgbGreen, currentPalette[i].rgbBlue};
        if (loadingBitmap)
            for (int i = 0; i < loadingBitmap->format->palette->ncolors && i < 256; ++i) {
                SDL_Color c = loadingBitmap->format->palette->colors[i];
                bitmapMap[i] = (uint8_t)nearestIndex(palette, c.r, c.g, c.b);
            }
    } else if (loadingBitmap) {
        for (int i = 0; i < loadingBitmap->format->palette->ncolors && i < 256; ++i) {
            SDL_Color c = loadingBitmap->format->palette->colors[i];
            palette[i] = {c.r, c.g, c.b};
        }
    }
    uint8_t black = (uint8_t)nearestIndex(palette, 0, 0, 0);
    uint8_t white = (uint8_t)nearestIndex(palette, 255, 255, 255);
    memset(frame, black, 640 * 480);
    if (loadingBitmap) {
        int w = loadingBitmap->w, h = loadingBitmap->h;
        int x0 = (640 - w) / 2, y0 = (480 - h) / 2;
        SDL_LockSurface(loadingBitmap);
        for (int y = 0; y < h; ++y) {
            if (y0 + y < 0 || y0 + y >= 480)
                continue;
            const uint8_t* src = (const uint8_t*)loadingBitmap->pixels + (size_t)y * loadingBitmap->pitch;
            for (int x = 0; x < w; ++x)
                if (x0 + x >= 0 && x0 + x < 640)
                    frame[(y0 + y) * 640 + x0 + x] = bitmapMap[src[x]];
        }
        SDL_UnlockSurface(loadingBitmap);
    }
    if (loadingFont) {
        const char* loading = "Loading";
        const char* wait = "Please Wait";
        int lw, lh, ww, wh;
        loadingFont->extent(loading, &lw, &lh);
        loadingFont->extent(wait, &ww, &wh);
        int x = std::min(640 - lw, 640 - ww) - 10;
        int y = 460 - wh;
        loadingFont->draw(wait, x, y, white, frame, 640, 640, 480);
        loadingFont->draw(loading, x, y - lh, white, frame, 640, 640, 480);
    }
}

void paintLoadingPicture()
{
    if (!mainWindow)
        return;
    static uint8_t frame[640 * 480];
    plat::Rgb palette[256];
    composeLoadingPicture(frame, palette);
    plat::presentIndexed(mainWindow, frame, 640, 640, 480, palette);
}

// The picture on a new full-screen primary surface, in the game's colours.
static void drawLoadingPictureOn(Surface* surface)
{
    if (!surface)
        return;
    static uint8_t frame[640 * 480];
    plat::Rgb palette[256];
    composeLoadingPicture(frame, palette);
    surface->bltFromBuffer(0, 0, frame, 640, 0, 0, 640, 480);
}

// ---------------------------------------------------------------------------
// The frame limiter

double minFrameTime() { return maxFPS > 0 ? 1.0 / maxFPS : 0.0; }

void presentFrame()
{
    if (!(appActive == 0 && screenIsFullScreen())) {
        // Sleeps through most of the wait and spins on the clock only for
        // its last millisecond; the presents keep a schedule of one frame
        // time each on the microsecond clock.
        if (!FullTime::isPaused())
            lastPresentTime = waitForFrame(minFrameTime(), lastPresentTime, monotonicFrameClock());
        else
            lastPresentTime = plat::monotonicSeconds();
        if (theRenderer) {
            theRenderer->render();
            if (frameCapturing)
                captureFrame();
            drawDebugOverlays();
            theRenderer->present();
        }
    } else {
        clearCloudRects();
    }
    if (theRenderer)
        theRenderer->publishView();
}

// ---------------------------------------------------------------------------
// Screen modes

// Full screen when the options ask for it and the last full-screen start
// was confirmed; the window otherwise, or when full screen fails.
static void startScreenMode()
{
    uint32_t wanted = (uint32_t)configInt("workingFullScreenFlags");
    if (configInt("startInFullScreen") == 0 || windowedStart || fullScreenMarkerExists())
        wanted = 0;
    if (wanted) {
        createFullScreenMarker();
        try {
            if (!setScreenMode(wanted))
                wanted = 0;
        } catch (const EX_DDRAW_FAIL&) {
            wanted = 0;
        }
    }
    if (!wanted && !setScreenMode((uint32_t)configInt("windowScreenFlags"))) {
        trace(TRACE_GENERAL, "init screen mode completely failed\n");
        QM_ASSERT(false);
    }
}

static void leaveFullScreenForReport()
{
    if (screenModeSet && (screenModeFlags & SM_DIRECT_DRAW))
        setScreenMode(10);
}

static void installWindowServices()
{
    windowProcServices.inFullScreen = screenIsFullScreen;
    windowProcServices.restoreAllSurfaces = restoreAllSurfaces;
    windowProcServices.clearScreen = [](int colour) { clearScreen((uint32_t)colour); };
    windowProcServices.leaveOnlineSession = leaveOnlineSession;
    windowProcServices.tell = [](const char* page) { tell(page); };
    // Pages of the board and the dialogs of the drawing layer.
    squidServices.tell = [](const char* page) { tell(page); };
    showDialogHook = showDialog;
    assertLeaveFullScreenHook = leaveFullScreenForReport;
    drawLoadingPictureHook = drawLoadingPictureOn;
    // A new screen mode picks the pointer mode and redraws the whole board.
    screenModeChangedHook = [](uint32_t mode) {
        pointerScreenModeChanged(mode);
        requestFullRedraw();
    };
}

// ---------------------------------------------------------------------------
// Start-up

// The developer start-up option "tryToEnterMetaWorld" waits for the fort.
static int goOnlineAtStart = 0;

static void parseStartupOptions(const char* commandLine)
{
    // The configuration files, the options write-back, the trace file, the
    // option reader and the window title.
    loadConfiguration(interpretOptions, commandLine, 10, 62);
    if (firstInstance)
        saveOptions(nullptr);
    char traceFile[512] = "";
    if (configString("tracefile", traceFile) && traceFile[0]) {
        // A trace file that cannot be written leaves the trace where it was.
        if (FILE* f = fopen(traceFile, "wt"))
            traceStream = f;
        else
            trace(TRACE_ERROR, "ERROR in parseStartupOptions: the trace file \"%s\" cannot be written\n", traceFile);
    }
    interpretOptions();
    char progname[512] = "";
    configString("progname", progname);
    snprintf(windowTitleText, sizeof windowTitleText, "%s", progname);
    if (configIntEquals("tryToJoinTestBattle", 1))
        postCommand(Cmd::JoinTestBattle, 0, 0);
    // Developers (and the tests of the online code) go online as soon as
    // the fort is shown (mainLoopPass).
    goOnlineAtStart = configIntEquals("tryToEnterMetaWorld", 1);
}

static void probeLanguageMarkers()
{
    const struct {
        const char* name;
        int id;
    } markers[] = {{"lang.english", 0}, {"lang.german", 2}, {"lang.portuguese", 5}};
    for (const auto& m : markers)
        if (FILE* f = fopen(homeDataPath(m.name).c_str(), "r")) {
            fclose(f);
            probedLanguage = m.id;
            return;
        }
}

static int languageOfLocale()
{
    std::string code = plat::userLanguageCode();
    if (code == "de") return 2;
    if (code == "es") return 3;
    if (code == "fr") return 1;
    if (code == "ja") return 4;
    if (code == "pt") return 5;
    return 0;
}

bool takeCommandLine(std::string& commandLine, std::string* searched)
{
    if (strcasecmp(commandLine.c_str(), "window") == 0) {
        windowedStart = 1;
        commandLine.clear();
    }
    if (!commandLine.empty())
        snprintf(homeDirectory, sizeof homeDirectory, "%s", commandLine.c_str());
    else
        snprintf(homeDirectory, sizeof homeDirectory, "%s", plat::executableDirectory().c_str());
    return findSetupDirectory(homeDirectory, searched);
}

void registerGameZackets()
{
    allocZacketTables();
    registerZacketTypes();
    registerConnectHandlers();
    registerClientBoardHandlers();
    registerLoginStatusHandlers();
    registerServerBoardHandlers();
}

void installPieceClasses()
{
    installDamageable();
    installGuns();
    installGeysers();
    installFences();
    installBombs();
    installCarriers();
    installPriestsAndAltars();
    installVortices();
}

int startUp(const std::string& commandLineIn)
{
    // 1. Out of memory ends the program cleanly.
    std::set_new_handler(outOfMemoryHandler);
    // Termination signals close the game as its close button does.
    plat::installCloseSignals();

    // 2. One copy at a time.
    firstInstance = plat::acquireInstanceLock(MUTEX_NAME) ? 1 : 0;

    // 3. The ring of temporary strings.
    setUpStaticString(10240);

    // 4-5. The command line: "window" starts windowed; anything else names
    // the home directory.
    std::string commandLine = commandLineIn;
    // Without a data set nothing can start: say where it was looked for.
    std::string searched;
    if (!takeCommandLine(commandLine, &searched)) {
        fprintf(stderr, "quellmar: no data set: setup.cfg was not found in %s\n", searched.c_str());
        return NO_DATA_SET_EXIT;
    }

    // 6. Language marker files.
    probeLanguageMarkers();

    // 7. The desktop services.
    initCom();

    // 8. The user's language.
    systemLanguageId = languageOfLocale();

    // A second copy is refused before it touches any file of the first.
    if (!firstInstance) {
        plat::messageBox(nullptr, translate("You may not run more than one copy of Quellmar simultaneously."),
                         translate("Sorry..."), plat::MB_ICONWARNING);
        return -1;
    }

    installWindowServices();
    installGameServices();
    installLocalFileServices();

    // 10. The window.
    trace(TRACE_GENERAL, "init window\n");
    mainWindow = plat::createWindow("", 640, 480, clientWindowProc);
    if (!mainWindow)
        return 0;

    // 11. The random seed.
    seedRandomFromClock();

    // 12-13. The window takes its place with its icon; the loading picture shows.
    plat::setWindowIcon(mainWindow, homeDataPath("res/102.bmp").c_str());
    plat::showWindow(mainWindow);
    appActive = 1;

    // 14. The diagnostics result of the set-up program.
    uint8_t diag[4] = {0, 0, 0, 0};
    if (readRegistryBinary("HKEY_LOCAL_MACHINE\\SOFTWARE\\Borvane Works\\Quellmar#DiagResults", diag, 4) == 4)
        passedDiags = diag[0] | diag[1] << 8 | diag[2] << 16 | diag[3] << 24;

    // 15. The configuration.
    trace(TRACE_GENERAL, "init parse options\n");
    pumpMessages();
    startupParse = 1;
    parseStartupOptions(commandLine.c_str());
    startupParse = 0;
    pumpMessages();

    // 16. Translations.
    loadTranslationFiles();

    // 17. Low page file.
    if (plat::freeVirtualMemory() < 24ull * 1048576ull)
        plat::messageBox(mainWindow,
                         translate("Warning, you are low on virtual memory.  You may have problems running Quellmar.\n"
                                   "Free disk space on your hard drive to increase virtual memory."),
                         "Low Memory", plat::MB_ICONWARNING);

    // 18. The language.
    if (probedLanguage < 0)
        probedLanguage = getCurrentLanguage();
    else
        configSetString("currentLanguage", languageName(probedLanguage));

    // 20. The title.
    pumpMessages();
    setWindowTitle(translate("Parvolance and Borvane Works Present: Quellmar"));

    // 21. Screen and palette.
    trace(TRACE_GENERAL, "init screen\n");
    initScreen();
    trace(TRACE_GENERAL, "init palette\n");
    loadPalette(configText("GamePalSpec", configText("fortPal")), 1);
    // A new palette repaints the window in its colours.
    paintLoadingPicture();

    // 22. The message shared between copies.
    registeredMessage = plat::registerWindowMessage("QUELLMAROOGABOOGA");

    // 23. Installation test.
    char installed[512] = "";
    if (configString("GameInstalledTest", installed) && installed[0] && !fileExists(installed)) {
        plat::messageBox(mainWindow, translate("The game is not properly installed.\nPlease re-run setup.\n"),
                         translate("Fatal Error"), plat::MB_ICONERROR);
        return 0;
    }

    // 24.
    initManaLetters();
    initFortNames();

    trace(TRACE_GENERAL, "init full time\n");
    FullTime::calibrate();

    trace(TRACE_GENERAL, "init zackets\n");
    registerGameZackets();

    trace(TRACE_GENERAL, "init check protocols\n");
    int hasIP = probeIp();
    int hasIPX = probeIpx();
    configSetInt("hasIP", hasIP);
    configSetInt("hasIPX", hasIPX);

    trace(TRACE_GENERAL, "init players\n");
    createPlayers();
    installDeckServices();
    initColorSort();

    trace(TRACE_GENERAL, "init dib section\n");
    initDibSurface();
    pumpMessages();
    trace(TRACE_GENERAL, "init fonts\n");
    initFonts();

    trace(TRACE_GENERAL, "init screen mode; if this fails, set the \"screenModeFlags\" in options.cfg to 0\n");
    startScreenMode();
    if (!screenIsFullScreen())
        paintLoadingPicture();

    trace(TRACE_GENERAL, "init sound\n");
    initSound(soundQuality);
    preloadSound("thunderCrack.wav");
    startMusicThread();

    trace(TRACE_GENERAL, "init kernel\n");
    Kernel::reset();
    boardSize = 256;

    trace(TRACE_GENERAL, "init renderer\n");
    createRenderer();
    initParticleSystems();
    installPieceClasses();
    installNormalMission();
    initColorTables();
    pumpMessages();

    trace(TRACE_GENERAL, "init types\n");
    loadTypes();
    pumpMessages();

    trace(TRACE_GENERAL, "init transceiver\n");
    initTransceivers();

    trace(TRACE_GENERAL, "init squid list\n");
    initSquidList(NUM_SQUIDS);
    trace(TRACE_GENERAL, "init squid xy hash\n");
    squidHash.init();
    trace(TRACE_GENERAL, "init spot array\n");
    initSpotArray();
    trace(TRACE_GENERAL, "init sid grid\n");

    trace(TRACE_GENERAL, "init gumps\n");
    initGumpTables();
    initMarkupPatterns();
    initMenus();
    trace(TRACE_GENERAL, "init movie system\n");
    initMovieSystem();
    installSplash();
    pumpMessages();

    trace(TRACE_GENERAL, "init Uber Gump\n");
    initUberGump();
    pumpMessages();
    trace(TRACE_GENERAL, "init Guide\n");
    initGuide();
    guideFrameEnd();
    trace(TRACE_GENERAL, "init graphs\n");
    installWorldServices();
    initGraphs();

    trace(TRACE_GENERAL, "init issueCommand\n");
    registerInputDotCommands();
    inputStartupHook();

    trace(TRACE_GENERAL, "detect intro\n");
    detectIntro();

    trace(TRACE_GENERAL, "loadContactList\n");
    loadContactList();
    startMusic();

    trace(TRACE_GENERAL, "init map mode\n");
    startChatSystem();
    resetBridgeSweep();
    resetBadgeCounts();
    pumpMessages();
    startRootServerList();
    loadRootServerList();
    requestGameStartup();
    showGreeting();
    initMousePointers();

    // 43. The optional file server.
    if (httpServer) {
        char root[512] = "", mime[512] = "", address[512] = "";
        int port = 80;
        char text[512] = "";
        if (configString("httpPort", text))
            port = atoi(text);
        configString("httpRootPath", root);
        configString("httpMimeFilePath", mime);
        // Loopback unless an address is configured.
        configString("httpAddress", address);
        loadMimeTable(mime);
        httpServerHandle = startHttpServer(port, root, address);
        if (!httpServerHandle)
            trace(TRACE_GENERAL, "failed to start HTTP server\n");
    }

    // 44-45.
    purgeArchivedForts();
    createBuildRecorder();
    mainLoopRunning = 1;
    lastTransceiverTick = 0;
    combatGumpInit();
    for (BoardCoord& c : viewBookmarks)
        c = invalidCoord;
    for (BoardCoord& c : savedViews)
        c = invalidCoord;
    return 1;
}

// ---------------------------------------------------------------------------
// The main loop

// While a movie plays the game clock stands still and the frame limiter
// rests: the loop sleeps until the movie's next frame is due, at most 20 ms
// at a time so that input is still answered.
static void waitForMovieFrame()
{
    double wait = movieSlot ? movieSlot->secondsToNextFrame() : 0.0;
    if (wait > 0.02)
        wait = 0.02;
    if (wait > 0)
        plat::sleepUs((uint32_t)(wait * 1e6));
}

int mainLoopPass(int* exitCode)
{
    // 1. Thread priority.
    int wanted = (!inMetamapMode && appActive) ? highPriorityValue : 0;
    if (getThreadPriorityLevel() != wanted)
        setThreadPriorityLevel(wanted);

    // 2-5.
    FullTime::frameStep();
    pumpState();
    if (goOnlineAtStart && curState.state == S_FORT_RUNNING && !isStateRequested()) {
        goOnlineAtStart = 0;
        postCommand(Cmd::GoMultiplayer, 0, 1);
    }
    countPlayingSounds();
    flushTransceivers();
    updateNetClock();

    // 6. The network is polled every 0.2 s of real time.
    if (FullTime::elapsed(frameRealTime, lastTransceiverTick) > 0.2) {
        tickTransceivers();
        lastTransceiverTick = frameRealTime;
    }

    // 7. Window messages.
    plat::Msg msg;
    while (plat::peekMessage(msg)) {
        if (msg.message == plat::WM_QUIT) {
            *exitCode = (int)(intptr_t)msg.wParam;
            return 0;
        }
        plat::dispatchMessage(msg);
    }

    // Trace lines of other threads reach the chat window from here.
    pumpTraceChat();
    pollHttpServer(httpServerHandle);

    // 8-9.
    runGuide();
    if (processUserInput()) {
        setScreenMode(10);
        plat::sendMessage(mainWindow, plat::WM_CLOSE, 0, 0);
        return 1;
    }

    // 10.
    if (moviesPlaying > 0) {
        GumpTables::runIdleGumps();
    } else {
        saveOptionsIfChanged();
        updateConnectionTimers();
        loginStatusWindow(0);
        playAmbientSounds();
        wobbleVortices();
        monitorLogStep();
        updateBridges();
        updateMusic();
        updateCursor();
        updateMinimap();
        GumpTables::flushKillList();
        GumpTables::runIdleGumps();
        runAiPlayers();
        Kernel::runAll();
        updateGeysers();
        battleTimers();
        stateFileTimer();
        checkDais();
    }

    // 11.
    presentFrame();
    if (moviesPlaying > 0)
        waitForMovieFrame();
    if (allocationTrace)
        trace(TRACE_GENERAL, "allocated = %d\n", 0);

    // 12-17.
    if (inputLineOff) {
        toggleChatInput();
        inputLineOff = 0;
    }
    if (sleepPerLoop > 0)
        sleepMs((uint32_t)sleepPerLoop);
    if (printMoney)
        moneyLogStep();
    graphsEnabled = 1;
    floodGraphId = NO_GRAPH;
    applyPendingSacrifice();
    return 1;
}

void shutDown()
{
    // The options changed in the last frame are written too.
    saveOptionsIfChanged();
    stopHttpServer(httpServerHandle);
    httpServerHandle = nullptr;
    stopStartedServers();
    if (traceStream)
        fflush(traceStream);
    plat::freeWindow(mainWindow);
    mainWindow = nullptr;
}

std::string joinCommandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

int clientMain(int argc, char** argv)
{
    // The trace goes to standard output line by line, also into a pipe or a
    // file, so that a redirected trace is whole up to its last line.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        int started = startUp(joinCommandLine(argc, argv));
        if (started <= 0)
            return started;
        int exitCode = 0;
        while (mainLoopPass(&exitCode)) {
        }
        shutDown();
        return exitCode;
    } catch (const EX_UNABLE_TO_OPEN_FILE& e) {
        if (screenModeSet)
            setScreenMode(10);
        resetSystemCursor();
        char text[600];
        snprintf(text, sizeof text, translate("Quellmar could not open file \"%s\"."), e.fileName.c_str());
        plat::messageBox(nullptr, text, translate("Unrecoverable Exception!"), plat::MB_ICONERROR);
        return 0;
    } catch (...) {
        if (screenModeSet)
            setScreenMode(10);
        resetSystemCursor();
        throw;
    }
}
