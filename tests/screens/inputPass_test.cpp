// The input pass: the order in which an event is offered, edge scrolling,
// button recovery, the command chain and its parameters.
#include <cstring>
#include <sstream>

#include "ai/Ai.h"
#include "screens/menus.h"
#include "tests/support/runningMission.h"
#include "screens/commandTable.h"
#include "shell/statstr.h"
#include "shell/xlat.h"
#include "tests/screens/inputFixture.h"

namespace {

// Every command name in table order, '*' after the squid-aimed ones: the
// list as the game's pages know it (written out here, not taken from the
// table under test).
const char* const kNames =
    "QuitApp, ScreenModeChange, FortChanged, ImageSlotClicked, RequestGumpHeight, MoveIsland, DisableSound, "
    "CanonGumpSelected, InputLineEntered, FlushStuffGump, ViewFort, CreateDynamicChildMenu, Challenge, "
    "SetArtSizeAt8x8, SetArtSizeAt4x4, ContactMenuSelection, ButtonRightPress, ViewMeta, OpenCombatGump, "
    "DestroyPiece*, OpenAccountingGump, ForceHelp, CanonGumpRightSelected, ViewSpy, DrawWater, ChangeFontFace, "
    "TakeScreenShot, CarrierCursorClick, CarrierCanonGumpSelected, NotImplemented, AllyMenuSelection, MovePuzzle, "
    "BadgeSelect, AllyWith, SetMoveableHack, STGTextLeftClicked, STGTextRightClicked, ChatTo, CheatAllTechnology, "
    "ChangePal, StartTestBattleServer, JoinTestBattle, ButtonPress, DigUp, SGChangeRequest, ButtonRepeat, "
    "ScreenModeAbsChange, ContentsChanged, Upgrade*, UnusedForgeBuild*, OpenGate, StartSmoke, SGValChanged, "
    "ToggleMinimap, EGReturn, UpdateContents, WhammyBarMove, CursorOver, BuyEspionage, ModeChange, ShipSailing, "
    "CareAboutCursor, UpdateTemplate, KillFortDat, MetaChallenge, CheatAddIsland, WorldDestSelected, BuyAgent, "
    "ToggleTradeGump, AddSpy, TestSpy, TechHelp, BuyWhoBought, SpyMaster, ChangeSpyCredits, SpyPopUp*, SpyKill*, "
    "EmergeAndSpy*, OwnSpy*, HuntSpies*, TakeMission, TradeCompleted, Trade, BuySpoof, CargoTab, Help, MarkFriend, "
    "UnmarkFriend, URLAlias, URL, Build*, Salvage, NotifyPostDrop, QueryViewMask, BuildFortPiece, ChangeMoney, "
    "Deploy*, FactoryLevel*, FactoryTheme*, ChangeCR, ExtractFromContainer0*, ExtractFromContainer1*, "
    "ExtractFromContainer2*, ExtractFromContainer3*, SelectMyTab, ChalSailJoinBattle, ChalSailPos, Config, "
    "DumpSquid*, WipeOut*, SetButtonState, CreateFromGem*, UseMog*, MoveCarrier*, DetonateBomb*, CarrierPickUp*, "
    "CarrierDrop*, VerifyDeck, AiParamSet, NewFort, AccountSetup, ClearTree*, Ascend*, Message, ConfirmAlliance, "
    "ForgeExtract*, Research*, AdjustSlider, ElementClicked, LeaveCheater, ForceFriendPing, SpecialRequest, "
    "BottomTabAvail, ToggleBottomGump, DoNothing, ChangePriority, MissionBegin, MissionAbort, MissionRestart, "
    "MissionFork, MissionEnd, MissionAdvance, MissionReview, ShowSection, Abandon, RequestQuitApp, Tell, "
    "TestWildcard, Press, AddRandom, CreateNugIsle, PlaySound, ViewPlayer, CreateHelpList, Capture, Sacrifice, "
    "GetTechnology, ShowTechnology, CheatCapturePriest, CheatGetCoolFort, SetServer, DecendToChalLevel, "
    "SetLanguage, LanguageChanged, Descend*, ViewFriends, ForceServerDeath, LookAtSid, StateReconnect, "
    "DelStateFile, CreateInitialGeysers, ViewHome, MakeMine*, PieceDropped*, CarrierAboutToPickup*, "
    "CarrierAboutToDrop*, SpecialTutorialCommand, VormCrystalEaten, MissileHitTarget, Lightning, MakeAi, "
    "ViewPriest, ChangeHandle, KickoffPlayer, ExcludeTypeFromBattle, UnExcludeTypeFromBattle, MissionMessage, "
    "MenuJustClosed, EGModify, StartDemo, BrainCrankMoney, TestBattle, EditScript, GoMultiplayer, LeaveBattle, "
    "MetaRefresh, SetFortType, UpdateMultiplayerOptions, AskEditFort, ReadFort, SaveGoMain, SetOwner, "
    "GetFullDeck, TurnToObelisk*, Pause, ToggleReporting, ToggleDebug, MissionNextTellAt, MissionNextStage, "
    "UpgradeAltar, RequestTechnology, SetAllBridge, PriestDropOnAltar, PlayIntro, ViewSpot, Run, DeclareDraw, "
    "AddServer, ChangeSoundQuality, Pray*, SacrificeDone, CreateAt, DestroyAt, InflictDamage*, "
    "ChalForceJoinBattle, AcceptScreenModeChange, Stall, ChangeSoundVolume, ChangeMusicVolume, "
    "QueryDecendToChalLevel, QueryLeaveChalBattle, SwitchToSacrificeTheme, TellTip, SendBucks, MoveDialog, "
    "BlockChatFrom, AllowChatFrom, ShowPlayerList, ToggleHideBuildings, AdvanceRank, BattleDesc, SelectBridge, "
    "ServerForceBattleStart, CreateRandomGuns, DumpProcessList, Meltdown*, RequestVormpower, BreakAlliance, "
    "RequestAlliance, LaunchRootServer, ChalJoinBattleNoWarning";

// A squid class that writes down the commands it is given.
class CommandedSquid : public MainSquid {
public:
    int handleCommand(uint32_t event, intptr_t, intptr_t param2) override
    {
        inputLog().push_back("squid " + std::to_string(param2 & 0xFFFF));
        return 1;
    }
};

constexpr int TARGET = 140;

}  // namespace

