/*
 * Feeds short type definitions, written out in the tests, through the parser and checks what comes
 * back. Apart from one test that inspects the parse nodes directly, the tests go through load(),
 * which empties the type table, interprets the text into one chosen record, finishes that record
 * and returns it with the trace and assertion text. The record lives in the shared table, so a
 * result describes its own text only until the next load. The fixture frees the table after each
 * test.
 */
#include "ai/tutorialMission.h"
#include "core/VeltType.h"
#include "core/typeLang.h"
#include "core/BoardCoord.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Set to 1 when the compiler announces the address sanitizer through its macro. The leak check
// call at the end of the node pool test is compiled in that case only, since it needs the
// sanitizer's interface.
#define QM_LEAK_CHECK 1
#else
#define QM_LEAK_CHECK 0
#endif

#include <cstdio>
#include <string>

#include "shell/trace.h"

namespace {

// Runs one definition into record typeNum of a fresh table and finishes it;
// the trace lines written meanwhile are kept.
struct Loaded {
    bool ok = false;
    std::string log;
    // Points into the shared table and is not owned. The next load() resets the table, so values
    // needed from an earlier result have to be checked before then.
    VeltType* t = nullptr;
};

std::string assertLog;
void captureAssert(const char*, const char*, const char* report) { assertLog += report; }

// The record number matters as well as the text: a few rules, such as the priest's cost of 0, go
// by the type and not by anything in the definition.
Loaded load(const std::string& text, int typeNum = TYPE_DUDE)
{
    Loaded r;
    // A clean table is needed for every call. Some attributes assert that they have not been set
    // before, so values left by an earlier text would raise false reports.
    initEmptyTypeTable();
    FILE* f = std::tmpfile();
    FILE* old = traceStream;
    traceStream = f;
    auto oldHook = assertDialogHook;
    int oldThrow = throwExceptionOnAssert;
    assertDialogHook = captureAssert;
    throwExceptionOnAssert = 0;
    assertLog.clear();
    r.ok = parseTypeText(text, "t.type", [&](const TypeDefinitionNodes& d) {
        interpretTypeDefinition(&typeTable[typeNum], typeNum, d);
    });
    // Has to run while the hook is still in place, because finishing a record raises assertions of
    // its own that tests look for. It runs even if the parse failed.
    typeTable[typeNum].finishType();
    traceStream = old;
    assertDialogHook = oldHook;
    throwExceptionOnAssert = oldThrow;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        r.log.append(buf, n);
    std::fclose(f);
    // Assertions go behind the trace lines, so one search through log covers both.
    r.log += assertLog;
    r.t = &typeTable[typeNum];
    return r;
}

// The shortest frame list a definition can have. Tests append it because a definition without
// frames is a parse error. The leading blank keeps its A apart from a name directly in front of
// it.
const char* oneFrame = " A 0 : : \"x\" # 0 ;\n";

struct TypeLangTest : ::testing::Test {
    void TearDown() override { freeTypes(); }
};

} // namespace

TEST_F(TypeLangTest, NameFromListWithIdentifierOrString)
{
    for (const char* head : {"typename whatever\n", "typename \"Some Name\"\n"}) {
        Loaded r = load(std::string(head) + oneFrame, TYPE_PRIEST);
        EXPECT_TRUE(r.ok) << r.log;
        // The record is named after its number in the type list; the name written in the text,
        // quoted or not, is ignored.
        EXPECT_STREQ(r.t->name, "priest");
        EXPECT_EQ(r.t->numFrames, 1);
    }
}

TEST_F(TypeLangTest, LongestMatchKeywordsAndNumbers)
{
    // sym1x is the keyword sym1 and the identifier x (a cell "x 1");
    // typenamex is an identifier (an ignored flag word).
    Loaded r = load(std::string("typename t typeflags typenamex clientx;\n"
                                "{ range = 1.2.3; speed = -; hpPerSec = -3.5; turningSpeed = 7; }\n") +
                    oneFrame + "canons probability = 1, sym1x 1; ... A 2;\n");
    ASSERT_TRUE(r.ok) << r.log;
    // A number with a second point is read up to that point, so 1.2.3 gives 1.2. A lone minus sign
    // counts as a number too and gives 0.
    EXPECT_FLOAT_EQ(r.t->range, 1.2f);
    EXPECT_FLOAT_EQ(r.t->speed, 0.0f);
    EXPECT_FLOAT_EQ(r.t->hpPerSec, -3.5f);
    EXPECT_FLOAT_EQ(r.t->turningSpeed, 7.0f);
}

