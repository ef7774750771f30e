// The campaign played across missions and starts: from a new player's
// start the first mission is won, the Campaign page then shows the next one
// open; that one is lost when its deadline passes; both results stand in
// the player files of their forts, and a new start in the same home shows
// the same page. Played on the real game under Xvfb with xdotool, checked
// through its trace, the files it writes and simple measures of
// screenshots. Set QM_SCENARIO_SHOTS to a directory to keep them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/screens/campaignScenario.h"
#include "tests/support/gameCopy.h"
#include "tests/support/screenScenario.h"

namespace {

using namespace std::chrono_literals;
using campaign::dialogBox;

// The finished missions of a player file, read from its bytes as the file
// kind lays them out: a 2-byte header, then per section a 16-bit mark
// (length + 2) and the bytes; the third section is "Mission", whose running
// mission (a 16-bit length and name, then phase and flags after a name)
// comes before a count byte and the (16-bit length, name, result) entries.
std::map<std::string, int> finishedMissionsOf(const std::string& bytes, std::string* why)
{
    std::map<std::string, int> out;
    auto u16 = [&](size_t at) { return (size_t)((uint8_t)bytes[at] | ((uint8_t)bytes[at + 1] << 8)); };
    size_t at = 2;
    for (int section = 0; section < 2; ++section) {
        if (at + 2 > bytes.size())
            return *why = "cut before the Mission section", out;
        at += u16(at);
    }
    if (at + 2 > bytes.size() || u16(at) < 2 || at + u16(at) > bytes.size())
        return *why = "no Mission section", out;
    size_t end = at + u16(at);
    at += 2;
    if (at == end)
        return *why = "an empty Mission section", out;
    size_t name = u16(at);
    at += 2 + name + (name ? 8 : 0);
    if (at >= end)
        return *why = "no finished missions after the running one", out;
    int count = (uint8_t)bytes[at++];
    for (int i = 0; i < count && at + 2 <= end; ++i) {
        size_t n = u16(at);
        if (at + 2 + n + 1 > end)
            break;
        out[bytes.substr(at + 2, n)] = (uint8_t)bytes[at + 2 + n];
        at += 2 + n + 1;
    }
    if (at != end)
        *why = "bytes left after the list";
    return out;
}

class LongCampaignRecord : public campaign::CampaignScenario {
protected:
    std::string shotPrefix() const override { return "CampaignRecord"; }

    // The white text of a menu entry: an open entry is written in white on
    // the wood, a closed one greyed (dark).
    static int whiteText(const Shot& s, ShotRect r)
    {
        return s.count(r, [](int red, int green, int blue) { return red > 230 && green > 230 && blue > 230; });
    }
    static bool open(int white) { return white > 150; }
    static bool closed(int white) { return white < 30; }
    // A won mission's entry carries the green tick at its left end.
    static bool ticked(const Shot& s, const ShotRect& menu, int n)
    {
        ShotRect row = entryRow(menu, n);
        int left = row.x;  // where the menu's wood begins
        while (left < row.x + row.w && s.count({left, row.y, 1, row.h}, scenario::isWood) < row.h / 2)
            ++left;
        return s.count({left, row.y, 30, row.h}, scenario::isGrass) > 5;
    }
    struct Rows {
        int foothold, watchfire, skyforge;
    };
    Rows missionRows(const Shot& s, const ShotRect& menu)
    {
        return {whiteText(s, entryRow(menu, 6)), whiteText(s, entryRow(menu, 7)), whiteText(s, entryRow(menu, 8))};
    }
    // The result page's second button: the main menu.
    void toMainMenu(const Shot& end)
    {
        std::vector<std::pair<int, int>> buttons = scenario::buttonsIn(end, dialogBox(end));
        ASSERT_EQ(buttons.size(), 2u);
        x->click(buttons[1].first, buttons[1].second);
    }
};

}  // namespace

