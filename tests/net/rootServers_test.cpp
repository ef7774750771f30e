// The root-server list: loading with its fallbacks, the merge of received
// entries (case-folded addresses, counts kept), lookup and saving.
#include <gtest/gtest.h>

#include <string>

#include "net/rootServers.h"
#include "shell/config.h"
#include "shell/trace.h"
#include "tests/shell/fileTestUtil.h"

namespace {

// Checks the root-server list through its text entries of the form address;name;count, and through
// the lookups that split them. Each test starts with an empty list and configuration, writes its
// list files to a test directory, loads them and compares the entries by index. The trace output
// is caught in memory so that a test can also check what the loader reported. List, configuration
// and trace stream are global, so they are reset around each test.
class RootServersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theConfiguration.clear();
        clearRootServerList();
        captured = open_memstream(&text, &size);
        traceStream = captured;
    }
    void TearDown() override
    {
        // The global trace stream is let go before its file is closed, so nothing can trace into a
        // closed stream.
        traceStream = nullptr;
        fclose(captured);
        // The buffer of open_memstream belongs to the caller and is final only after fclose, so it
        // is freed last.
        free(text);
        clearRootServerList();
        theConfiguration.clear();
    }
    std::string traced()
    {
        // text and size are brought up to date only by a flush or close; without the flush the
        // string could miss recent output.
        fflush(captured);
        return std::string(text, size);
    }
    static std::string entry(int i)
    {
        const char* t = rootServerText(i);
        return t ? t : "<none>";
    }

    TestDir dir;
    FILE* captured = nullptr;
    char* text = nullptr;
    size_t size = 0;
};

TEST_F(RootServersTest, TheUserCopyWinsThenTheShippedFileThenTheConfiguration)
{
    dir.write("user.dat", "a.example:7610;Alpha;12\n\nb.example:7610;Beta\n");
    dir.write("shipped.dat", "c.example:7610;Gamma;0\n");
    loadRootServerListFrom((dir / "user.dat").c_str(), (dir / "shipped.dat").c_str());
    ASSERT_EQ(rootServerCount(), 2) << "blank lines are no servers";
    EXPECT_EQ(entry(0), "a.example:7610;Alpha;12");

    // The missing user file makes the loader take the second path, and the two entries of the
    // earlier load are replaced, not added to.
    loadRootServerListFrom((dir / "missing.dat").c_str(), (dir / "shipped.dat").c_str());
    ASSERT_EQ(rootServerCount(), 1);
    EXPECT_EQ(entry(0), "c.example:7610;Gamma;0");

    theConfiguration.set("masterServer", "Root.Example");
    theConfiguration.set("rootServerBasePort", "7610");
    loadRootServerListFrom((dir / "missing.dat").c_str(), (dir / "missing2.dat").c_str());
    ASSERT_EQ(rootServerCount(), 1);
    // The host is lower-cased in the entry, while the trace line keeps the configuration's
    // spelling, Root.Example.
    EXPECT_EQ(entry(0), "root.example:7610;Borvane's Server;0");
    EXPECT_NE(traced().find("Root server file " + (dir / "missing.dat") +
                            " not found.  Using Root.Example:7610;Borvane's Server from the configuration.\n"),
              std::string::npos)
        << traced();
}