// With one flag, attribute or frame the parser hands over the node itself, and with two or more it
// hands over a list. Code that walks these fields has to handle both forms, so the two texts cover
// one each.
TEST_F(TypeLangTest, OneItemListsAreTheItem)
{
    int seen = 0;
    ASSERT_TRUE(parseTypeText(std::string("typename t typeflags bomb; { cost = 5; }") + oneFrame, "t.type",
                              [&](const TypeDefinitionNodes& d) {
                                  EXPECT_EQ(d.typeFlags->btype, BT_IDENTIFIER);
                                  EXPECT_EQ(d.attributes->btype, BT_ATTRIBUTE_VALUE);
                                  EXPECT_EQ(d.frames->btype, BT_FRAME);
                                  ++seen;
                              }));
    ASSERT_TRUE(parseTypeText(std::string("typename t client constructor = Foo typeflags bomb nugget;"
                                          "{ cost = 5; level = 2; }") + oneFrame + oneFrame,
                              "t.type", [&](const TypeDefinitionNodes& d) {
                                  EXPECT_EQ(d.typeFlags->btype, BT_LIST);
                                  EXPECT_EQ(d.typeFlags->utype, UT_TYPEFLAG_LIST);
                                  EXPECT_EQ(d.typeFlags->p2->btype, BT_IDENTIFIER);
                                  EXPECT_EQ(d.attributes->utype, UT_ATTRIBUTE_VALUE_LIST);
                                  EXPECT_EQ(d.frames->utype, UT_FRAME_LIST);
                                  ++seen;
                              }));
    // The checks above sit inside callbacks. Without this count the test would pass even if
    // neither callback had run.
    EXPECT_EQ(seen, 2);
}

TEST_F(TypeLangTest, ZOrderNamesAndOffsets)
{
    // Names work with an offset and with blanks around them. The results fix the bases: zoFLYERS +
    // 2 is -28, so zoFLYERS is -30, and zoMISSILES-3 is -28, so zoMISSILES is -25. Shorter names
    // such as FLYER have values of their own.
    struct Case {
        const char* value;
        int z;
    } cases[] = {
        {"\"zoFLYERS + 2\"", -28}, {"\"zoBRIDGE\"", 0}, {"-5", -5}, {"\"FLYER\"", -26},
        {"\"BRIDGE_C\"", -10}, {"\"  zoMISSILES-3 \"", -28}, {"\"zoFALLING\"", 30},
    };
    for (const Case& c : cases) {
        Loaded r = load(std::string("typename t { zorder = ") + c.value + "; }" + oneFrame);
        ASSERT_TRUE(r.ok) << r.log;
        EXPECT_EQ(r.t->zorder, c.z) << c.value;
        EXPECT_EQ(r.t->cursorzorder, c.z) << "cursorzorder follows zorder";
    }
    // A cursor order given in the text replaces the copy of zorder and is marked as given in
    // hasCursorZorder.
    Loaded r = load(std::string("typename t { zorder = 3; cursorzorder = \"zoFENCE\"; }") + oneFrame);
    EXPECT_EQ(r.t->zorder, 3);
    EXPECT_EQ(r.t->cursorzorder, -35);
    EXPECT_EQ(r.t->hasCursorZorder, 1);
    // An unknown name still parses as a string; it is caught when the name table has been searched
    // to its end.
    r = load(std::string("typename t { zorder = \"nothingLikeThis\"; }") + oneFrame);
    EXPECT_NE(r.log.find("zo<COUNTOF(zOrderDefs)"), std::string::npos) << r.log;
}

TEST_F(TypeLangTest, ErrorsCarryTheLineNumber)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"typename t\n", "Parse error parse error on line 1 of t.type"},
        {"// note\n/* two\nlines */ typename t\n{ cost = 3 }\n", "Parse error parse error on line 3 of t.type"},
        {"typename t\n{ description = \"a\nb\"; }\n A 0 : : \"x\" # 0 ; @\n",
         "Parse error Unknown character in file. on line 3 of t.type"},
        {"A 0 : : \"x\" # 0 ;", "Parse error parse error on line 0 of t.type"},
    };
    for (const Case& c : cases) {
        Loaded r = load(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << c.text << "\n" << r.log;
    }
}