TEST(CommandNames, EveryNameFindsItsCommandWord)
{
    std::stringstream list(kNames);
    std::string name;
    uint32_t number = 2;  // the first entry is the inactive one
    int count = 0;
    while (std::getline(list, name, ',')) {
        while (!name.empty() && name[0] == ' ')
            name.erase(0, 1);
        bool squid = name.back() == '*';
        if (squid)
            name.pop_back();
        uint32_t expected = (uint32_t)EVENT_COMMAND | number | (squid ? (uint32_t)EVENT_SQUID_COMMAND : 0u);
        EXPECT_EQ(findCommandId(name.c_str()), (int64_t)expected) << name;
        ++count;
        // The second inactive entry follows ForceFriendPing.
        number += name == "ForceFriendPing" ? 2 : 1;
    }
    EXPECT_EQ(count, 251);
    EXPECT_EQ(findCommandId("inactive"), -1);
}

TEST_F(InputTest, EachStageThatTakesAnEventEndsIt)
{
    // The guide takes F9; a gump takes 'g'; a squid-aimed command reaches
    // its squid and then the chain; a board click reaches the board.
    struct F9Mission : Mission {
        bool handleEvent(const InputEvent& e) override
        {
            if ((e.code & EVENT_CODE_MASK) == 0x780000) {
                inputLog().push_back("guide");
                return true;
            }
            return false;
        }
    };
    RunningMission mission("", new F9Mission);
    RecordingGump* keys = pushed("keys", 0, 0, 640, 480, GF_KEYS);
    keys->consume = 0;
    defineType(TARGET, 0, 1, 1);
    getType(TARGET)->typeFlags = 0;
    int target = piece(TARGET, 1, 30, 30);
    installClass<CommandedSquid>(target);

    pushInputEvent(0x780000, 0, 0);                                  // F9: the guide
    postCommand(Cmd::DumpSquid, 0, target);                          // the squid, then the chain
    pushInputEvent('1' | EVENT_SHIFT, 0, 0);                         // a hot key: bookmark 0
    postCommand(Cmd::QuitApp, SECRET_QUIT_PARAM, SECRET_QUIT_PARAM); // the chain: quit
    pushInputEvent('2' | EVENT_SHIFT, 0, 0);                         // left for the next frame

    EXPECT_EQ(processUserInput(), 1);
    EXPECT_EQ(inputLog(), (std::vector<std::string>{"guide", "squid " + std::to_string(target)}));
    // F9 never reached the chain (ShowPlayerList would have been posted).
    EXPECT_EQ(inputQueue.count(), 1);
    BoardCoord mark = viewBookmarks[0];
    EXPECT_TRUE(mark.x > 0 || mark.y > 0);

    // A consuming gump stops a key before the hot keys.
    keys->consume = 1;
    viewBookmarks[1] = BoardCoord{0, 0};
    EXPECT_EQ(processUserInput(), 0);
    EXPECT_EQ(viewBookmarks[1].x, 0);
    EXPECT_TRUE(inputQueue.isEmpty());
}

