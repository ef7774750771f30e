/*
 * Exercises the configuration store, from single lines of text up to the files that are loaded at
 * start and written back. Most tests append text to theConfiguration, read keys back through the
 * fixture's get, and compare the expanded values. The ConfigTest fixture empties the shared global
 * configurations before and after each test, since they would otherwise carry keys over.
 * ConfigFilesTest adds a private directory that serves as the home, so that loadConfiguration
 * finds its files under d/. Messages are checked by pointing traceStream at a temporary stream,
 * and assertions by counting calls of assertDialogHook.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <unistd.h>
#include <vector>

#include "shell/BaseFile.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "shell/trace.h"
#include "tests/shell/fileTestUtil.h"

namespace {

// Captures the trace lines written while it lives.
struct TraceCapture {
    FILE* file = tmpfile();
    // Member initialisers run before the constructor body, so this holds the old stream before
    // traceStream is replaced.
    FILE* previous = traceStream;
    TraceCapture() { traceStream = file; }
    ~TraceCapture()
    {
        // The old stream goes back first, so that traceStream never points at a closed file.
        traceStream = previous;
        if (file)
            fclose(file);
    }
    std::string text()
    {
        // Buffered lines are flushed, then everything is read from the start. The loop stops at
        // end of file, so later trace lines are added there and another call returns the whole
        // text again.
        fflush(file);
        rewind(file);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file)) > 0)
            s.append(buf, n);
        return s;
    }
};

class ConfigTest : public ::testing::Test {
protected:
    // Brings the globals to a known state. With environment at 0, names that begin with an
    // underscore are looked up as ordinary keys. The callback is dropped because a test may
    // install one that counts into its own local variable.
    void SetUp() override
    {
        theConfiguration.clear();
        globalConfiguration.clear();
        fortConfiguration.clear();
        languageConfiguration.clear();
        theConfiguration.changed = 0;
        globalConfiguration.changed = 0;
        theConfiguration.environment = 0;
        configChangeCallback = nullptr;
    }
    // The same reset runs afterwards, so tests outside this fixture do not inherit keys or a
    // callback.
    void TearDown() override { SetUp(); }

    // Looks a key up and hands back its expanded value; found, when given, receives the result of
    // the lookup, 1 or 0. The static buffer is overwritten by each call, but the returned string
    // is a copy, so earlier results stay valid.
    static std::string get(const char* key, int* found = nullptr)
    {
        static char buf[LONGEST_SYMBOL];
        int f = theConfiguration.get(key, buf, sizeof buf);
        if (found)
            *found = f;
        return buf;
    }
};

TEST_F(ConfigTest, ValuesAreMatchedQuotedEscapedAndExpanded)
{
    // The text mixes line ends, blanks and quoting on purpose. A backquote makes the next quote or
    // brace literal, and `t and `n stand for tab and newline. For built, the inner {prefix} gives
    // home first, and then {home.title} gives Home Page.
    theConfiguration.appendText(
        "[Section]\r\n"
        "key=1\r\n"
        "key = 2\r\n"
        "   spaced = 3\n"
        "TABBED\t= 4\r\n"
        "keyX = 5\r\n"
        "quoted = \"a // b\" // comment\r\n"
        "unquoted = a // b\r\n"
        "escapedQuote = say `\"hi`\"\r\n"
        "trailing = \"v   \"\r\n"
        "braces = `{ref`}\r\n"
        "controls = a`tb`nc\r\n"
        "ref = <{target}>\r\n"
        "target = T\r\n"
        "missing = {nowhere}\r\n"
        "withDefault = {nowhere|plan b}\r\n"
        "defaultRef = {nowhere|{target}!}\r\n"
        "built = {{prefix}.title}\r\n"
        "prefix = home\r\n"
        "home.title = \"Home Page\"\r\n"
        "// commented = 9\r\n");
    const struct {
        const char* key;
        const char* value;
    } table[] = {
        {"key", "1"},                   // the first line wins
        {"KEY", "1"},                   // keys ignore case
        {"spaced", "3"},                // leading blanks
        {"tabbed", "4"},                // blank between key and '='
        {"keyX", "5"},
        {"quoted", "a // b"},           // "//" inside quotes stays
        {"unquoted", "a"},              // "//" outside quotes ends, blanks trimmed
        {"escapedQuote", "say \"hi\""},
        {"trailing", "v"},
        {"braces", "{ref}"},
        {"controls", "a\tb\nc"},
        {"ref", "<T>"},
        {"missing", "{Not Found:NOWHERE}"},
        {"withDefault", "plan b"},
        {"defaultRef", "T!"},
        {"built", "Home Page"},         // a nested reference builds the name
    };
    for (const auto& row : table) {
        int found = 0;
        EXPECT_EQ(get(row.key, &found), row.value) << row.key;
        EXPECT_EQ(found, 1) << row.key;
    }
    int found = 1;
    // The line is a comment, so the key is not found and the value comes back empty.
    EXPECT_EQ(get("commented", &found), "");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(get("ke", &found), "");   // a prefix of a key is not the key
    EXPECT_EQ(found, 0);
}

TEST_F(ConfigTest, ReferencesThatLoopEndWithATraceLine)
{
    // Three kinds of loop: a key that names itself, a pair that name each other, and a fan in
    // which each level repeats the next four times. Without a stop, each round of the fan would
    // multiply the work by 64.
    theConfiguration.appendText(
        "self = a{self}b\r\n"
        "ping = {pong}\r\n"
        "pong = x{ping}\r\n"
        "fan0 = {fan1}{fan1}{fan1}{fan1}\r\n"
        "fan1 = {fan2}{fan2}{fan2}{fan2}\r\n"
        "fan2 = {fan3}{fan3}{fan3}{fan3}\r\n"
        "fan3 = {fan0}ab\r\n");
    TraceCapture capture;
    // The inner {self} expands to nothing, which leaves the a and b around it.
    EXPECT_EQ(get("self"), "ab");
    EXPECT_EQ(get("ping"), "x");
    // Four times four times four gives 64 copies of fan3. In each one {fan0} is dropped as a loop
    // and "ab" stays, so the length is 128. Repeating a key side by side is therefore no loop;
    // only a key still being expanded is.
    EXPECT_EQ(get("fan0").size(), 2u * 4 * 4 * 4);
    std::string log = capture.text();
    EXPECT_NE(log.find("refers to itself"), std::string::npos) << log;
}

TEST_F(ConfigTest, NamedAndNewerConfigurationsComeFirst)
{
    // A dotted name is tried as configuration plus key first. While "global" holds no speed, the
    // lookup falls back to the line whose key is literally global.speed.
    theConfiguration.appendText("speed = 1\r\nglobal.speed = 9\r\nshared = old\r\n");
    EXPECT_EQ(get("global.speed"), "9");   // no key in "global": the whole name
    globalConfiguration.appendText("speed = 5\r\n");
    EXPECT_EQ(get("global.speed"), "5");
    EXPECT_EQ(get("GLOBAL.SPEED"), "5");
    // The 5 in globalConfiguration does not displace the plain key in theConfiguration.
    EXPECT_EQ(get("speed"), "1");
    {
        // A configuration registers itself when constructed and is searched before older ones,
        // even though the lookup is made through theConfiguration. Its destructor at the end of
        // this block takes it out again, so shared reads old afterwards.
        Configuration newer;
        newer.appendText("shared = new\r\n");
        EXPECT_EQ(get("shared"), "new");
        EXPECT_EQ(Configuration::find("GLOBAL"), &globalConfiguration);
        EXPECT_EQ(Configuration::find("nothing"), nullptr);
    }
    EXPECT_EQ(get("shared"), "old");
}

TEST_F(ConfigTest, SetReplacesEveryAssignmentAndPicksTheNamedTarget)
{
    theConfiguration.appendText("[A]\r\nk = 1\r\n  k=2\r\nother = {k}\r\n[END]\r\n");
    // The result is 1 because k already had an assignment, and 0 on the next line because other2
    // is new.
    EXPECT_EQ(theConfiguration.set("k", "{other2}"), 1);
    EXPECT_EQ(theConfiguration.set("other2", "z"), 0);
    EXPECT_EQ(theConfiguration.changed, 1);
    EXPECT_EQ(get("other"), "z");   // stored raw, expanded when read
    // Both spellings of the old assignment must be gone. The first matching line wins on reading,
    // so one left above the new value would hide it.
    std::string text = theConfiguration.getText();
    EXPECT_EQ(text.find("k = 1"), std::string::npos);
    EXPECT_EQ(text.find("k=2"), std::string::npos);
    EXPECT_NE(text.find("k = \"{other2}\""), std::string::npos) << text;

    // The prefix selects the target and is not stored: the line lands in globalConfiguration as
    // plain speed, and that configuration's changed flag is the one raised.
    EXPECT_EQ(theConfiguration.set("global.speed", "3"), 0);
    EXPECT_EQ(std::string(globalConfiguration.getText()), "speed = \"3\"\r\n");
    EXPECT_EQ(globalConfiguration.changed, 1);
    EXPECT_EQ(get("global.speed"), "3");
}

TEST_F(ConfigTest, SectionsAreFoundListedAndCopied)
{
    // Two names on one line open the same section. A bracket after leading blanks is ordinary
    // text, so it must not end the section.
    theConfiguration.appendText(
        "[ARGS]\r\na=1\r\n[page.one] [alias]\r\nline one\r\n  [indented] is text\r\n"
        "[page.two]\r\n[END]\r\nx = 1\r\n");
    int length = -1;
    // The section is given as a pointer and a length, so the comparison takes exactly that many
    // characters.
    const char* s = theConfiguration.getSection("END", &length);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s, (size_t)length), "x = 1\r\n");
    // The name may be given with or without its brackets.
    s = theConfiguration.getSection("[alias]", &length);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s, (size_t)length), "line one\r\n  [indented] is text\r\n");
    EXPECT_EQ(theConfiguration.getSection("missing", &length), nullptr);

    char names[256];
    // The prefix is matched without regard to case, and each name is followed by a semicolon. The
    // name alias shares a line with page.one but lacks the prefix, so it is left out.
    theConfiguration.listSections("PAGE.", names, sizeof names);
    EXPECT_STREQ(names, "page.one;page.two;");
    EXPECT_EQ(theConfiguration.copySection("page.two"), nullptr);   // empty
    char* copy = theConfiguration.copySection("ARGS");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "a=1\r\n");
    // The copy belongs to the caller and is released with free.
    free(copy);
}

TEST_F(ConfigTest, ArgumentsSplitAtSemicolonsAndIncludeFiles)
{
    TestDir dir;
    dir.write("inc.cfg", "fromFile = yes\r\na = file\r\n");
    // The / operator binds tighter than +, so each path is complete before it is joined to the
    // arguments. One file reference follows a blank, the other a semicolon, and the second names a
    // file that does not exist.
    std::string args = "a=1;b=2 @" + dir / "inc.cfg" + ";c=3;@" + dir / "absent.cfg";
    theConfiguration.appendArgs(args.c_str());
    std::string text = theConfiguration.getText();
    // The included text is placed before the arguments, so a reads as file although a=1 was given
    // as well. The blank in front of the @ stays with b, and the absent file adds nothing.
    EXPECT_EQ(text, "fromFile = yes\r\na = file\r\na=1\r\nb=2 \r\nc=3\r\n");
    EXPECT_EQ(get("c"), "3");

    // Far more separators than a fixed buffer would take.
    theConfiguration.clear();
    std::string many;
    for (int i = 0; i < 500; ++i) {
        many += 'k';
        many += std::to_string(i);
        many += '=';
        many += std::to_string(i);
        many += ';';
    }
    theConfiguration.appendArgs(many.c_str());
    // The last pair is the one that would be lost if splitting stopped early.
    EXPECT_EQ(get("k499"), "499");
}

TEST_F(ConfigTest, LongLinesAreBounded)
{
    std::string longValue(1000, 'v');
    TraceCapture capture;
    theConfiguration.addFormatted("long = %s", longValue.c_str());
    std::string text = theConfiguration.getText();
    // The formatted line would be 1007 characters, 7 for "long = " and 1000 for the value. It is
    // cut to 255, and the line end adds 2.
    EXPECT_EQ(text.size(), 255u + 2u);
    EXPECT_NE(capture.text().find("cut"), std::string::npos);
}

TEST_F(ConfigTest, EnvironmentAndOtherFilesAreReferenced)
{
    TestDir dir;
    // The reference below says MissionA while the file is named in capitals, so on a file system
    // that minds case the name must be put in upper case before the path is built.
    dir.write("MISSIONA.txt", "title = \"The {kind} Isle\"\r\n");
    // missionSpec is the path template for names that begin with @; {local.1} receives the name.
    std::string spec = "missionSpec = \"" + dir.path + "/{local.1}.txt\"\r\n";
    theConfiguration.appendText(spec.c_str());
    theConfiguration.appendText("kind = Floating\r\ntitleRef = {@MissionA.title}\r\nbare = [{@}]\r\n");
    theConfiguration.appendText("home = {_QM_CONFIG_TEST_VAR}\r\n_QM_CONFIG_TEST_VAR = key\r\n");
    // The title comes from the mission file, but its {kind} is filled from theConfiguration, so
    // text from another file is expanded like any other.
    EXPECT_EQ(get("titleRef"), "The Floating Isle");
    EXPECT_EQ(get("bare"), "[]");
    setenv("QM_CONFIG_TEST_VAR", "env", 1);
    EXPECT_EQ(get("home"), "key");   // the environment only where allowed
    // With the flag set, {_QM_CONFIG_TEST_VAR} reads the variable named without the underscore.
    // Once that variable is unset, the key of the same name supplies the value again.
    theConfiguration.environment = 1;
    EXPECT_EQ(get("home"), "env");
    unsetenv("QM_CONFIG_TEST_VAR");
    EXPECT_EQ(get("home"), "key");
}

TEST_F(ConfigTest, ScrambledFilesAreReadAndPlainFilesStayPlain)
{
    TestDir dir;
    std::string plain = std::string(optionsMarker()) + "\r\nsecret = 42\r\n";
    std::string scrambled = plain;
    scrambleBytes((unsigned char*)scrambled.data(), scrambled.size());
    // With the marker line in front, scrambled text has zeros at bytes 0 and 2. The write-back
    // test looks for the same two bytes.
    ASSERT_EQ(scrambled[0], 0);
    ASSERT_EQ(scrambled[2], 0);
    dir.write("s.cfg", scrambled);
    dir.write("p.cfg", "open = 7\r\n");
    theConfiguration.loadFile((dir / "s.cfg").c_str());
    theConfiguration.loadFile((dir / "p.cfg").c_str());
    // Loading a file that does not exist must leave the keys of the two files before it in place.
    theConfiguration.loadFile((dir / "none.cfg").c_str());
    EXPECT_EQ(get("secret"), "42");
    EXPECT_EQ(get("open"), "7");
    EXPECT_EQ(std::string(optionsMarker()), "mQdsT");
}

TEST_F(ConfigTest, AccessorsReadTemplatesAndAssign)
{
    theConfiguration.appendText("n = 12abc\r\none = 1\r\npair = {local.1}-{local.2}\r\nname = Ann\r\n");
    // The number ends at the first character that is not a digit, and an absent key counts as 0.
    EXPECT_EQ(configInt("n"), 12);
    EXPECT_EQ(configInt("absent"), 0);
    EXPECT_EQ(configIntEquals("one", 1), 1);
    EXPECT_EQ(configIntEquals("n", 1), 0);
    EXPECT_EQ(configIntEquals("absent", 1), 0);
    int v = 12;
    // The result tells whether the variable had to change: 12 already matches, while 3 is
    // overwritten and gives 1.
    EXPECT_EQ(configIntUpdate("n", &v), 0);
    v = 3;
    EXPECT_EQ(configIntUpdate("n", &v), 1);
    EXPECT_EQ(v, 12);

    char buffer[512] = "Ann";
    EXPECT_EQ(configString("name", buffer), 0);
    strcpy(buffer, "x");
    EXPECT_EQ(configString("name", buffer), 1);
    EXPECT_STREQ(buffer, "Ann");
    char* held = strdup("ANN");
    EXPECT_EQ(configStringAlloc("name", &held), 0);   // case does not count
    free(held);
    // A null pointer counts as different from any value, so a new string is allocated, which the
    // caller frees.
    held = nullptr;
    EXPECT_EQ(configStringAlloc("name", &held), 1);
    EXPECT_STREQ(held, "Ann");
    free(held);

    EXPECT_STREQ(configText("pair", "a", "b"), "a-b");
    // Parameters come back as given, never read as configuration.
    EXPECT_STREQ(configText("pair", "{name} `n", "say \"{_HOME}\" // no\nend"),
                 "{name} `n-say \"{_HOME}\" // no\nend");
    EXPECT_STREQ(configText("absent"), "");
    char out[64];
    // This call takes the template itself, where configText takes the key of one.
    EXPECT_STREQ(configTextInto(out, "<{local.1}>", sizeof out, "p"), "<p>");
    // Items count from 0, and an index past the last gives an empty string.
    EXPECT_STREQ(configListItem("a;bb;c", 1), "bb");
    EXPECT_STREQ(configListItem("a;bb;c", 5), "");
    EXPECT_EQ(Configuration::find("local"), nullptr);   // the scratch one is gone

    int calls = 0;
    static int* counter;
    // The callback captures nothing, so it reaches the local count through a static pointer. The
    // pointer is only good during this test, which is why the fixture drops the callback
    // afterwards.
    counter = &calls;
    configChangeCallback = [] { ++*counter; };
    TraceCapture capture;
    // Blanks around the assignment and the quotes around the value are taken off before it is
    // stored. The first assignment is traced as added, the second as a plain change.
    configAssign("  fresh = \"new value\"  ");
    configAssign("fresh=again");
    configAssign(" = nothing");
    std::string log = capture.text();
    EXPECT_NE(log.find("ADDED keyword: fresh = \"new value\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nfresh = \"again\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("No keyword specified.\n"), std::string::npos) << log;
    // The assignment without a keyword changes nothing, so it does not reach the callback.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(configSetInt("count", -5), 0);
    EXPECT_EQ(configInt("count"), -5);
}

TEST_F(ConfigTest, SubscriberIdsFitIn27BitsAboveSixtyFour)
{
    for (int i = 0; i < 200; ++i) {
        int id = generateSubId();
        EXPECT_GT(id, 64);
        // The largest id allowed is 134217727, one below 2 to the power of 27.
        EXPECT_LT(id, 1 << 27);
    }
}

// ---- files, load order and the options write-back -----------------------

class ConfigFilesTest : public ConfigTest {
protected:
    TestDir dir;
    std::string savedHome;
    // Stays empty when the current directory cannot be read, and then TearDown does not try to
    // return to it.
    char savedCwd[512] = "";
    const char* savedIdentity = nullptr;
    std::string identity, user;
    // These tell a variable that was set but empty from one that was not set at all.
    bool hadIdentity = false, hadUser = false;

    void SetUp() override
    {
        ConfigTest::SetUp();
        savedHome = homeDirectory;
        if (!getcwd(savedCwd, sizeof savedCwd))
            savedCwd[0] = '\0';
        if (const char* v = getenv("IDENTITY")) {
            hadIdentity = true;
            // The value is copied because changing the environment may invalidate the pointer that
            // getenv returned.
            identity = v;
        }
        if (const char* v = getenv("USER")) {
            hadUser = true;
            user = v;
        }
        // Whoever runs the tests may have these set, and loadConfiguration picks an extra file by
        // them. A test that wants that file sets them itself.
        unsetenv("IDENTITY");
        unsetenv("USER");
        snprintf(homeDirectory, sizeof homeDirectory, "%s", dir.path.c_str());
    }
    void TearDown() override
    {
        snprintf(homeDirectory, sizeof homeDirectory, "%s", savedHome.c_str());
        // A test may have moved into its private directory, which is removed when the fixture is
        // destroyed, so the process leaves it first.
        if (savedCwd[0] && chdir(savedCwd) != 0)
            ADD_FAILURE() << "cannot return to " << savedCwd;
        if (hadIdentity)
            setenv("IDENTITY", identity.c_str(), 1);
        else
            unsetenv("IDENTITY");
        if (hadUser)
            setenv("USER", user.c_str(), 1);
        else
            unsetenv("USER");
        setBasePath1("");
        setBasePath2("");
        ConfigTest::TearDown();
    }
};

TEST_F(ConfigFilesTest, LoadOrderGivesPrecedence)
{
    // Each stronger file defines some of the keys of the weaker ones, so each key shows one step
    // of the order. For example, c stands in setup, dev and options, and must read as options.
    dir.write("d/setup.cfg", "a = setup\r\nb = setup\r\nc = setup\r\nd = setup\r\ne = setup\r\n");
    dir.write("d/dev.cfg", "d = dev\r\nc = dev\r\n");
    dir.write("d/options.cfg", "c = options\r\nb = options\r\n");
    dir.write("d/user.cfg", "b = user\r\na = user\r\n");
    dir.write("d/Tester.cfg", "a = identity\r\n");
    // An empty IDENTITY counts as none, so USER names the file, here Tester.cfg.
    setenv("IDENTITY", "", 1);
    setenv("USER", "Tester", 1);
    loadConfiguration(nullptr, "e=args;f=1", 10, 62);
    EXPECT_EQ(get("e"), "args");
    EXPECT_EQ(get("a"), "identity");
    EXPECT_EQ(get("b"), "user");
    EXPECT_EQ(get("c"), "options");
    EXPECT_EQ(get("d"), "dev");
    EXPECT_EQ(get("version"), "v10.62");
    EXPECT_EQ(configInt("MINOR_VERSION"), 62);
    char real[512];
    // The temporary directory may lie behind a symbolic link, and the install directory is
    // reported with links resolved.
    ASSERT_NE(realpath(dir.path.c_str(), real), nullptr);
    EXPECT_EQ(get("InstallDir"), real);
    EXPECT_EQ(std::string(configDataDirectory()), std::string(real) + "/d/");
    char names[512];
    theConfiguration.listSections("", names, sizeof names);
    // Sections stand from strongest to weakest, because the first line with a key wins.
    EXPECT_STREQ(names, "ARGS;Tester.cfg;user.cfg;options.cfg;dev.cfg;setup.cfg;END;");

    // Without IDENTITY and USER there is no identity section.
    unsetenv("USER");
    // A second load replaces the text of the first; otherwise the sections would be listed twice.
    loadConfiguration(nullptr, nullptr, 10, 62);
    theConfiguration.listSections("", names, sizeof names);
    EXPECT_STREQ(names, "ARGS;user.cfg;options.cfg;dev.cfg;setup.cfg;END;");
}

TEST_F(ConfigFilesTest, DataDirectoryIsFoundAboveTheHome)
{
    dir.write("d/setup.cfg", "where = above\r\n");
    dir.mkdirs("bin");
    // The home has no d directory of its own, so the search has to go on to its parent.
    snprintf(homeDirectory, sizeof homeDirectory, "%s/bin", dir.path.c_str());
    loadConfiguration(nullptr, nullptr, 10, 62);
    EXPECT_EQ(get("where"), "above");
    char real[512];
    ASSERT_NE(realpath(dir.path.c_str(), real), nullptr);
    EXPECT_EQ(std::string(configInstallDirectory()), real);
    EXPECT_EQ(get("CDDir"), real);
}

TEST_F(ConfigFilesTest, OptionsAreWrittenScrambledWhereTheyWereReadAndReadBack)
{
    dir.write("d/setup.cfg", "fromSetup = 1\r\n");
    // This file is plain and has no marker line; the write below turns it into a scrambled one.
    dir.write("d/options.cfg", "plain = kept\r\nsecond = also\r\n");
    loadConfiguration(nullptr, nullptr, 10, 62);
    EXPECT_EQ(get("plain"), "kept");
    configSetString("runTime", "set {braces} `escaped");
    EXPECT_EQ(theConfiguration.changed, 1);
    // A key set at run time is stored behind the [END] line, apart from the sections of the files.
    // Saving has to carry it into options.cfg, as the second load below shows.
    int endLength = 0;
    const char* end = theConfiguration.getSection("END", &endLength);
    ASSERT_NE(end, nullptr);
    EXPECT_NE(std::string(end, (size_t)endLength).find("runTime = "), std::string::npos);

    // Written from another current directory: still beside setup.cfg.
    dir.mkdirs("elsewhere");
    ASSERT_EQ(chdir((dir / "elsewhere").c_str()), 0);
    saveOptionsIfChanged();
    // A successful save lowers the flag.
    EXPECT_EQ(theConfiguration.changed, 0);
    std::string bytes = dir.read("d/options.cfg");
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(dir.read("elsewhere/d/options.cfg"), "");

    // The value is taken before the store is emptied and compared after loading, so the test does
    // not depend on how braces and backquotes are stored.
    std::string runTime = get("runTime");
    theConfiguration.clear();
    loadConfiguration(nullptr, nullptr, 10, 62);
    EXPECT_EQ(get("plain"), "kept");     // the first line survives the marker
    EXPECT_EQ(get("second"), "also");
    EXPECT_EQ(get("runTime"), runTime);
    EXPECT_EQ(get("fromSetup"), "1");
    int length = 0;
    const char* options = theConfiguration.getSection("options.cfg", &length);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(std::string(options, 5), "mQdsT");

    // Writing twice does not add a second marker.
    saveOptions(nullptr);
    theConfiguration.clear();
    loadConfiguration(nullptr, nullptr, 10, 62);
    options = theConfiguration.getSection("options.cfg", &length);
    // The search starts at 1 to step over the marker at the very start of the section.
    EXPECT_EQ(std::string(options, (size_t)length).find("mQdsT", 1), std::string::npos);
    EXPECT_EQ(get("plain"), "kept");
}

// A command line that begins like a list of files, and a user name that
// begins like a section line, are read as neither: each leaves one error
// line, the other files are read, and no assertion is reached.
TEST_F(ConfigFilesTest, ACommandLineOrUserNameThatLooksLikeMarkupIsNotRead)
{
    dir.write("d/setup.cfg", "x = setup\r\n");
    // This file really exists, so if either odd name were followed, x would read odd rather than
    // setup.
    dir.write("d/[odd.cfg", "x = odd\r\n");
    setenv("USER", "[odd", 1);
    auto oldDialog = assertDialogHook;
    int oldThrow = throwExceptionOnAssert;
    static int reports = 0;
    reports = 0;
    assertDialogHook = [](const char*, const char*, const char*) { ++reports; };
    // Assertions must not throw here, so that one reached during the load is counted by the hook.
    throwExceptionOnAssert = 0;
    TraceCapture capture;
    loadConfiguration(nullptr, "@[odd", 10, 62);
    assertDialogHook = oldDialog;
    throwExceptionOnAssert = oldThrow;
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(get("x"), "setup");
    EXPECT_NE(capture.text().find("ERROR in loadConfiguration: the command line \"@[odd\" is not read as options"),
              std::string::npos)
        << capture.text();
    EXPECT_NE(capture.text().find("cannot name a section, the file is not read"), std::string::npos)
        << capture.text();
    char names[512];
    theConfiguration.listSections("", names, sizeof names);
    // ARGS is still listed, but the odd user name has produced no section.
    EXPECT_STREQ(names, "ARGS;user.cfg;options.cfg;dev.cfg;setup.cfg;END;");
}

TEST_F(ConfigFilesTest, AFailedWriteIsTracedAndTheGameGoesOn)
{
    dir.write("d/setup.cfg", "x = 1\r\n");
    loadConfiguration(nullptr, nullptr, 10, 62);
    TraceCapture capture;
    // The directories in this path do not exist, so the file cannot be created and 0 comes back.
    EXPECT_EQ(writeOptionsFile((dir / "no/such/dir/options.cfg").c_str()), 0);
    EXPECT_NE(capture.text().find("Failed to write the options file"), std::string::npos);
    EXPECT_EQ(theConfiguration.changed, 0);
}

}  // namespace

namespace {

// At file level because the hooks below are lambdas without captures.
int reportsSeen = 0;

// Configuration text comes from files the player may edit: an overlong
// expansion is cut with one trace line, never an assertion.
TEST(ConfigLimits, AnOverlongExpansionIsCutWithOneTraceLine)
{
    // The crash page goes into a directory of this test's own.
    TestDir dir;
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    auto oldDialog = assertDialogHook;
    reportsSeen = 0;
    assertDialogHook = [](const char*, const char*, const char*) { ++reportsSeen; };

    theConfiguration.clear();
    std::string big(3000, 'x');
    // The expansion would be 12000 characters, four times 3000, which is more than the output
    // buffer holds.
    theConfiguration.appendText(("big = " + big + "\r\nhuge = {big}{big}{big}{big}\r\n").c_str());
    static char out[LONGEST_SYMBOL];
    TraceCapture trace;
    // A value that was cut still counts as found.
    EXPECT_EQ(theConfiguration.get("huge", out, sizeof out), 1);
    EXPECT_EQ(strlen(out), (size_t)LONGEST_SYMBOL - 1);
    EXPECT_EQ(reportsSeen, 0);
    std::string traced = trace.text();
    size_t first = traced.find("expands to 8192 characters or more");
    EXPECT_NE(first, std::string::npos) << traced;
    // Searching again behind the first message shows that there is exactly one.
    EXPECT_EQ(traced.find("expands to", first + 1), std::string::npos) << traced;
    theConfiguration.clear();

    assertDialogHook = oldDialog;
    // The process must be out of the directory before dir removes it at the end of the test.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(ConfigLimits, FortyConfigurationsAtMost)
{
    TestDir dir;
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    auto oldDialog = assertDialogHook;
    reportsSeen = 0;
    assertDialogHook = [](const char*, const char*, const char*) { ++reportsSeen; };

    theConfiguration.clear();
    theConfiguration.appendText("k = base\r\n");
    std::vector<std::unique_ptr<Configuration>> extra;
    // Other configurations are registered already, so the loop fills whatever places remain.
    while (registeredConfigCount() < MAX_CONFIGS)
        extra.push_back(std::make_unique<Configuration>());
    extra.back()->appendText("k = newest\r\n");
    EXPECT_EQ(reportsSeen, 0);
    {
        // With the table full, this one is reported once and not registered. Its text is never
        // searched, so k still comes from the newest registered configuration.
        Configuration overflow;
        overflow.appendText("k = unregistered\r\n");
        EXPECT_EQ(reportsSeen, 1);
        EXPECT_EQ(registeredConfigCount(), MAX_CONFIGS);
        char out[64];
        theConfiguration.get("k", out, sizeof out);
        EXPECT_STREQ(out, "newest");
    }
    EXPECT_EQ(reportsSeen, 2);   // it was never registered
    // The destructors free the places again, and the lookup falls back to theConfiguration.
    extra.clear();
    char out[64];
    theConfiguration.get("k", out, sizeof out);
    EXPECT_STREQ(out, "base");
    theConfiguration.clear();

    assertDialogHook = oldDialog;
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace

// A damaged options file (a NUL byte in the middle of its text, or its last
// line cut short) is read as far as it goes; before the options are written
// back, the old file is kept beside the new one and the trace says so.
TEST_F(ConfigFilesTest, DamagedOptionsFileIsKeptBesideTheNewOne)
{
    std::string withNul = "mQdsT\r\nfirst = 1\r\nsec";
    // The NUL is appended as a string of length 1, since a literal holding it would end there. It
    // splits the key second, so the damage lies between first and third.
    withNul += std::string(1, '\0') + "ond = 2\r\nthird = 3\r\n";
    std::string scrambled = withNul;
    scrambleBytes((unsigned char*)scrambled.data(), scrambled.size());
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"NUL byte, scrambled", scrambled},
        {"NUL byte, plain", withNul},
        {"last line cut short", "first = 1\r\nsecond = 2\r\nthi"},
    };
    for (const Case& c : cases) {
        // Kept copies from the case before must go, or this one would be given the name damaged2.
        TestDir::removeTree(dir / "d");
        dir.write("d/setup.cfg", "fromSetup = 1\r\n");
        dir.write("d/options.cfg", c.bytes);
        char* text = nullptr;
        size_t size = 0;
        // The text and size from open_memstream are valid only after a flush or close, so they are
        // read after fclose.
        FILE* captured = open_memstream(&text, &size);
        traceStream = captured;
        loadConfiguration(nullptr, nullptr, 10, 62);
        EXPECT_EQ(get("first"), "1") << c.what;
        configSetString("runTime", "x");
        saveOptionsIfChanged();
        // a clean load and write afterwards keeps nothing more
        theConfiguration.clear();
        loadConfiguration(nullptr, nullptr, 10, 62);
        EXPECT_EQ(get("runTime"), "x") << c.what;
        saveOptions(nullptr);
        // The pointer is cleared before the stream is closed, so that nothing is traced into a
        // closed file.
        traceStream = nullptr;
        fclose(captured);
        std::string traced(text, size);
        free(text);
        // The kept copy has the very bytes of the damaged file, still scrambled if that was
        // scrambled.
        EXPECT_EQ(dir.read("d/options.cfg.damaged"), c.bytes) << c.what;
        // An absent file reads as empty, so the clean second round has made no copy.
        EXPECT_EQ(dir.read("d/options.cfg.damaged2"), "") << c.what;
        EXPECT_NE(traced.find("did not read cleanly"), std::string::npos) << c.what << traced;
        EXPECT_NE(traced.find("options.cfg.damaged\""), std::string::npos) << c.what << traced;
    }
    // A second damaged load keeps the first kept copy and takes the next name.
    dir.write("d/options.cfg", withNul);
    theConfiguration.clear();
    loadConfiguration(nullptr, nullptr, 10, 62);
    saveOptions(nullptr);
    // The copy from the last case above still holds the first name.
    EXPECT_EQ(dir.read("d/options.cfg.damaged2"), withNul);
    // A clean file is written over without a copy.
    TestDir::removeTree(dir / "d");
    dir.write("d/setup.cfg", "fromSetup = 1\r\n");
    dir.write("d/options.cfg", "first = 1\r\n");
    theConfiguration.clear();
    loadConfiguration(nullptr, nullptr, 10, 62);
    saveOptions(nullptr);
    EXPECT_EQ(dir.read("d/options.cfg.damaged"), "");
}
