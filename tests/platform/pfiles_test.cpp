/*
 * Checks the platform layer's file, registry and process calls against real files and real
 * children. Names in the wrong case must lead to the file on disk, for reading as for replacing.
 * The registry calls name no file themselves: they work on the one set beforehand. A child's pid
 * goes from spawnProcess to stopProcess, which hands back a wait status to be read with the WIF
 * macros.
 */
#include <gtest/gtest.h>

#include "platform/pfiles.h"
#include "tests/shell/fileTestUtil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <set>
#include <sys/stat.h>

TEST(PlatformFiles, NamesResolveIgnoringCaseWithEitherSeparator)
{
    TestDir t;
    t.write("Data/Sub Dir/File.TXT", "x");
    std::string native;
    ASSERT_TRUE(plat::resolveExisting((t.path + "\\data\\SUB DIR/file.txt").c_str(), native));
    EXPECT_EQ(native, t / "Data/Sub Dir/File.TXT");
    EXPECT_FALSE(plat::resolveExisting((t.path + "/data/nothing/file.txt").c_str(), native));
    EXPECT_FALSE(plat::resolveExisting("", native));
    // A new file keeps its spelling in the directory found for it.
    EXPECT_EQ(plat::resolveForCreate((t.path + "/DATA/new.Bin").c_str()), t / "Data/new.Bin");
    EXPECT_EQ(plat::resolveForCreate((t.path + "/data/sub dir/FILE.txt").c_str()),
              t / "Data/Sub Dir/File.TXT");
    FILE* f = plat::openFile((t.path + "\\DATA\\SUB DIR\\FILE.TXT").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(plat::openFile((t.path + "/Data").c_str(), "rb"), nullptr);   // a directory
}

TEST(PlatformFiles, ReplacingKeepsModeAndLeavesNoTemporary)
{
    TestDir t;
    t.write("f.dat", std::string(64, 'o'));
    // 0640 is neither the 0644 a new file gets under the usual umask nor the 0600 of mkstemp, so
    // it survives only if the mode is carried over.
    chmod((t / "f.dat").c_str(), 0640);
    ASSERT_TRUE(plat::writeFileReplacing((t / "F.DAT").c_str(), "new", 3));
    EXPECT_EQ(t.read("f.dat"), "new");
    struct stat st;
    ASSERT_EQ(stat((t / "f.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::listDirectory(t.path.c_str(), entries));
    std::set<std::string> names;
    for (const auto& e : entries)
        names.insert(e.name);
    // The exact set catches two mistakes at once: a temporary left behind, and a second file
    // "F.DAT" made beside "f.dat".
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "f.dat"}));
    EXPECT_FALSE(plat::writeFileReplacing((t / "missing/dir/x").c_str(), "x", 1));
}

TEST(PlatformFiles, RegistryFileSurvivesDamagedLines)
{
    TestDir t;
    // Fields are parted by tabs: key, value name, type, data in hex. Only K\A is whole, and its
    // 0a0b gives the bytes 10 and 11. K\B has a type that is no number, K\C a digit that is not
    // hex; each bad line is skipped alone.
    t.write("reg.dat", "garbage line\nK\\A\tv\t3\t0a0b\nK\\B\tv\tx\t00\nK\\C\tv\t3\t0g\n");
    plat::setRegistryFile((t / "reg.dat").c_str());
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(plat::registryQuery("k\\a", "V", &type, data));
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(data, (std::vector<uint8_t>{10, 11}));
    EXPECT_FALSE(plat::registryQuery("K\\B", "v", &type, data));
    EXPECT_FALSE(plat::registryQuery("K\\C", "v", &type, data));
    // A tab inside the key would split the stored line in the wrong place, so the call refuses it.
    EXPECT_FALSE(plat::registrySet("K\\tab\there", "v", 1, "x", 1));
    ASSERT_TRUE(plat::registrySet("K\\A", "v", 1, "hi", 2));
    ASSERT_TRUE(plat::registryQuery("K\\A", "v", &type, data));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(std::string(data.begin(), data.end()), "hi");
    plat::setRegistryFile("");
}

TEST(PlatformFiles, MappingAnEmptyFileAndAMissingOne)
{
    TestDir t;
    t.write("empty", "");
    size_t n = 99;
    // mmap refuses a length of zero, so an empty file needs a non-null answer of its own; null is
    // kept for failure. Starting n at 99 proves that the size is written.
    EXPECT_NE(plat::mapFileReadOnly((t / "empty").c_str(), &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(plat::mapFileReadOnly((t / "absent").c_str(), &n), nullptr);
    EXPECT_EQ(plat::spawnProcess({}), -1);
    // A program that can't be started is reported by spawnProcess itself, not by a child that
    // fails later.
    EXPECT_EQ(plat::spawnProcess({"/nonexistent/program"}), -1);
}

TEST(PlatformFiles, StoppingAStartedChild)
{
    // A child that ends on SIGTERM ends by it; one that ignores it is
    // killed once the wait is over; a pid that is no started child (or is
    // stopped already) answers -1.
    long polite = plat::spawnProcess({"sleep", "30"});
    ASSERT_GT(polite, 0);
    int status = plat::stopProcess(polite, 20000);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(plat::stopProcess(polite, 100), -1);

    TestDir t;
    std::string ready = t / "ready";
    // An ignored signal stays ignored across exec, so sleep inherits the trap, and it keeps the
    // shell's pid. "$0" is the argument after the script, the ready path; the file appears only
    // once the trap is set.
    long stubborn = plat::spawnProcess({"sh", "-c", "trap '' TERM; : > \"$0\"; exec sleep 30", ready});
    ASSERT_GT(stubborn, 0);
    // Without this wait SIGTERM could arrive before the trap and end the shell, and the status
    // would show SIGTERM instead of SIGKILL.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(ready.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    status = plat::stopProcess(stubborn, 200);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(plat::stopProcess((long)getpid(), 100), -1);
    // To kill(), pid 0 means the caller's whole process group, so it must be turned down before
    // any signal is sent.
    EXPECT_EQ(plat::stopProcess(0, 100), -1);
}
