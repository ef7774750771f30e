/*
 * Checks how translation files are parsed and how texts are looked up in the chosen language. The
 * fixture points the base path at a scratch directory, the tests write files into its "d" folder,
 * load them, choose a language and translate. The loaded tables are global, so they are reset
 * before and after each of those tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/BaseFile.h"
#include "shell/xlat.h"
#include "tests/shell/fileTestUtil.h"

namespace {

class TranslationTest : public ::testing::Test {
protected:
    TestDir dir;
    void SetUp() override
    {
        resetTranslations();
        setBasePath1(dir.path.c_str());
    }
    void TearDown() override
    {
        resetTranslations();
        setBasePath1("");
    }
};

TEST_F(TranslationTest, EntriesKeysAndLanguages)
{
    // Text before the first "*" is skipped; then come the key, "-", the translation and "=". Lines
    // of a key are joined by '\n', a line such as "*Zeilen" does not open a new entry, and a
    // repeated key takes its later translation.
    dir.write("d/xlat.german",
              "notes are ignored\r\n"
              "*\r\nYes\r\n-\r\nJa\r\n=\r\n"
              "*\r\nTwo\r\nLines\r\n-\r\nZwei\r\n*Zeilen\r\n=\r\n"
              "*\r\nEmpty\r\n-\r\n=\r\n"
              "*\r\nTwice\r\n-\r\nerst\r\n=\r\n"
              "*\r\nTwice\r\n-\r\nzweit\r\n=\r\n"
              "*\r\nLost\r\n-\r\nverloren\r\n=");
    dir.write("d/xlat.portuguese", "*\nYes\n-\nSim\n=\n*\nOnly here\n-\nSomente\n=\n");
    EXPECT_EQ(loadTranslationFiles(), 1);

    const char* yes = "Yes";
    setLanguage(LANG_ENGLISH);
    EXPECT_EQ(translate(yes), yes);   // the same pointer

    setLanguage(LANG_GERMAN);
    EXPECT_STREQ(translate("Yes"), "Ja");
    EXPECT_STREQ(translate("Two\nLines"), "Zwei\n*Zeilen");
    EXPECT_STREQ(translate("Empty"), "");
    EXPECT_STREQ(translate("Twice"), "zweit");
    EXPECT_STREQ(translate("Lost"), "Lost");       // its '=' line lost its last byte
    EXPECT_STREQ(translate("Only here"), "Only here");

    setLanguage(LANG_PORTUGUESE);
    EXPECT_STREQ(translate("Yes"), "Sim");
    EXPECT_STREQ(translate("Ja"), "Ja");
    EXPECT_STREQ(translate("Empty"), "Empty");     // German only
    EXPECT_STREQ(translate("Only here"), "Somente");
}

TEST_F(TranslationTest, EmptyAndMissingFiles)
{
    dir.write("d/xlat.german", "");
    // An empty file counts as loaded, a missing one does not.
    EXPECT_EQ(loadTranslationFile(LANG_GERMAN, "xlat.german"), 1);
    EXPECT_EQ(loadTranslationFile(LANG_PORTUGUESE, "xlat.portuguese"), 0);
    setLanguage(LANG_GERMAN);
    EXPECT_STREQ(translate("Yes"), "Yes");
}

TEST_F(TranslationTest, TranslationsReadingOtherArgumentsAreLeftOut)
{
    // The first translation reads a number as a string and is refused. The second changes the
    // order but keeps argument 0 a string and argument 1 a number, so it stays.
    dir.write("d/xlat.german",
              "*\n%d islands\n-\n%s Inseln\n=\n"
              "*\n%s owns %d\n-\n%1!d! gehört %0!s!\n=\n");
    EXPECT_EQ(loadTranslationFile(LANG_GERMAN, "xlat.german"), 1);
    setLanguage(LANG_GERMAN);
    EXPECT_STREQ(translate("%d islands"), "%d islands");
    EXPECT_STREQ(translate("%s owns %d"), "%1!d! gehört %0!s!");
}

TEST(Languages, NamesAndNumbers)
{
    EXPECT_EQ(languageByName("german"), LANG_GERMAN);
    // Names must match in letter case, and an unknown one falls back to English.
    EXPECT_EQ(languageByName("German"), LANG_ENGLISH);
    EXPECT_EQ(languageByName("klingon"), LANG_ENGLISH);
    EXPECT_STREQ(languageName(LANG_PORTUGUESE), "portuguese");
    EXPECT_EQ(translationHash(""), 0u);
    EXPECT_EQ(translationHash("\x80\x80\x01"), 1u);
}

}  // namespace
