// The text-entry dialogs: the characters each field refuses and its length,
// what a typed fort or player name becomes, the fort name that is taken,
// cancelling, and the server address asked in three steps.
#include <string>

#include "gumps/EditGump.h"
#include "net/rootServers.h"
#include "shell/BaseFile.h"
#include "screens/commands.h"
#include "screens/textDialogs.h"
#include "tests/screens/pageFixture.h"

namespace {

// Drives the text-entry dialogs with the events that typing and button presses produce, then
// checks the field's text, the posted commands and the settings left behind. The fixture points
// both base paths at the test's own directory and puts the old ones back at the end. Typing goes
// character by character through the field's event handler, while setting a field puts the whole
// text in at once. A press returns whether the dialog died of it; dead dialogs are then cleared
// with the kill list.
class TextDialogTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        writeTellFile(defaultPages() + "NameRequired = \"Another name.\"\r\n");
        snprintf(myName, sizeof myName, "Unnamed");
        // The server list is saved: into the test's own directory.
        savedBase1 = getBasePath();
        savedBase2 = getBasePath2();
        // The old paths have to be copied before these two calls, since TearDown has nothing but
        // the copies to restore from.
        setBasePath1(dir.path.c_str());
        setBasePath2(dir.path.c_str());
        dir.mkdirs("d");
    }
    void TearDown() override
    {
        myName[0] = 0;
        setBasePath1(savedBase1.c_str());
        setBasePath2(savedBase2.c_str());
        PageTest::TearDown();
    }
    std::string savedBase1, savedBase2;
    // Types each character into the dialog's field; the text it holds then.
    static std::string typeInto(TextEntryDialog* d, const std::string& chars)
    {
        // One dialog serves many strings, so the field is emptied first and the result holds only
        // the characters of this call.
        d->edit->setText("");
        // Read as unsigned, a byte of 0x80 or more cannot turn into a negative event code.
        for (unsigned char c : chars)
            d->edit->handleEvent(c, 0, 0);
        char out[300] = "";
        d->edit->getText(out, sizeof out);
        return out;
    }
    // Gets text into a field that typing could not, such as "Ra ven" in the player name, so that
    // the check behind the OK button is reached.
    static void setField(TextEntryDialog* d, const char* text) { d->edit->setText(text); }
    static bool pressOk(TextEntryDialog* d)
    {
        d->handleEvent(Cmd::ButtonPress, d->okButton->serial, 0);
        return d->isDead();
    }
    static bool pressCancel(TextEntryDialog* d)
    {
        d->handleEvent(Cmd::ButtonPress, d->cancelButton->serial, 0);
        return d->isDead();
    }
    bool told(const char* page)
    {
        for (const InputEvent& e : drain())
            (void)e;
        return lastPageName() && std::string(lastPageName()) == page;
    }
};

}  // namespace

