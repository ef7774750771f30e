// Registered messages between copies over local datagram sockets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pmessages.h"
#include "platform/pwindow.h"

namespace {

// Each test runs with HOME set to a fresh directory, so ports opened by other programs or by an
// earlier test can't change the counts that the broadcasts return. HOME must be set before the
// first port is opened.
class MessagePorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = getenv("QM_TEST_TMP");
        std::string root = base && *base ? base : "/tmp";
        ASSERT_EQ(system(("mkdir -p '" + root + "'").c_str()), 0);
        std::string tmpl = root + "/portsXXXXXX";
        // mkdtemp writes the final name over the six X in place, so it needs a writable buffer.
        // The range copy leaves out the string's terminator, hence the zero added after it.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        home = buf.data();
        const char* old = getenv("HOME");
        oldHome = old ? old : "";
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override
    {
        // The ports of registered messages live in this home: none may
        // outlive it.
        plat::stopListeningForRegisteredMessages();
        setenv("HOME", oldHome.c_str(), 1);
        EXPECT_EQ(system(("rm -rf '" + home + "'").c_str()), 0);
    }
    std::string home;
    std::string oldHome;
};

TEST_F(MessagePorts, BroadcastReachesTheOtherCopies)
{
    plat::MessagePort* a = plat::openMessagePort("TESTMSG");
    plat::MessagePort* b = plat::openMessagePort("TESTMSG");
    plat::MessagePort* other = plat::openMessagePort("OTHERMSG");
    ASSERT_TRUE(a && b && other);
    struct stat st;
    ASSERT_EQ(stat(plat::messagePortDirectory("TESTMSG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The result counts the ports reached. It is 1 for b alone: a is the sender and is passed
    // over, and the third port listens to another name.
    EXPECT_EQ(plat::broadcastPortMessage(a, "TESTMSG", 7, 0x400), 1);
    uint32_t w = 0, l = 0;
    ASSERT_TRUE(plat::receivePortMessage(b, &w, &l));
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(l, 0x400u);
    // One broadcast leaves one message, so a second receive finds nothing and returns false rather
    // than waiting. The sender's own port and the port of the other name stay empty too.
    EXPECT_FALSE(plat::receivePortMessage(b, &w, &l));
    EXPECT_FALSE(plat::receivePortMessage(a, &w, &l));
    EXPECT_FALSE(plat::receivePortMessage(other, &w, &l));
    plat::closeMessagePort(a);
    plat::closeMessagePort(b);
    plat::closeMessagePort(other);
}

TEST_F(MessagePorts, StalePortsGoAndForeignDatagramsAreDropped)
{
    plat::MessagePort* live = plat::openMessagePort("TESTMSG");
    ASSERT_TRUE(live);
    // A port whose copy ended without removing it.
    std::string stale = plat::messagePortDirectory("TESTMSG") + "/99999999-0.sock";
    // bind makes the socket file and close does not remove it. What stays is a path with no
    // receiver behind it, just as a copy that crashed would leave.
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", stale.c_str());
    ASSERT_EQ(bind(fd, (sockaddr*)&addr, sizeof addr), 0);
    close(fd);

    // A datagram of another size is not a message.
    int s = socket(AF_UNIX, SOCK_DGRAM, 0);
    // The live port is this process's only socket in the directory (its
    // serial number depends on how many ports the process opened before).
    std::string livePath;
    // The dash ends the number, so process 432 looks for "432-" and does not take "4321-0.sock"
    // for its own.
    std::string mine = std::to_string((long)getpid()) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(plat::messagePortDirectory("TESTMSG"))) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, mine.size(), mine) == 0) {
            EXPECT_TRUE(livePath.empty()) << "a second port of this process: " << name;
            livePath = entry.path().string();
        }
    }
    ASSERT_FALSE(livePath.empty());
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", livePath.c_str());
    // These three bytes are queued ahead of the broadcast below, so the single receive further
    // down has to drop them and go on to the real message.
    const char junk[3] = {1, 2, 3};
    ASSERT_EQ(sendto(s, junk, sizeof junk, 0, (sockaddr*)&addr, sizeof addr), 3);
    close(s);

    // With no sender port nothing is passed over, so the live port counts. The stale one does not
    // count, and this same broadcast must delete its file.
    EXPECT_EQ(plat::broadcastPortMessage(nullptr, "TESTMSG", 1, 0x200), 1);
    EXPECT_NE(access(stale.c_str(), F_OK), 0);
    uint32_t w = 0, l = 0;
    ASSERT_TRUE(plat::receivePortMessage(live, &w, &l));
    EXPECT_EQ(l, 0x200u);
    plat::closeMessagePort(live);
    // Closing a port also removes its socket file, or each normal exit would leave a stale one.
    EXPECT_NE(access(livePath.c_str(), F_OK), 0);
}

TEST_F(MessagePorts, ArrivingMessagesBecomeWindowMessages)
{
    uint32_t number = plat::registerWindowMessage("PORTGLUETEST");
    plat::listenForRegisteredMessage("PORTGLUETEST", number);  // a name registered before listens here again
    // This port plays the other copy: it shares the name with the listening port but is separate
    // from it, so messages can be sent in both directions.
    plat::MessagePort* setup = plat::openMessagePort("PORTGLUETEST");
    ASSERT_TRUE(setup);
    EXPECT_EQ(plat::broadcastPortMessage(setup, "PORTGLUETEST", 0, 0x300), 1);
    plat::Msg m;
    bool found = false;
    // Nothing else runs between the broadcast and this loop, so peekMessage itself has to bring
    // the datagram into the queue. The loop runs until the queue is empty, as other messages may
    // lie before the one sought.
    while (plat::peekMessage(m))
        if (m.message == number && m.lParam == 0x300)
            found = true;
    EXPECT_TRUE(found);
    // And the other way round.
    EXPECT_EQ(plat::broadcastRegisteredMessage(number, 0, 0x400), 1);
    uint32_t w = 0, l = 0;
    ASSERT_TRUE(plat::receivePortMessage(setup, &w, &l));
    EXPECT_EQ(l, 0x400u);
    plat::closeMessagePort(setup);
}

}  // namespace