TEST_F(InputTest, QuitNeedsItsParameterAndRequestQuitPostsIt)
{
    postCommand(Cmd::QuitApp, 0, 1);
    EXPECT_EQ(processUserInput(), 0);
    EXPECT_NE(traced().find("QuitApp ignored"), std::string::npos);
    inFortMode = 1;
    postCommand(Cmd::RequestQuitApp, 0, 0);
    EXPECT_EQ(processUserInput(), 1);  // the posted QuitApp is handled in the same pass
    inFortMode = 0;
}

TEST_F(InputTest, EdgeScrollRampsUpToItsSpeed)
{
    fakeInput().x = 0;  // the left edge
    struct Step {
        double at;
        int expected;
    } steps[] = {{100.0, -2}, {100.5, -17}, {101.0, -20}, {130.0, -20}};
    for (const Step& s : steps) {
        frameRealTime = s.at;
        processUserInput();
        EXPECT_EQ(scrolledX(), s.expected) << s.at;
        EXPECT_EQ(scrolledY(), 0);
    }
    // Off the edge the clock stops; back at the edge it starts from 2.
    fakeInput().x = 320;
    theRenderer->targetScrollX = theRenderer->v.scrollPosPixX;
    processUserInput();
    EXPECT_EQ(scrolledX(), 0);
    fakeInput().x = 639;
    frameRealTime = 140.0;
    processUserInput();
    EXPECT_EQ(scrolledX(), 2);

    // Top-left corner with Shift: only the upward scroll.
    fakeInput().x = 0;
    fakeInput().y = 0;
    fakeInput().held.insert(0x100000);
    frameRealTime = 141.0;
    processUserInput();
    EXPECT_EQ(scrolledX(), 0);
    EXPECT_LT(scrolledY(), 0);
    // The menu bar open: no upward scroll at all.
    fakeInput().held.clear();
    openMenuBar();
    ASSERT_TRUE(menuBarOpen());
    theRenderer->targetScrollY = theRenderer->v.scrollPosPixY;
    fakeInput().x = 320;
    processUserInput();
    EXPECT_EQ(scrolledY(), 0);
    // A frame around the window: no edge scrolling.
    closeMenuBar();
    windowFrameX = 4;
    fakeInput().x = 0;
    theRenderer->targetScrollX = theRenderer->v.scrollPosPixX;
    processUserInput();
    EXPECT_EQ(scrolledX(), 0);
}

TEST_F(InputTest, ExclusivePopupHoldsEdgeScrollAndItRestartsSlow)
{
    RecordingGump* popup = pushed("popup", 200, 200, 50, 50, GF_EXCLUSIVE);
    fakeInput().x = 0;
    processUserInput();
    EXPECT_EQ(scrolledX(), 0);
    popup->kill();
    GumpTables::flushKillList();
    frameRealTime = 105.0;
    processUserInput();
    EXPECT_EQ(scrolledX(), -2);
}

TEST_F(InputTest, ButtonReleasedOutsideTheWindowIsReleasedOnReturn)
{
    fakeInput().held.insert(EVENT_LEFT_BUTTON);
    processUserInput();  // inside, button down
    fakeInput().outside = true;
    processUserInput();  // leaves with the button down
    fakeInput().held.clear();
    processUserInput();  // released outside
    EXPECT_TRUE(inputQueue.isEmpty());
    RecordingGump* catcher = pushed("catcher", 0, 0, 640, 480, GF_CLICKS);
    fakeInput().outside = false;
    fakeInput().x = 100;
    processUserInput();  // back inside: the release is queued and handed on
    EXPECT_EQ(lines(), (std::vector<std::string>{"catcher handle"}));
    (void)catcher;
    // A button still held on return stays open.
    lines().clear();
    fakeInput().held.insert(EVENT_RIGHT_BUTTON);
    processUserInput();
    fakeInput().outside = true;
    processUserInput();
    fakeInput().outside = false;
    processUserInput();
    EXPECT_TRUE(lines().empty());
}

