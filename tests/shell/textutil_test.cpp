/*
 * Checks how lines are split into tokens, names are looked up in slash-separated lists, player
 * names are stripped, numbers are rounded and lists are filled. The helper below feeds the token
 * reader one line until its pointer reaches the terminator; the other tests call the functions
 * directly. The list registry outlives a single test, so the last test takes its own lists out
 * again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/GrowList.h"
#include "shell/textutil.h"

namespace {

std::vector<std::string> tokens(const char* line, const char* delimiters = nullptr)
{
    std::vector<std::string> out;
    Token t;
    const char* p = line;
    // The loop ends because read takes the pointer by reference and moves it on. Blanks after the
    // last word must go with that word, or "x   \t" would give an extra empty token.
    while (*p) {
        t.read(p, delimiters);
        out.push_back(t.text);
    }
    return out;
}

TEST(Token, QuotesDelimitersAndRuns)
{
    EXPECT_EQ(tokens("  move \"a b\",c,,d"), (std::vector<std::string>{"move", "a b", "c", "d"}));
    // With delimiters of its own the reader keeps the blank in "arg one", and a delimiter at the
    // very start yields an empty first token.
    EXPECT_EQ(tokens("#go;arg one>", "#,;>"), (std::vector<std::string>{"", "go", "arg one"}));
    EXPECT_EQ(tokens("x   \t"), (std::vector<std::string>{"x"}));

    // A word longer than 78 characters is split with no delimiter between.
    std::string word(100, 'w');
    // Marks the first character after the cut, to show that it opens the second part and is not
    // swallowed as a delimiter: 78 + 22 = 100.
    word[78] = 'Q';
    auto parts = tokens((word + " next").c_str());
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], std::string(78, 'w'));
    EXPECT_EQ(parts[1], "Q" + std::string(21, 'w'));
    EXPECT_EQ(parts[2], "next");

    IntToken n;
    char line[] = " 42, -7";
    char* p = line;
    n.read(p);
    EXPECT_EQ(n.value, 42);
    n.read(p);
    EXPECT_EQ(n.value, -7);
    EXPECT_EQ(*p, 0);
}

TEST(NameLists, SnartAndTables)
{
    EXPECT_STREQ(romanNumeral(0), "I");
    EXPECT_STREQ(romanNumeral(3), "IV");
    EXPECT_STREQ(romanNumeral(9), "X");
    EXPECT_STREQ(romanNumeral(10), "");
    EXPECT_EQ(snartFind("/I/II/III/IV/V/VI/VII/VIII/IX/X/", "ii"), 1);
    EXPECT_EQ(snartFind("/none/blue/red/", "RED"), 2);
    EXPECT_EQ(snartFind("/none/blue/red/", "green"), -1);

    // A list in a buffer of the caller is read, never changed.
    char list[] = "/a//c/";
    // Two slashes in a row enclose an empty entry that still counts, so "c" is entry 2.
    EXPECT_STREQ(snartGet(list, 1), "");
    EXPECT_STREQ(snartGet(list, 2), "c");
    EXPECT_STREQ(list, "/a//c/");
    // Not a list: the assertion, then nothing found.
    EXPECT_STREQ(snartGet("a/b/", 0), "");
    EXPECT_EQ(snartFind("a/b/", "a"), -1);

    EXPECT_EQ(groupIndexByName("Flyer"), 4);
    EXPECT_EQ(groupIndexByName("misc"), 9);
    EXPECT_EQ(groupIndexByName("dragon"), -1);
    EXPECT_STREQ(elementName(2), "Thunder");
    EXPECT_STREQ(elementName(4), "");
    EXPECT_STREQ(loginResultText(5), "The server is full");
    EXPECT_STREQ(loginResultText(6), "Unknown error");
    EXPECT_STREQ(loginResultText(-1), "Unknown error");
}

TEST(PlayerName, Sanitiser)
{
    // When nothing usable is left, the name becomes "Cheat" and a number; 0x107 gives 7, so the
    // higher bits do not show.
    struct Case {
        int player;
        const char* in;
        const char* out;
    } cases[] = {
        {1, "Ann~b(x)", "Annbx"},
        {3, ". .::. ", "Cheat3"},
        {0x107, "%%??", "Cheat7"},
        {2, "a\xA0" "b=[c]\"`;", "abc"},
        {4, "Zed", "Zed"},
        {5, "{a,b}", "ab"},
        {6, ",{}", "Cheat6"},
    };
    for (const Case& c : cases) {
        char name[32];
        snprintf(name, sizeof name, "%s", c.in);
        sanitizePlayerName(c.player, name, sizeof name);
        EXPECT_STREQ(name, c.out) << c.in;
    }
    char tiny[4] = "...";
    sanitizePlayerName(200, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Che");
}

TEST(Rounding, HalfUpThenTruncate)
{
    EXPECT_EQ(roundToInt(2.5f), 3);
    EXPECT_EQ(roundToInt(2.49f), 2);
    EXPECT_EQ(roundToInt(-0.7f), 0);   // -0.2 truncated toward zero
    EXPECT_EQ(roundToInt(-1.7f), -1);
    // Here -1.7 + 0.5 = -1.2 goes down to -2, while roundToInt cuts the same sum to -1.
    EXPECT_EQ(roundFloat(-1.7f), -2.0);
    EXPECT_EQ(roundFloat(2.5f), 3.0);
}

TEST(GrowListTest, CapacityDuplicatesAndRegistry)
{
    GrowList l(3);
    EXPECT_EQ(l.add(5), 1);
    EXPECT_EQ(l.addUnique(5), 0);
    EXPECT_EQ(l.add(6), 1);
    EXPECT_EQ(l.add(7), 1);
    EXPECT_EQ(l.add(8), 0);  // full: nothing happens
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(l.remove(6), 1);
    EXPECT_EQ(l[0], 5);
    EXPECT_EQ(l[1], 7);
    EXPECT_EQ(l.append(9), 1);
    // The list holds 5, 7 and 9 in three places, so append must enlarge it where add would refuse.
    EXPECT_EQ(l.append(10), 1);  // grows
    EXPECT_GE(l.capacity, 4);
    EXPECT_EQ(l.find(10), 3);

    RegisteredGrowList a(4);
    a.add(1);
    GrowList loose(2);
    loose.add(1);
    std::vector<GrowList*> fillers;
    for (int i = 0; i < MAX_REGISTERED_LISTS + 2; ++i) {
        fillers.push_back(new GrowList(1));
        fillers.back()->add(i);
        registerList(fillers.back());
    }
    clearRegisteredLists();
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 4);  // storage stays
    EXPECT_EQ(loose.count, 1);
    // Only the slots that were free took lists; the rest were left out.
    int cleared = 0;
    for (GrowList* f : fillers)
        cleared += f->count == 0;
    // The list a holds one slot already, and lists registered elsewhere may hold more, so this is
    // an upper limit.
    EXPECT_LE(cleared, MAX_REGISTERED_LISTS - 1);
    EXPECT_LT(cleared, (int)fillers.size());
    for (GrowList* f : fillers) {
        // Must come before the delete, or the registry could keep a pointer to a freed list.
        unregisterList(f);
        delete f;
    }
}

}  // namespace
