// The command table: the names by which page texts, menus and buttons
// name commands, and their command words.
#pragma once
#include <cstdint>

#include "shell/InputQueue.h"

// X(name, squid-aimed); INACTIVE() marks the unnamed second entry.
#define QM_COMMAND_LIST \
    X(QuitApp, 0) \
    X(ScreenModeChange, 0) \
    X(FortChanged, 0) \
    X(ImageSlotClicked, 0) \
    X(RequestGumpHeight, 0) \
    X(MoveIsland, 0) \
    X(DisableSound, 0) \
    X(CanonGumpSelected, 0) \
    X(InputLineEntered, 0) \
    X(FlushStuffGump, 0) \
    X(ViewFort, 0) \
    X(CreateDynamicChildMenu, 0) \
    X(Challenge, 0) \
    X(SetArtSizeAt8x8, 0) \
    X(SetArtSizeAt4x4, 0) \
    X(ContactMenuSelection, 0) \
    X(ButtonRightPress, 0) \
    X(ViewMeta, 0) \
    X(OpenCombatGump, 0) \
    X(DestroyPiece, 1) \
    X(OpenAccountingGump, 0) \
    X(ForceHelp, 0) \
    X(CanonGumpRightSelected, 0) \
    X(ViewSpy, 0) \
    X(DrawWater, 0) \
    X(ChangeFontFace, 0) \
    X(TakeScreenShot, 0) \
    X(CarrierCursorClick, 0) \
    X(CarrierCanonGumpSelected, 0) \
    X(NotImplemented, 0) \
    X(AllyMenuSelection, 0) \
    X(MovePuzzle, 0) \
    X(BadgeSelect, 0) \
    X(AllyWith, 0) \
    X(SetMoveableHack, 0) \
    X(STGTextLeftClicked, 0) \
    X(STGTextRightClicked, 0) \
    X(ChatTo, 0) \
    X(CheatAllTechnology, 0) \
    X(ChangePal, 0) \
    X(StartTestBattleServer, 0) \
    X(JoinTestBattle, 0) \
    X(ButtonPress, 0) \
    X(DigUp, 0) \
    X(SGChangeRequest, 0) \
    X(ButtonRepeat, 0) \
    X(ScreenModeAbsChange, 0) \
    X(ContentsChanged, 0) \
    X(Upgrade, 1) \
    X(UnusedForgeBuild, 1) \
    X(OpenGate, 0) \
    X(StartSmoke, 0) \
    X(SGValChanged, 0) \
    X(ToggleMinimap, 0) \
    X(EGReturn, 0) \
    X(UpdateContents, 0) \
    X(WhammyBarMove, 0) \
    X(CursorOver, 0) \
    X(BuyEspionage, 0) \
    X(ModeChange, 0) \
    X(ShipSailing, 0) \
    X(CareAboutCursor, 0) \
    X(UpdateTemplate, 0) \
    X(KillFortDat, 0) \
    X(MetaChallenge, 0) \
    X(CheatAddIsland, 0) \
    X(WorldDestSelected, 0) \
    X(BuyAgent, 0) \
    X(ToggleTradeGump, 0) \
    X(AddSpy, 0) \
    X(TestSpy, 0) \
    X(TechHelp, 0) \
    X(BuyWhoBought, 0) \
    X(SpyMaster, 0) \
    X(ChangeSpyCredits, 0) \
    X(SpyPopUp, 1) \
    X(SpyKill, 1) \
    X(EmergeAndSpy, 1) \
    X(OwnSpy, 1) \
    X(HuntSpies, 1) \
    X(TakeMission, 0) \
    X(TradeCompleted, 0) \
    X(Trade, 0) \
    X(BuySpoof, 0) \
    X(CargoTab, 0) \
    X(Help, 0) \
    X(MarkFriend, 0) \
    X(UnmarkFriend, 0) \
    X(URLAlias, 0) \
    X(URL, 0) \
    X(Build, 1) \
    X(Salvage, 0) \
    X(NotifyPostDrop, 0) \
    X(QueryViewMask, 0) \
    X(BuildFortPiece, 0) \
    X(ChangeMoney, 0) \
    X(Deploy, 1) \
    X(FactoryLevel, 1) \
    X(FactoryTheme, 1) \
    X(ChangeCR, 0) \
    X(ExtractFromContainer0, 1) \
    X(ExtractFromContainer1, 1) \
    X(ExtractFromContainer2, 1) \
    X(ExtractFromContainer3, 1) \
    X(SelectMyTab, 0) \
    X(ChalSailJoinBattle, 0) \
    X(ChalSailPos, 0) \
    X(Config, 0) \
    X(DumpSquid, 1) \
    X(WipeOut, 1) \
    X(SetButtonState, 0) \
    X(CreateFromGem, 1) \
    X(UseMog, 1) \
    X(MoveCarrier, 1) \
    X(DetonateBomb, 1) \
    X(CarrierPickUp, 1) \
    X(CarrierDrop, 1) \
    X(VerifyDeck, 0) \
    X(AiParamSet, 0) \
    X(NewFort, 0) \
    X(AccountSetup, 0) \
    X(ClearTree, 1) \
    X(Ascend, 1) \
    X(Message, 0) \
    X(ConfirmAlliance, 0) \
    X(ForgeExtract, 1) \
    X(Research, 1) \
    X(AdjustSlider, 0) \
    X(ElementClicked, 0) \
    X(LeaveCheater, 0) \
    X(ForceFriendPing, 0) \
    INACTIVE() \
    X(SpecialRequest, 0) \
    X(BottomTabAvail, 0) \
    X(ToggleBottomGump, 0) \
    X(DoNothing, 0) \
    X(ChangePriority, 0) \
    X(MissionBegin, 0) \
    X(MissionAbort, 0) \
    X(MissionRestart, 0) \
    X(MissionFork, 0) \
    X(MissionEnd, 0) \
    X(MissionAdvance, 0) \
    X(MissionReview, 0) \
    X(ShowSection, 0) \
    X(Abandon, 0) \
    X(RequestQuitApp, 0) \
    X(Tell, 0) \
    X(TestWildcard, 0) \
    X(Press, 0) \
    X(AddRandom, 0) \
    X(CreateNugIsle, 0) \
    X(PlaySound, 0) \
    X(ViewPlayer, 0) \
    X(CreateHelpList, 0) \
    X(Capture, 0) \
    X(Sacrifice, 0) \
    X(GetTechnology, 0) \
    X(ShowTechnology, 0) \
    X(CheatCapturePriest, 0) \
    X(CheatGetCoolFort, 0) \
    X(SetServer, 0) \
    X(DecendToChalLevel, 0) \
    X(SetLanguage, 0) \
    X(LanguageChanged, 0) \
    X(Descend, 1) \
    X(ViewFriends, 0) \
    X(ForceServerDeath, 0) \
    X(LookAtSid, 0) \
    X(StateReconnect, 0) \
    X(DelStateFile, 0) \
    X(CreateInitialGeysers, 0) \
    X(ViewHome, 0) \
    X(MakeMine, 1) \
    X(PieceDropped, 1) \
    X(CarrierAboutToPickup, 1) \
    X(CarrierAboutToDrop, 1) \
    X(SpecialTutorialCommand, 0) \
    X(VormCrystalEaten, 0) \
    X(MissileHitTarget, 0) \
    X(Lightning, 0) \
    X(MakeAi, 0) \
    X(ViewPriest, 0) \
    X(ChangeHandle, 0) \
    X(KickoffPlayer, 0) \
    X(ExcludeTypeFromBattle, 0) \
    X(UnExcludeTypeFromBattle, 0) \
    X(MissionMessage, 0) \
    X(MenuJustClosed, 0) \
    X(EGModify, 0) \
    X(StartDemo, 0) \
    X(BrainCrankMoney, 0) \
    X(TestBattle, 0) \
    X(EditScript, 0) \
    X(GoMultiplayer, 0) \
    X(LeaveBattle, 0) \
    X(MetaRefresh, 0) \
    X(SetFortType, 0) \
    X(UpdateMultiplayerOptions, 0) \
    X(AskEditFort, 0) \
    X(ReadFort, 0) \
    X(SaveGoMain, 0) \
    X(SetOwner, 0) \
    X(GetFullDeck, 0) \
    X(TurnToObelisk, 1) \
    X(Pause, 0) \
    X(ToggleReporting, 0) \
    X(ToggleDebug, 0) \
    X(MissionNextTellAt, 0) \
    X(MissionNextStage, 0) \
    X(UpgradeAltar, 0) \
    X(RequestTechnology, 0) \
    X(SetAllBridge, 0) \
    X(PriestDropOnAltar, 0) \
    X(PlayIntro, 0) \
    X(ViewSpot, 0) \
    X(Run, 0) \
    X(DeclareDraw, 0) \
    X(AddServer, 0) \
    X(ChangeSoundQuality, 0) \
    X(Pray, 1) \
    X(SacrificeDone, 0) \
    X(CreateAt, 0) \
    X(DestroyAt, 0) \
    X(InflictDamage, 1) \
    X(ChalForceJoinBattle, 0) \
    X(AcceptScreenModeChange, 0) \
    X(Stall, 0) \
    X(ChangeSoundVolume, 0) \
    X(ChangeMusicVolume, 0) \
    X(QueryDecendToChalLevel, 0) \
    X(QueryLeaveChalBattle, 0) \
    X(SwitchToSacrificeTheme, 0) \
    X(TellTip, 0) \
    X(SendBucks, 0) \
    X(MoveDialog, 0) \
    X(BlockChatFrom, 0) \
    X(AllowChatFrom, 0) \
    X(ShowPlayerList, 0) \
    X(ToggleHideBuildings, 0) \
    X(AdvanceRank, 0) \
    X(BattleDesc, 0) \
    X(SelectBridge, 0) \
    X(ServerForceBattleStart, 0) \
    X(CreateRandomGuns, 0) \
    X(DumpProcessList, 0) \
    X(Meltdown, 1) \
    X(RequestVormpower, 0) \
    X(BreakAlliance, 0) \
    X(RequestAlliance, 0) \
    X(LaunchRootServer, 0) \
    X(ChalJoinBattleNoWarning, 0)