TEST_F(TypeLangTest, FrameDescriptorsAndFrameWords)
{
    Loaded r = load("typename t\n"
                    " A 3 : : \"x\" # 0 ;\n"
                    " BD 7 : rim HARD : \"x\" # 1 : \"y\" # 2 ;\n"
                    " C 1 : default gumpframe : \"x\" # 2 ;\n"
                    " C 2 : help baseframe lit unlit cracked suck fringe whatever : \"x\" # 3 ;\n"
                    " D 0 : default : \"x\" # 4 ;\n");
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.t->numFrames, 5);
    const FrameDescriptor* f = r.t->frames;
    EXPECT_EQ(f[0].sequence, 'A');
    // A single letter names the sequence, and the orientation then defaults to P. With two letters
    // the second is the orientation, as in BD below.
    EXPECT_EQ(f[0].orientation, 'P');
    EXPECT_EQ(f[0].variant, 3);
    EXPECT_EQ(f[0].flags, 0);
    EXPECT_EQ(f[1].sequence, 'B');
    EXPECT_EQ(f[1].orientation, 'D');
    EXPECT_EQ(f[1].variant, 7);
    // The flag words rim and HARD combine as 0x4 and 0x40, and their case does not matter.
    EXPECT_EQ(f[1].flags, 0x44);
    // The flag words add up to 0x3B. The unknown word at the end is ignored and does not fail the
    // parse.
    EXPECT_EQ(f[3].flags, 0x8 | 0x10 | 0x20 | 0x2 | 0x1);
    EXPECT_EQ(r.t->gumpFrame, 2);
    EXPECT_EQ(r.t->baseFrame, 3);
    EXPECT_EQ(r.t->defaultFrame, 4);
    EXPECT_EQ(r.t->helpFrame, 3);   // help wins over a later default
    EXPECT_EQ(r.t->sequenceCount, 4);
    // Frames 2 and 3 share the letter C, so the sequence starts at 2 and has 2 frames. A letter
    // without frames has the start -1.
    EXPECT_EQ(r.t->firstFrame['C' - 'A'], 2);
    EXPECT_EQ(r.t->frameCount['C' - 'A'], 2);
    EXPECT_EQ(r.t->firstFrame['E' - 'A'], -1);
    EXPECT_EQ(r.t->findFrame('B', 'D', 7), 1);
    EXPECT_EQ(r.t->findFrameOrNone('B', 'D', 8), -1);
    // The fourth argument is a required flag: frame 1 carries 0x44, so asking for 0x40 finds it
    // and asking for 0x1 does not.
    EXPECT_EQ(r.t->findFrameWithFlags('B', 'D', 7, 0x40), 1);
    EXPECT_EQ(r.t->findFrameWithFlags('B', 'D', 7, 0x1), -1);

    // Without a help word each default also sets the help frame.
    r = load(std::string("typename t") + oneFrame + " B 0 : default : \"x\" # 0 ; C 0 : default : \"x\" # 0 ;");
    EXPECT_EQ(r.t->helpFrame, 2);
    EXPECT_EQ(r.t->defaultFrame, 2);
    EXPECT_EQ(r.t->gumpFrame, -1);
}

