// The file server inside the running game: started by its options, polled
// by the main loop, answering curl on a loopback port; and refusing to start
// without a root directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/shell/fileTestUtil.h"
#include "tests/support/gameCopy.h"

namespace {

// Starts a copy of the game with the file server's options set and checks it from outside, by the
// game's own text and by curl. Each test takes a free loopback port, sets the options before
// start(), and waits for the message that tells how the server's start went before it sends a
// request. stop() comes last, and its result of 0 shows the game still closes normally. Commands
// go through the shell, and their standard output is what the tests judge.
std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

bool haveCurl() { return system("command -v curl >/dev/null 2>&1") == 0; }

// Counts whole lines only: a match must start the text or follow a newline, so "1200 100000" does
// not count as "200 100000". The search goes on from the newline that ended the match, because the
// next line needs it in front.
int countLines(const std::string& text, const std::string& line)
{
    int n = 0;
    size_t at = 0;
    while ((at = text.find(line + "\n", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n')
            ++n;
        at += line.size();
    }
    return n;
}

TEST(HttpServerProcess, TheRunningGameServesItsRootWhileItsFramesGoOn)
{
    if (!haveCurl())
        GTEST_SKIP() << "curl is not installed";
    TestDir www;
    www.write("index.html", "<p>game page</p>");
    www.write("big.bin", std::string(100000, 'b'));
    www.write("mime.types", "text/html html\nimage/png png\n");
    int port = freeLoopbackPort();
    GameCopy game;
    game.setOption("httpServer", "1");
    game.setOption("httpPort", std::to_string(port));
    game.setOption("httpRootPath", www.path);
    game.setOption("httpMimeFilePath", www.path + "/mime.types");
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.waitForText("HTTP server: serving")) << game.text();
    EXPECT_NE(game.text().find("on 127.0.0.1:" + std::to_string(port)), std::string::npos);

    std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::string page = run("curl -s --max-time 30 -i '" + base + "/'");
    EXPECT_EQ(page.substr(0, page.find("\r\n")), "HTTP/1.0 200 OK") << page;
    EXPECT_NE(page.find("Content-Type: text/html\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("<p>game page</p>"), std::string::npos) << page;
    EXPECT_EQ(run("curl -s --max-time 30 -o /dev/null -w '%{http_code}' '" + base + "/none.png'"), "404");

    // Each transfer writes its own line of status and size, so an answer cut short of big.bin's
    // 100000 bytes is not counted.
    std::string cmd = "curl -s --max-time 120 --parallel --parallel-immediate --parallel-max 200 -w "
                      "'%{http_code} %{size_download}\\n'";
    // curl pairs each -o with one URL, so it is repeated.
    for (int i = 0; i < 200; ++i)
        cmd += " -o /dev/null '" + base + "/big.bin'";
    std::string load = run(cmd + " 2>/dev/null");
    EXPECT_EQ(countLines(load, "200 100000"), 200) << load.substr(0, 300);

    // Still a working game: it closes as asked, with the server.
    EXPECT_EQ(game.stop(), 0) << game.text();
}

TEST(HttpServerProcess, WithoutARootTheServerDoesNotStart)
{
    int port = freeLoopbackPort();
    GameCopy game;
    game.setOption("httpServer", "1");
    game.setOption("httpPort", std::to_string(port));
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.waitForText("failed to start HTTP server")) << game.text();
    EXPECT_NE(game.text().find("no httpRootPath set"), std::string::npos);
    if (haveCurl()) {
        // curl prints 000 when no HTTP answer came.
        EXPECT_EQ(run("curl -s --max-time 10 -o /dev/null -w '%{http_code}' 'http://127.0.0.1:" +
                      std::to_string(port) + "/'"),
                  "000");
    }
    EXPECT_EQ(game.stop(), 0) << game.text();
}

}  // namespace