TEST_F(LongCampaignRecord, AWonMissionOpensTheNextALostOneIsKeptAndBothOutliveARestart)
{
    game = std::make_unique<GameCopy>();
    // The first mission is won at once (its residence stands from the
    // start); the second has criteria its fort does not meet and 20 s.
    ASSERT_TRUE(writeMission("Foothold", "900", "20", "residence"));
    ASSERT_TRUE(writeMission("Watchfire", "1200", "20", "sunArcher;windBattery"));
    const std::string forts = game->dataDir() + "/forts/";

    ShotRect menu{};
    ASSERT_TRUE(openCampaign(&menu));
    Shot before = campaign;
    Rows fresh = missionRows(before, menu);
    // A new player: the first mission open, the two after it greyed.
    EXPECT_TRUE(open(fresh.foothold)) << fresh.foothold;
    EXPECT_TRUE(closed(fresh.watchfire)) << fresh.watchfire;
    EXPECT_TRUE(closed(fresh.skyforge)) << fresh.skyforge;
    EXPECT_FALSE(ticked(before, menu, 6));

    // Won: recorded in its fort's player file, back to the title screen.
    Shot end;
    size_t mark = game->mark();
    ASSERT_NO_FATAL_FAILURE(playMission(menu, 6, "Foothold", "success", &end));
    ASSERT_TRUE(game->waitForText("Mission Foothold recorded as won in d/forts/Foothold.frt", 30s, mark))
        << game->text();
    ASSERT_NO_FATAL_FAILURE(toMainMenu(end));
    ShotRect afterWinMenu{};
    ASSERT_TRUE(campaignFromTitle(&afterWinMenu, "campaign-after-win", true));
    Shot afterWin = campaign;
    Rows won = missionRows(afterWin, afterWinMenu);
    EXPECT_TRUE(open(won.foothold)) << won.foothold;
    EXPECT_TRUE(open(won.watchfire)) << "the second mission is open now: " << won.watchfire;
    EXPECT_TRUE(closed(won.skyforge)) << "the third waits: " << won.skyforge;
    EXPECT_TRUE(ticked(afterWin, afterWinMenu, 6)) << "the first mission is ticked as won";
    EXPECT_FALSE(ticked(afterWin, afterWinMenu, 7));

    // The second mission, lost when its deadline passes.
    mark = game->mark();
    ASSERT_NO_FATAL_FAILURE(playMission(afterWinMenu, 7, "Watchfire", "failure", &end));
    ASSERT_TRUE(game->waitForText("Mission Watchfire recorded as lost in d/forts/Watchfire.frt", 30s, mark))
        << game->text();
    ASSERT_NO_FATAL_FAILURE(toMainMenu(end));
    ShotRect afterLossMenu{};
    ASSERT_TRUE(campaignFromTitle(&afterLossMenu, "campaign-after-loss", true));
    Rows lost = missionRows(campaign, afterLossMenu);
    EXPECT_TRUE(open(lost.watchfire)) << "a lost mission stays open: " << lost.watchfire;
    EXPECT_TRUE(closed(lost.skyforge)) << "the third still waits: " << lost.skyforge;
    EXPECT_TRUE(ticked(campaign, afterLossMenu, 6));
    EXPECT_FALSE(ticked(campaign, afterLossMenu, 7)) << "a lost mission is not ticked";

    // The player files, read on their own: the won first mission in its
    // fort's file, the lost second in its own.
    std::string why;
    std::map<std::string, int> first = finishedMissionsOf(gamecopy::fileText(forts + "Foothold.frt"), &why);
    EXPECT_EQ(first, (std::map<std::string, int>{{"Foothold", 1}})) << why;
    why.clear();
    std::map<std::string, int> second = finishedMissionsOf(gamecopy::fileText(forts + "Watchfire.frt"), &why);
    EXPECT_EQ(second, (std::map<std::string, int>{{"Watchfire", 2}})) << why;

    // A new start in the same home: the same page.
    EXPECT_EQ(game->stop(), 0) << game->text();
    mark = game->mark();
    ASSERT_TRUE(game->restart());
    ShotRect againMenu{};
    ASSERT_TRUE(campaignFromTitle(&againMenu, "campaign-after-restart", true)) << game->text().substr(mark);
    Rows again = missionRows(campaign, againMenu);
    EXPECT_TRUE(open(again.foothold)) << again.foothold;
    EXPECT_TRUE(open(again.watchfire)) << again.watchfire;
    EXPECT_TRUE(closed(again.skyforge)) << again.skyforge;
    EXPECT_TRUE(ticked(campaign, againMenu, 6));
    EXPECT_FALSE(ticked(campaign, againMenu, 7));
    std::string afterRestart = game->text().substr(mark);
    EXPECT_EQ(afterRestart.find("ZAssertion"), std::string::npos) << afterRestart;
    EXPECT_EQ(afterRestart.find("ERROR"), std::string::npos) << afterRestart;
}