TEST_F(RootServersTest, EntriesSplitIntoAddressNameAndCount)
{
    // A missing count reads as 0, and a line with no separators still takes index 2, with empty
    // address and name.
    dir.write("list.dat", "h1:1;One;7\nh2:2;Two\nnosplit\n");
    loadRootServerListFrom((dir / "list.dat").c_str(), nullptr);
    struct Case {
        int index;
        const char* address;
        const char* name;
        int count;
    } cases[] = {{0, "h1:1", "One", 7}, {1, "h2:2", "Two", 0}, {2, "", "", 0}};
    for (const Case& c : cases) {
        // The fields start as "x" and -1 so that an empty string or a 0 afterwards proves that the
        // lookup wrote it.
        char address[64] = "x", name[64] = "x";
        int count = -1;
        getRootServer(c.index, address, sizeof address, name, sizeof name, &count);
        EXPECT_STREQ(address, c.address);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(count, c.count);
    }
    // Outside the list nothing is touched.
    char address[8] = "keep";
    int count = 5;
    // With three entries, 3 is the first index past the end; -1 tests the other side.
    getRootServer(3, address, sizeof address, nullptr, 0, &count);
    getRootServer(-1, address, sizeof address, nullptr, 0, &count);
    EXPECT_STREQ(address, "keep");
    EXPECT_EQ(count, 5);
    EXPECT_STREQ(rootServerHost(0), "h1");
    // The port is the number after the colon: "h2:2" gives 2.
    EXPECT_EQ(rootServerPort(1), 2);
    EXPECT_EQ(rootServerHost(9), nullptr);
}

TEST_F(RootServersTest, ReceivedEntriesMergeByAddressIgnoringCaseAndKeepTheOrder)
{
    dir.write("list.dat", "alpha.example:7610;Alpha;12\nbeta.example:7610;Beta;3\n");
    loadRootServerListFrom((dir / "list.dat").c_str(), nullptr);

    // A known server in other letters: replaced in place, its count kept.
    addRootServer("ALPHA.Example:7610;Alpha Renamed;99", 1);
    // A new one goes to the end, its address lower-cased.
    addRootServer("Gamma.Example:7610;Gamma;4", 1);
    // Without the keep flag the new count is taken.
    addRootServer("beta.example:7610;Beta;8", 0);
    // Another port of a known host, and an address that merely begins with
    // a known one, are other servers.
    addRootServer("alpha.example:76;Short;1", 1);
    // Two loaded entries plus four additions make four, because two of the additions replace
    // entries.
    ASSERT_EQ(rootServerCount(), 4);
    // The name is the received one, but the count stays 12 rather than 99.
    EXPECT_EQ(entry(0), "alpha.example:7610;Alpha Renamed;12");
    EXPECT_EQ(entry(1), "beta.example:7610;Beta;8");
    EXPECT_EQ(entry(2), "gamma.example:7610;Gamma;4");
    EXPECT_EQ(entry(3), "alpha.example:76;Short;1");

    // Only the count of the entry changes, from 4 to 41; its address and name stay.
    setRootServerCount(2, 41);
    EXPECT_EQ(entry(2), "gamma.example:7610;Gamma;41");
    EXPECT_EQ(findRootServer("GAMMA.example:7610"), 2);
    EXPECT_EQ(findRootServer("nowhere"), -1);

    // Saving writes the merged entries in list order, one per line, in the same form that loading
    // reads.
    ASSERT_EQ(saveRootServerListTo((dir / "saved.dat").c_str()), 1);
    EXPECT_EQ(dir.read("saved.dat"), "alpha.example:7610;Alpha Renamed;12\nbeta.example:7610;Beta;8\n"
                                     "gamma.example:7610;Gamma;41\nalpha.example:76;Short;1\n");
}

TEST_F(RootServersTest, TheCurrentServersNameIsTheEntrysOrTheLanServer)
{
    dir.write("list.dat", "a:1;First;0\nb:2;Second;0\n");
    loadRootServerListFrom((dir / "list.dat").c_str(), nullptr);
    // curServer is an index into the list counted from 0, so "1" picks the second entry.
    theConfiguration.set("curServer", "1");
    EXPECT_STREQ(rootServerName(), "Second");
    theConfiguration.set("curServer", "-1");
    EXPECT_STREQ(rootServerName(), "LAN Server");
    // An index past the end gives an empty name, not null, and differs from -1, which means the
    // LAN.
    theConfiguration.set("curServer", "7");
    EXPECT_STREQ(rootServerName(), "");
}

}  // namespace