TEST_F(TypeLangTest, AttributeConversions)
{
    Loaded r = load(std::string("typename t {\n hotFootRatioX = 0.5; hotFootRatioY = 0.5; LEVEL = 2;\n"
                                " helpText = \"one\\ntwo\"; maxHitPoints = 120.9; foot_x = 3; footy = 6;\n"
                                " theme = \"Thunder\"; group = \"CANNON\"; mana = \"TTs\"; crew = 4;\n"
                                " miscSoundA = \"a.wav\"; miscSoundB = \"b.wav\"; class = \"Gun\"; }\n") +
                    oneFrame);
    ASSERT_TRUE(r.ok) << r.log;
    VeltType* t = r.t;
    // The ratios are fractions of a cell of 16 by 11 pixels: half of 16 is 8, and half of 11 is
    // 5.5, cut to 5.
    EXPECT_EQ(t->hotSpotX, 8);
    EXPECT_EQ(t->hotSpotY, 5);
    // Levels are written from 1 and stored from 0. The key in upper case shows that attribute
    // names ignore case.
    EXPECT_EQ(t->level, 1);
    // The two characters \n in the text become a blank and a line break.
    EXPECT_STREQ(t->helpText, "one \ntwo");
    // Fractions are cut off, not rounded. Setting hit points also raises the flag checked next.
    EXPECT_EQ(t->maxHitPoints, 120);
    EXPECT_TRUE(t->typeFlags & TYPE_FLAG_HAS_HIT_POINTS);
    EXPECT_EQ(t->footX, 3);
    EXPECT_EQ(t->footY, 8);   // a depth of 6 reads back as 8
    EXPECT_EQ(t->theme, THEME_THUNDER);
    EXPECT_EQ(t->group, grCANNON);
    EXPECT_STREQ(t->mana, "tts");
    EXPECT_STREQ(t->soundNames[SND_MISC0], "a.wav");
    EXPECT_STREQ(t->soundNames[SND_MISC1], "b.wav");
    EXPECT_STREQ(t->className, "Gun");

    // A faulty attribute list and a piece of the assertion it must raise. The cases cover a size
    // over the limit, an unknown name, a text that is too long, a value of the wrong kind,
    // unusable keys and an attribute set twice.
    struct Bad {
        const char* attrs;
        const char* assertion;
    } bads[] = {
        {"foot_x = 9;", "ts->footX <= maxFootpadInTilesX"},
        {"group = \"nonsense\";", "ts->group != NO_GROUP"},
        {"mana = \"abcdefghij\";", "strlen(attributeValue->p2->string) <= 9"},
        {"cost = \"12\";", "attributeValue->p2->btype == BT_NUMBER"},
        {"theme = wind;", "attributeValue->p2->btype == BT_STRING_CONSTANT"},
        {"rangeConst = 3;", "'false'"},
        {"noSuchKey = 3;", "'0'"},
        {"maxHitPoints = 3; maxHitPoints = 4;", "maxHitPoints == 0"},
    };
    for (const Bad& b : bads) {
        r = load(std::string("typename t { ") + b.attrs + " }" + oneFrame);
        EXPECT_NE(r.log.find(b.assertion), std::string::npos) << b.attrs << "\n" << r.log;
    }
}

// Whichever flag comes second finds the first one already set. Each order therefore raises a
// different assertion, and both have to be tried.
TEST_F(TypeLangTest, ShadowFlagsExcludeEachOther)
{
    Loaded r = load(std::string("typename t typeflags shadow flyershadow;") + oneFrame);
    EXPECT_NE(r.log.find("!(ts->typeFlags & TYPE_FLAG_SHADOW)"), std::string::npos) << r.log;
    r = load(std::string("typename t typeflags flyershadow shadow;") + oneFrame);
    EXPECT_NE(r.log.find("!(ts->typeFlags & TYPE_FLAG_FLYER_SHADOW)"), std::string::npos) << r.log;
    r = load(std::string("typename t typeflags notreal Walker;") + oneFrame);
    EXPECT_EQ(r.t->typeFlags & 0x28000000u, 0x28000000u);
    EXPECT_EQ(r.t->genus & (gNOT_REAL | gWALKER), gNOT_REAL | gWALKER);
}

