/*
 * Collects what is known of a player and hands it to an information page through the configuration
 * "p". showMetaPlayerInfo looks the player up among the lobby or battle players, fill writes the
 * values as configuration text, and tell then opens the page, so fill has to run first. Text
 * values are quoted on the way, so that a name cannot add settings of its own.
 */
#include "screens/playerInfo.h"

#include <cstdio>

#include "core/Player.h"
#include "gumps/Markup.h"
#include "net/challenge.h"
#include "net/state.h"
#include "screens/ui.h"
#include "shell/config.h"
#include "shell/trace.h"
#include "shell/xlat.h"

int reliabilityOf(int pId)
{
    if (!inMetamapMode || !CS || pId <= 0 || pId >= CL_NUM_CHAL_PLAYERS || !CS->chalPlayer[pId].isValid())
        return 100;
    const CoreData& cd = CS->chalPlayer[pId].coreData;
    if (cd.gamesPlayed == 0)
        return 100;
    // Multiplied before dividing, as integer division would otherwise give 0: 7 of 9 games is 700
    // / 9 = 77. The clamp covers counts that do not agree.
    int r = (int)cd.gamesCompleted * 100 / (int)cd.gamesPlayed;
    return r < 0 ? 0 : r > 100 ? 100 : r;
}

std::string quotedConfigValue(const char* text)
{
    // Null counts as an empty text and gives a quoted blank.
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '\n': out += CONFIG_ESCAPE; out += 'n'; break;
        case '\r': out += CONFIG_ESCAPE; out += 'r'; break;
        case '\t': out += CONFIG_ESCAPE; out += 't'; break;
        case '"':
        case '{':
        case '}':
        case CONFIG_ESCAPE: out += CONFIG_ESCAPE; out += *p; break;
        default: out += *p;
        }
    }
    // A blank before the closing quote (the reader drops trailing blanks):
    // an escaped escape character at the end does not escape the quote.
    out += " \"";
    return out;
}

namespace {

Configuration& infoConfiguration()
{
    // Looked up or created on the first call, then shared by later ones.
    static Configuration* p = nullptr;
    if (!p)
        p = Configuration::find("p");
    if (!p)
        p = new Configuration("p");
    return *p;
}

void fill(int subId, const char* handle, const char* realName, const char* ip, int total, int completed,
          int reliability, int level, int sacs, const char* language, int major, int minor, const char* beta)
{
    char numbers[512];
    snprintf(numbers, sizeof numbers,
             "subId = %d\ntotalGames = %d\ncompletedGames = %d\nreliability = %d\nunreliability = %d\n"
             "level = %d\nsacs = %d\n",
             subId, total, completed, reliability, 100 - reliability, level, sacs);
    std::string text = numbers;
    // Names are shown as typed: one value each, never mark-up.
    text += "handle = " + quotedConfigValue(quoteMarkup(handle).c_str()) + "\n";
    // Mark-up is quoted first, then the result as a configuration value; the other way round would
    // alter the configuration quoting itself.
    text += "realName = " + quotedConfigValue(quoteMarkup(realName).c_str()) + "\n";
    text += "ip = " + quotedConfigValue(ip) + "\n";
    text += "language = " + quotedConfigValue(language) + "\n";
    char version[64];
    snprintf(version, sizeof version, "%d.%d", major, minor);
    text += "version = " + quotedConfigValue((std::string(version) + beta).c_str()) + "\n";
    Configuration& p = infoConfiguration();
    // Without this, values of the player shown before would remain.
    p.clear();
    p.appendText(text.c_str());
}

}  // namespace

void showMetaPlayerInfo(int subId)
{
    trace(29, "SubId=%d\n", subId);
    const char* unknown = translate("(unknown)");
    if (inMetamapMode && CS) {
        if (ChalPlayer* c = CS->findChalPlayer(subId)) {
            int level = techLevelSum(c->coreData) & 0xFF;
            // The slot number, from the pointer's place in the chalPlayer array.
            int pId = (int)(c - CS->chalPlayer);
            int r = reliabilityOf(pId);
            // The sacs value is level + 44 * rank - 1: level 10 at rank 2 gives 97.
            fill(subId, c->name, c->name, "???.???.???.???", c->coreData.gamesPlayed, c->coreData.gamesCompleted, r,
                 level, level + 44 * c->coreData.rank - 1, languageName((int)c->language), c->versionMajor,
                 c->versionMinor, (c->flags & 0x1000) ? "(beta)" : "");
            tell("MetaPlayer");
            return;
        }
    } else if (Player* p = playerBySubscriber(subId)) {
        // A battle player has no real name, language or version here, so those show as unknown and
        // 0.0.
        int level = techLevelSum(p->coreData) & 0xFF;
        fill(subId, p->name, unknown, "???.???.???.???", p->coreData.gamesPlayed, p->coreData.gamesCompleted,
             p->coreData.reliability(), level, level + 44 * p->coreData.rank - 1, unknown, 0, 0, "");
        tell("Player");
        return;
    }
    // Also reached in meta-map mode when the lobby lacks the id; battle players are not searched
    // then.
    fill(subId, unknown, unknown, unknown, 0, 0, 0, 0, 0, unknown, 0, 0, "");
    tell("PlayerSubIdNotFound");
}