TEST_F(TextDialogTest, EachFieldRefusesItsCharactersAndStopsAtItsLength)
{
    // This list has no blank and the next one ends with a blank: a fort name may hold spaces, a
    // player name may not.
    const std::string listA = ".?=()[]~\"`;:^&%$#@!*-+'{}|\\/<>,";
    const std::string listB = ".?=()[]~\"`;: ";
    struct Case {
        const char* name;
        TextEntryDialog* (*open)();
        std::string refused;
        int typedMax;  // the length stops one short of the field's maximum
    } cases[] = {
        {"fort name", [] { return askFortName(1, true, "x"); }, listA, 39},
        {"battle description", [] { return askBattleDescription(nullptr); }, "", 40},
        {"player name", [] { return askPlayerName(true, "x"); }, listB, 39},
        {"server address", [] { return askServerAddress(); }, "", 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextEntryDialog* d = c.open();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(Gump::modalTop == d);
        for (char r : c.refused)
            EXPECT_EQ(typeInto(d, std::string("a") + r + "b"), "ab") << r;
        EXPECT_EQ(typeInto(d, "Ab_1"), "Ab_1");
        // A hundred letters overrun the longest limit in the table, 77, so the size shows where
        // the field stopped.
        EXPECT_EQ(typeInto(d, std::string(100, 'w')).size(), (size_t)c.typedMax);
        d->kill();
        Gump::flushKillList();
    }
    // The loop above uses the local lists, so these two lines tie them to the constants; a change
    // to either side fails here.
    EXPECT_EQ(listA, FORT_NAME_REJECTED);
    EXPECT_EQ(listB, PLAYER_NAME_REJECTED);
}

TEST_F(TextDialogTest, TypedNamesBecomeSafeNamesOrAreRefused)
{
    struct FortCase {
        const char* typed;
        // The tab and the byte 0xE9 each become one blank, and a blank at the end stays ("caf ").
        // Text with nothing but blanks or control bytes gives an empty name.
        const char* name;
    } forts[] = {{"Sky Home", "Sky Home"}, {"a\tb", "a b"}, {"   ", ""}, {"\x01\x02", ""}, {"caf\xe9", "caf "}};
    for (const FortCase& c : forts)
        EXPECT_EQ(cleanFortName(c.typed), c.name) << c.typed;
    struct NameCase {
        const char* typed;
        // An empty string means refused. A blank at the end is dropped, but one inside refuses the
        // whole name.
        const char* accepted;
    } names[] = {{"Raven ", "Raven"}, {"Ra ven", ""}, {"", ""}, {"  ", ""}, {"Ra;ven", ""}, {"Raven_2", "Raven_2"}};
    for (const NameCase& c : names)
        EXPECT_EQ(acceptedPlayerName(c.typed), c.accepted) << c.typed;
}

TEST_F(TextDialogTest, AFortNameThatIsTakenOrEmptyKeepsTheDialog)
{
    // The name counts as taken because this file lies where fortSpec leads once "Taken" replaces
    // {local.1}.
    dir.write("forts/Taken.frt", "x");
    theConfiguration.appendText(("fortSpec = \"" + dir.path + "/forts/{local.1}.frt\"").c_str());
    TextEntryDialog* d = askFortName(0, false, "Taken");
    setField(d, "Taken");
    EXPECT_FALSE(pressOk(d));
    EXPECT_STREQ(lastPageName(), "NameRequired");
    setField(d, "   ");
    EXPECT_FALSE(pressOk(d));
    // Not to be cancelled: the player must give a name.
    EXPECT_FALSE(pressCancel(d));
    // Empties the queue, so that the single event counted below can only come from the accepted
    // press.
    drain();
    // A new save-game name goes on as ReadFort with the name.
    setField(d, "New one");
    EXPECT_TRUE(pressOk(d));
    std::vector<InputEvent> posted = drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, Cmd::ReadFort);
    EXPECT_STREQ(commandText(posted[0].param2), "New one");
    Gump::flushKillList();
    TextEntryDialog* free = askFortName(0, true, nullptr);
    EXPECT_TRUE(pressCancel(free));
    Gump::flushKillList();
}

TEST_F(TextDialogTest, ThePlayerNameIsTakenWithoutItsTrailingBlanks)
{
    TextEntryDialog* d = askPlayerName(false, nullptr);
    EXPECT_EQ(askPlayerName(false, nullptr), d) << "one name dialog at a time";
    setField(d, "Ra ven");
    EXPECT_FALSE(pressOk(d));
    EXPECT_STREQ(myName, "Unnamed");
    EXPECT_FALSE(pressCancel(d));
    drain();
    setField(d, "Raven  ");
    EXPECT_TRUE(pressOk(d));
    EXPECT_STREQ(myName, "Raven");
    std::vector<InputEvent> posted = drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, Cmd::UpdateMultiplayerOptions);
    Gump::flushKillList();
}

TEST_F(TextDialogTest, TheServerAddressIsAskedInThreeSteps)
{
    clearRootServerList();
    // The same dialog goes through all three steps, so a false from pressOk means either "refused"
    // or "on to the next step"; the text then found in the field tells which.
    TextEntryDialog* d = askServerAddress();
    setField(d, "");
    EXPECT_FALSE(pressOk(d));
    setField(d, "skyhost.example");
    EXPECT_FALSE(pressOk(d));
    char field[100] = "";
    d->edit->getText(field, sizeof field);
    EXPECT_STREQ(field, "6800");
    // No number: "80" is offered and the step stays.
    for (const char* port : {"0", "port", "70000"}) {
        // Zero, a word and 70000, which is above the highest port 65535, are all treated alike.
        setField(d, port);
        EXPECT_FALSE(pressOk(d));
        d->edit->getText(field, sizeof field);
        EXPECT_STREQ(field, "80") << port;
    }
    setField(d, "7001");
    EXPECT_FALSE(pressOk(d));
    d->edit->getText(field, sizeof field);
    // The third step offers the host and port joined as the nickname, and an emptied field falls
    // back to the same text.
    EXPECT_STREQ(field, "skyhost.example:7001");
    setField(d, "");  // no nickname: the address and port
    EXPECT_TRUE(pressOk(d));
    int index = findRootServer("skyhost.example:7001");
    ASSERT_GE(index, 0);
    char name[100] = "";
    getRootServer(index, nullptr, 0, name, sizeof name, nullptr);
    EXPECT_STREQ(name, "skyhost.example:7001");
    EXPECT_EQ(configInt("curServer"), index);
    std::vector<InputEvent> posted = drain();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().code, Cmd::UpdateMultiplayerOptions);
    EXPECT_NE(dir.read("d/!rootservers.dat").find("skyhost.example:7001"), std::string::npos);
    clearRootServerList();
    Gump::flushKillList();
}
