// Opening links: commands, the quick help, configured programs started with
// the link as one argument, and links that must start nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "gumps/Link.h"
#include "shell/ConfigInterface.h"
#include "tests/shell/fileTestUtil.h"

namespace {


bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The started program runs on its own: wait for its file with a deadline.
bool appears(const std::string& path)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        configSetString("qmtouch:", "/usr/bin/touch %1");
    }
    void TearDown() override
    {
        configSetString("qmtouch:", "");
    }
    TestDir dir;
};

}  // namespace

TEST_F(LinkTest, EachKindOfLinkGoesWhereItsSchemeSays)
{
    EXPECT_EQ(openLink("cmd:NoSuchCommandAtAll"), LINK_COMMAND);
    EXPECT_EQ(openLink("introHelp"), LINK_HELP);
    EXPECT_EQ(openLink("qmtouch:#anchor"), LINK_HELP);  // a rest beginning with '#' is a help topic

    std::string target = dir / "made by the link";
    EXPECT_EQ(openLink(("qmtouch:" + target).c_str()), LINK_PROGRAM);
    // The rest of the link is one argument: the blanks stay inside it.
    EXPECT_TRUE(appears(target));
}

TEST_F(LinkTest, UnknownSchemesAndLongLinksStartNothing)
{
    std::string victim = dir / "FILE";
    struct Case {
        std::string link;
    } cases[] = {
        {"x:a;touch " + victim},
        {"nosuchscheme:touch " + victim},
        {"qmtouch:" + victim + std::string(600, 'a')},  // longer than a link may be
        {std::string(100, 's') + ":touch " + victim},    // a scheme longer than its buffer
    };
    for (const Case& c : cases)
        EXPECT_EQ(openLink(c.link.c_str()), LINK_REFUSED) << c.link.substr(0, 40);
    EXPECT_FALSE(exists(victim));
}

TEST_F(LinkTest, SchemeTemplatesAndNamedLinks)
{
    char out[512];
    configSetString("qmtry:", "{notSet}");
    configSetString("qmtry:2", "viewer --page %s");
    EXPECT_EQ(lookupSchemeCommand("qmtry:", out), 1);  // '{' counts as missing: the "2" key holds
    EXPECT_STREQ(out, "viewer --page %s");
    EXPECT_EQ(lookupSchemeCommand("qmnone:", out), 0);
    EXPECT_STREQ(out, "");
    configSetString("Handbook URL", "introHelp");
    EXPECT_EQ(openConfiguredLink("Handbook"), LINK_HELP);
    EXPECT_EQ(openConfiguredLink("Nothing Named So"), LINK_REFUSED);
    configSetString("qmtry:", "");
    configSetString("qmtry:2", "");
    configSetString("Handbook URL", "");
}