TEST_F(TypeLangTest, FinishTypeDerivations)
{
    Loaded r = load(std::string("typename t") + oneFrame);
    EXPECT_FLOAT_EQ(r.t->constructionRate, 10.0f);
    // The mask covers the two drop flags. 0x2 is the default for a type that names neither, a rim
    // flag alone gives 0x4, and the emplacement further down ends up with both.
    EXPECT_EQ(r.t->typeFlags & 0x6u, 0x2u);   // neither flag: may drop on isle
    EXPECT_FLOAT_EQ(r.t->cost, 0.0f);         // no group, no default cost
    EXPECT_STREQ(r.t->mana, "");

    r = load(std::string("typename t typeflags mayDropOnRim; { group = \"cannon\"; level = 2; theme = \"sun\"; }") + oneFrame);
    // No cost is written in this text, so the 400 is derived while finishing. The same goes for
    // the mana string, two letters at level 2 for the sun theme, and for the 1200 and three
    // letters of the walker below.
    EXPECT_FLOAT_EQ(r.t->cost, 400.0f);
    EXPECT_EQ(r.t->genus & gGUN_GROUP, gGUN_GROUP);
    EXPECT_STREQ(r.t->mana, "ss");
    EXPECT_EQ(r.t->typeFlags & 0x6u, 0x4u);

    r = load(std::string("typename t typeflags walker; { group = \"walker\"; level = 3; theme = \"rain\"; }") + oneFrame);
    EXPECT_FLOAT_EQ(r.t->cost, 1200.0f);
    EXPECT_STREQ(r.t->mana, "rrs");
    EXPECT_TRUE(r.t->typeFlags & TYPE_FLAG_CONTAINER);
    EXPECT_TRUE(r.t->typeFlags & TYPE_FLAG_NEEDS_PRODUCER);
    EXPECT_EQ(r.t->containedListFlags, 0x10u);

    r = load(std::string("typename t typeflags walker balloon; { group = \"balloon\"; }") + oneFrame);
    // The type has both the walker and the balloon flag, yet it gets the balloon's list bit alone
    // and not 0x10 as well.
    EXPECT_EQ(r.t->containedListFlags, 0x20u);
    EXPECT_FLOAT_EQ(r.t->cost, 400.0f);

    r = load(std::string("typename t typeflags bomb; { cost = 300; }") + oneFrame);
    EXPECT_EQ(r.t->impliedListFlags, 1u);

    r = load(std::string("typename t typeflags vortex; { group = \"battery\"; }") + oneFrame);
    EXPECT_EQ(r.t->genus & gBATTERY_GROUP, gBATTERY_GROUP);
    EXPECT_EQ(r.t->typeFlags & 0x10084000u, 0x10084000u);

    r = load(std::string("typename t typeflags emplacement; { foot_x = 3; foot_y = 3; }") + oneFrame);
    EXPECT_EQ(r.t->genus & gDROPBLOCKING, gDROPBLOCKING);
    EXPECT_EQ(r.t->typeFlags & 0x6u, 0x6u);

    r = load(std::string("typename t typeflags buried saveQB;") + oneFrame);
    EXPECT_NE(r.log.find("(typeFlags & TYPE_FLAG_SAVE_Q16) == 0"), std::string::npos) << r.log;

    // An explicit cost does not survive here: the priest ends at 0 although the text says 99. The
    // guy flag below has the same effect on an ordinary record.
    r = load(std::string("typename t { group = \"walker\"; cost = 99; maxHitPoints = 120; }") + oneFrame, TYPE_PRIEST);
    EXPECT_FLOAT_EQ(r.t->cost, 0.0f);
    EXPECT_STREQ(r.t->mana, "");
    r = load(std::string("typename t typeflags guy; { cost = 99; }") + oneFrame);
    EXPECT_FLOAT_EQ(r.t->cost, 0.0f);

    r = load(std::string("typename t { maxUsage = 2; }") + oneFrame);
    EXPECT_TRUE(r.t->typeFlags & TYPE_FLAG_USES_POWER);
}

TEST_F(TypeLangTest, PickFrameFallbacks)
{
    Loaded r = load("typename t\n"
                    " BA 0 : : \"x\" # 0 ;\n BA 1 : : \"x\" # 0 ;\n BC 0 : hard : \"x\" # 0 ;\n");
    // Orientation D has no frames, so the search falls back to A, where frames 0 and 1 both fit.
    // Either is a correct answer, so the test repeats the call and accepts both.
    for (int i = 0; i < 10; ++i) {
        int f = r.t->pickFrame('B', 'D', -1);
        EXPECT_TRUE(f == 0 || f == 1) << f;
    }
    // A flag that no candidate carries gives -1, even after the fallback. Likewise the hard frame
    // under C is not offered to a caller asking for A.
    EXPECT_EQ(r.t->pickFrame('B', 'D', 4), -1);
    EXPECT_EQ(r.t->pickFrame('B', 'C', 0x40), 2);
    EXPECT_EQ(r.t->pickFrame('B', 'A', 0x40), -1);
    EXPECT_EQ(r.t->pickFrame('Z', 'A', -1), -1);
}

TEST_F(TypeLangTest, FindTypeNumBeforeAndAfterTable)
{
    // Without a table the lookup must answer -1 for a valid name too, just as it does later for an
    // unknown one.
    freeTypes();
    EXPECT_EQ(findTypeNum("priest"), -1);
    Loaded r = load(std::string("typename t") + oneFrame, TYPE_PRIEST);
    EXPECT_EQ(findTypeNum("PRIEST"), TYPE_PRIEST);
    EXPECT_EQ(findTypeNum("noSuchType"), -1);
    EXPECT_EQ(r.t->getTypeNum(), TYPE_PRIEST);
}