TEST_F(InputTest, AltSwallowsEverythingButEnterUntilARelease)
{
    RecordingGump* keys = pushed("keys", 0, 0, 640, 480, GF_KEYS);
    fakeInput().held.insert(0x120000);
    pushInputEvent('a', 0, 0);
    pushInputEvent(0x410000 | EVENT_RELEASE, 0, 0);
    pushInputEvent('b', 0, 0);
    EXPECT_EQ(processUserInput(), 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(inputQueue.count(), 1);  // 'b' waits behind the release
    // German keyboard: AltGr (Ctrl + Alt) is no drag.
    fakeInput().held.insert(0x110000);
    int language = getCurrentLanguage();
    setLanguage(LANG_GERMAN);
    processUserInput();
    setLanguage(language);
    EXPECT_EQ(lines(), (std::vector<std::string>{"keys handle"}));
    (void)keys;
}

TEST_F(InputTest, TextParametersAreCheckedAndNumbersNeverRead)
{
    EXPECT_EQ(commandText(42), nullptr);
    EXPECT_EQ(commandText(0), nullptr);
    static const char literal[] = "Tips";
    EXPECT_EQ(commandText((intptr_t)literal), nullptr);  // not a command text
    intptr_t p = textParameter("Tips");
    EXPECT_STREQ(commandText(p), "Tips");
    // A page naming PlaySound with a number: nothing is read, nothing happens.
    postCommand(Cmd::PlaySound, 7, 7);
    postCommand(Cmd::Tell, 0x1000, 0x1000);
    EXPECT_EQ(processUserInput(), 0);
}

TEST_F(InputTest, CommandsOfOtherMachinesNeverReachTheChain)
{
    defineType(TARGET, 0, 1, 1);
    int target = piece(TARGET, 1, 30, 30);
    installClass<CommandedSquid>(target);
    inFortMode = 1;
    postCommandFromOtherMachine(Cmd::RequestQuitApp, 0, 0);
    postCommandFromOtherMachine(Cmd::DumpSquid, 0, target);
    postCommandFromOtherMachine(Cmd::QuitApp, SECRET_QUIT_PARAM, SECRET_QUIT_PARAM);
    EXPECT_EQ(processUserInput(), 0);
    inFortMode = 0;
    EXPECT_TRUE(inputLog().empty());
    EXPECT_TRUE(inputQueue.isEmpty());
}

TEST_F(InputTest, ChainCommandsAndTheirEdges)
{
    // SendBucks is refused below 1000 and sent at exactly 1000.
    AiParams aiParams;
    aiParams.startMoney = 0;
    int savedSub = players[2].subId;
    players[2].attachBrain(new Ai(2, aiParams));
    setMoney(1, 999.0f);
    postCommand(Cmd::SendBucks, 2, 2);
    processUserInput();
    EXPECT_EQ(getMoney(1), 999.0f);
    setMoney(1, 1000.0f);
    postCommand(Cmd::SendBucks, 2, 2);
    processUserInput();
    EXPECT_EQ(getMoney(1), 0.0f);
    EXPECT_EQ(getAiMoney(2), 1000);  // the computer player receives the gift directly
    destroyAi(2);
    players[2].flags &= ~PF_IS_AI;
    players[2].subId = savedSub;

    // TellTip: 1 at tip 0 stays 0; 3 advances without the page.
    tipNumber = 0;
    postCommand(Cmd::TellTip, 1, 1);
    processUserInput();
    EXPECT_EQ(tipNumber, 0);
    postCommand(Cmd::TellTip, 3, 3);
    processUserInput();
    EXPECT_EQ(tipNumber, 1);

    // MoveIsland: the meta-position mode.
    postCommand(Cmd::MoveIsland, 0, 0);
    processUserInput();
    EXPECT_EQ(getCursorMode(), CURSOR_META_POSITION);
    // Handled commands and unhandled ones.
    EXPECT_TRUE(chainHandles(Cmd::Config));
    EXPECT_FALSE(chainHandles(Cmd::DisableSound));
}