// The number of each command: its place in the table counted from 1, the
// first entry being the inactive one.
enum CommandNumber : uint32_t {
    // Numbering starts at 1 for the unnamed first entry, so QuitApp is 2, ScreenModeChange 3 and
    // DestroyPiece 21. The number is one more than the index in commandTable: QuitApp sits at
    // index 1. Inserting or removing a line in the middle of the list shifts the number of each
    // command after it, and with it the command words.
    CMDN_inactive0 = 1,
// The enumerators have no explicit values, so each takes the number after the one before it. The
// order of the list is therefore part of its meaning. A name listed twice would declare the same
// enumerator twice and stop the build.
#define X(name, squid) CMDN_##name,
// The unnamed entry in the middle still uses up a number. Without it SpecialRequest and all later
// commands would move down by one and no longer match their places in the table.
#define INACTIVE() CMDN_inactive1,
    // The list is expanded here for numbers, below for command words and in the source file for
    // table rows. One edit of the list therefore keeps all three in step.
    QM_COMMAND_LIST
#undef X
#undef INACTIVE
    CMDN_END
};

using CommandId = uint32_t;

// The command word of each command: EVENT_COMMAND + its number, with
// EVENT_SQUID_COMMAND for the squid-aimed ones.
namespace Cmd {
// The flag and the number are joined with OR, which works as long as the number stays clear of the
// flag bits; the highest one, 253, fits in eight bits. DestroyPiece is marked 1, so its word is
// EVENT_COMMAND | 21 | EVENT_SQUID_COMMAND, while QuitApp, marked 0, is just EVENT_COMMAND | 2.
// The casts keep the arithmetic in unsigned 32 bits whatever types the event constants have.
#define X(name, squid) \
    constexpr CommandId name = (uint32_t)EVENT_COMMAND | (uint32_t)CMDN_##name | ((squid) ? (uint32_t)EVENT_SQUID_COMMAND : 0u);
// Expands to nothing here: the unnamed entry has a number but no command word, so code cannot
// refer to it through Cmd.
#define INACTIVE()
QM_COMMAND_LIST
#undef X
#undef INACTIVE
}  // namespace Cmd

// One row of the name table. It stores pointers and owns nothing: the names are string literals
// and the ids are constants with static storage, so a row stays valid for the whole run.
struct CommandEntry {
    // Spelled exactly as in the list, since the table makes it from the macro argument. Null marks
    // the end row, which is what stops a search.
    const char* name;
    // A pointer instead of a plain number, so that an inactive row can be told apart without
    // reserving a command word for it.
    const CommandId* id;  // null for the inactive entries
};

// Counts the inactive rows but not the closing null row, which is why the array has one element
// more. It must be changed by hand when the list grows or shrinks; a static assertion beside the
// table compares it with CMDN_END, which is 254 for 253 entries, and stops the build on a
// mismatch.
constexpr int COMMAND_TABLE_SIZE = 253;
// Walk it until the name is null, and test the id for null before reading through it, because two
// of the rows have a name but no id.
extern const CommandEntry commandTable[COMMAND_TABLE_SIZE + 1];  // ended by a null name

// The command word of a name (exact, case-sensitive), or -1.
int64_t findCommandId(const char* name);

// Inline commands of pages and links (runCommandString) and the parameters
// they carry belong to the dialog module.
#include "screens/DialogGump.h"