TEST_F(TypeLangTest, NodePoolHoldsTenThousand)
{
    // Each frame takes seven nodes and a list cell: 1300 frames fit, 1300
    // more do not.
    std::string small = "typename t\n", big = "typename t\n";
    // At about eight nodes a frame, 1200 frames use some 9600 of the 10000 nodes, while the 2600
    // of the larger text would need more than 20000.
    for (int i = 0; i < 1200; ++i)
        small += " A 0 : : \"x\" # 0 ;\n";
    for (int i = 0; i < 2600; ++i)
        big += " A 0 : : \"x\" # 0 ;\n";
    Loaded r = load(small);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.t->numFrames, 1200);
    r = load(big);
    // Running out of nodes must both fail the parse and raise the assertion.
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("nextBud - budArray < 10000"), std::string::npos);
#if QM_LEAK_CHECK
    // The texts of the tokens past the end of the pool are freed too.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST_F(TypeLangTest, ThemeByElementLetterTable)
{
    // Case makes no difference to the four real themes. The word none does not produce THEME_NONE,
    // though an unknown word such as Ash does.
    struct Case {
        const char* theme;
        int element;
    } cases[] = {{"wind", THEME_WIND}, {"Rain", THEME_RAIN}, {"thunder", THEME_THUNDER}, {"SUN", THEME_SUN},
                 {"Ash", THEME_NONE}, {"none", THEME_WIND}};   // letters from 'Z' on count as wind
    for (const Case& c : cases) {
        Loaded r = load(std::string("typename t { theme = \"") + c.theme + "\"; }" + oneFrame);
        EXPECT_EQ(r.t->theme, c.element) << c.theme;
    }
}

TEST_F(TypeLangTest, RecordOperations)
{
    Loaded r = load("typename t { foot_x = 3; foot_y = 2; height = 2; maxHitPoints = 120; }\n"
                    " BF 0 : : \"x\" # 0 ;\n BP 0 : rim : \"x\" # 0 ;\n",
                    TYPE_PRIEST);
    VeltType* t = r.t;
    // The fallback letters keep the corners the sides support: B/A -> B/F.
    EXPECT_EQ(t->pickFrame('B', 'A', -1), 0);
    EXPECT_EQ(t->findFrameByFlagByte('B', 'P', FF_RIM), 1);

    int w, d;
    t->getFootprint(&w, &d, false);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(d, 2);
    t->getFootprint(&w, &d, true);
    // With the last argument true the depth includes the type's height: 2 + 2 = 4.
    EXPECT_EQ(d, 4);
    BoardRect rect;
    t->getFootprintRect(&rect, 10, 20, 0);
    // The position given is the far corner, and both corners are inclusive. For 3 by 2 cells at
    // (10, 20) the near corner is 10 - 3 + 1 = 8 and 20 - 2 + 1 = 19. With the height counted in,
    // y starts at 20 - 4 + 1 = 17.
    EXPECT_FLOAT_EQ(rect.x0, 8);
    EXPECT_FLOAT_EQ(rect.y0, 19);
    EXPECT_FLOAT_EQ(rect.x1, 10);
    EXPECT_FLOAT_EQ(rect.y1, 20);
    t->getFootprintRect(&rect, 10, 20, 1);
    EXPECT_FLOAT_EQ(rect.y0, 17);
    t->getFootprintRect(&rect, 1, 300, 0);   // corners held on the board
    // The plain sum would be 1 - 3 + 1 = -1, so x is raised to 1, and y is lowered from 300 to
    // 255.
    EXPECT_FLOAT_EQ(rect.x0, 1);
    EXPECT_FLOAT_EQ(rect.y1, 255);
    t->getFootprintRectAbove(&rect, 10, 20);
    // Starts one cell before the rectangle that includes the height: 8 - 1 = 7 and 17 - 1 = 16.
    EXPECT_FLOAT_EQ(rect.x0, 7);
    EXPECT_FLOAT_EQ(rect.y0, 16);

    EXPECT_EQ(t->getMaxHitPoints(), 120);
    // While the tutorial runs, this record reports a quarter of its hit points, 120 / 4 = 30. The
    // switch is global, so it is set back to 0 for the tests that follow.
    tutorialRunning = 1;
    EXPECT_EQ(t->getMaxHitPoints(), 30);
    tutorialRunning = 0;

    // Setting a usage from code raises the power flag as well, just as the maxUsage attribute does
    // in a definition.
    t->setMaxUsage(POWER_WIND, 3);
    EXPECT_TRUE(t->typeFlags & TYPE_FLAG_USES_POWER);
    EXPECT_FLOAT_EQ(t->getMaxUsage(POWER_WIND), 3);
}
