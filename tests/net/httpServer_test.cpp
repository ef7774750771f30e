// The file server, spoken to by curl over loopback: answers and their
// status lines, lookups that must stay beneath the root, content types
// against Python's mimetypes, and a load of concurrent requests.  The server
// is polled by a thread of the test, as the main loop polls it in the game.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "net/httpServer.h"
#include "tests/shell/fileTestUtil.h"

namespace {

// Tests the file server in the test's own process, with a thread that polls it while curl or a
// plain socket sends requests. The fixture lays out a root directory with files, links and
// tempting neighbours; start() serves it on a port the system picks, and get(), target() or
// rawExchange() bring back an answer to compare with a table of cases. The MIME table is shared by
// the whole process, so tests that fill it clear it afterwards. A load of 200 requests closes the
// set. Shell commands are judged by their output, as their exit status is dropped.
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

// Sends the bytes on a new connection and reads the answer until the
// server closes (or 20 s pass).
std::string rawExchange(int port, const std::string& request)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return "";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // MSG_NOSIGNAL turns a connection the server has already closed into a failed send instead of
    // a SIGPIPE that would end the test program. A failed connect or a short send leaves the
    // answer empty.
    if (connect(fd, (sockaddr*)&a, sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size()) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buf[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            // Waits in slices of 100 ms so that the deadline is looked at again even when the
            // server stays silent; what has arrived by then is still returned.
            if (poll(&p, 1, 100) <= 0)
                continue;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            // 0 means the server closed the connection, the normal end of an answer; an error ends
            // the reading too.
            if (n <= 0)
                break;
            out.append(buf, (size_t)n);
        }
    }
    close(fd);
    return out;
}

// The shell's exit status is 0 only when it finds the program. The name goes into the command
// unquoted, so it must be a plain word.
bool haveProgram(const char* name) { return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// One answer as curl saved it: get() cuts status out of head, up to the first line end.
struct Reply {
    std::string status;  // the status line without its end
    std::string head;    // everything before the body
    std::string body;
};

// Each test gets its own directory tree and, once it calls start(), its own server and polling
// thread. Tests that need the MIME table filled do so before start(), while no other thread uses
// it.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but TearDown() still runs, so stop() must also
        // work when no server was started.
        if (!haveProgram("curl"))
            GTEST_SKIP() << "curl is not installed";
        clearMimeTable();
        dir.mkdirs("www/sub");
        // The name begins with that of the root, www, so a target without its leading slash, glued
        // to the root path, would land here: www + x/secret.txt.
        dir.mkdirs("wwwx");
        dir.mkdirs("outside");
        dir.write("www/index.html", "<p>root page</p>");
        dir.write("www/sub/index.html", "<p>sub page</p>");
        dir.write("www/a.txt", "alpha");
        dir.write("www/empty.bin", "");
        dir.write("wwwx/secret.txt", "sibling secret");
        dir.write("outside/secret.txt", "outside secret");
        // One link leaves the root by an absolute path and the next by a relative one, which
        // counts from the link's own directory; the third stays inside.
        ASSERT_EQ(symlink((dir / "outside/secret.txt").c_str(), (dir / "www/out").c_str()), 0);
        ASSERT_EQ(symlink("../outside", (dir / "www/outdir").c_str()), 0);
        ASSERT_EQ(symlink("a.txt", (dir / "www/in").c_str()), 0);
    }
    void TearDown() override
    {
        stop();
        clearMimeTable();
    }
    void start()
    {
        // Port 0 lets the system choose a free port, which is then read back for the URLs.
        server = startHttpServer(0, (dir / "www").c_str());
        ASSERT_NE(server, nullptr);
        port = httpServerPort(server);
        ASSERT_GT(port, 0);
        // Set before the thread starts, or its loop could see false and end at once.
        running = true;
        poller = std::thread([this] {
            while (running)
                pollHttpServer(server);
        });
    }
    // The order matters: the flag ends the loop, join() waits for the last poll to return, and
    // only then is the server stopped, so no poll runs on a server that is going away. Without a
    // start() there is no thread to join.
    void stop()
    {
        running = false;
        if (poller.joinable())
            poller.join();
        stopHttpServer(server);
        server = nullptr;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // One request through curl; extra: more of curl's arguments.
    Reply get(const std::string& path, const std::string& extra = "")
    {
        std::string head = dir / "head.txt", body = dir / "body.txt";
        // Files left by an earlier request go first, so that a request that fails cannot pass off
        // the previous answer as its own.
        unlink(head.c_str());
        unlink(body.c_str());
        run("curl -s --max-time 20 --http1.0 -D '" + head + "' -o '" + body + "' " + extra + " '" + url(path) + "'");
        Reply r;
        r.head = TestDir::readFile(head);
        r.body = TestDir::readFile(body);
        r.status = r.head.substr(0, r.head.find("\r\n"));
        return r;
    }
    // A raw request line: curl sends it as it is.
    Reply target(const std::string& requestTarget, const std::string& extra = "")
    {
        // The URL's own path serves only to connect; --request-target puts the given text in the
        // request line, and --path-as-is keeps curl from resolving dot segments.
        return get("/", "--path-as-is --request-target '" + requestTarget + "' " + extra);
    }

    TestDir dir;
    HttpServer* server = nullptr;
    int port = 0;
    // Atomic because the test's thread writes it while the polling thread reads it.
    std::atomic<bool> running{false};
    std::thread poller;
};

TEST_F(HttpServerTest, AnswersCarryThePartStatusLines)
{
    start();
    // The methods fall into three groups: GET is served, POST and HEAD are known but answered with
    // 501, and PUT counts as a bad request. A query or a part after a semicolon is cut off before
    // the lookup, so these cases all find a.txt.
    struct Case {
        std::string path, extra, status, body;
    } cases[] = {
        {"/", "", "HTTP/1.0 200 OK", "<p>root page</p>"},
        {"/sub/", "", "HTTP/1.0 200 OK", "<p>sub page</p>"},
        {"/a.txt", "", "HTTP/1.0 200 OK", "alpha"},
        {"/a.txt?x=1&y=2", "", "HTTP/1.0 200 OK", "alpha"},  // the query is not looked up
        {"/a.txt?x=/..", "", "HTTP/1.0 400 Bad Request", ""},  // but dot segments count in all of it
        {"/a.txt;type=a", "", "HTTP/1.0 200 OK", "alpha"},
        {"/empty.bin", "", "HTTP/1.0 200 OK", ""},
        {"/missing.txt", "", "HTTP/1.0 404 Not Found", ""},
        {"/sub", "", "HTTP/1.0 404 Not Found", ""},  // a directory is no file
        {"/a.txt", "-X POST", "HTTP/1.0 501 Not Implemented", ""},
        {"/a.txt", "-X HEAD", "HTTP/1.0 501 Not Implemented", ""},
        {"/a.txt", "-X PUT", "HTTP/1.0 400 Bad Request", ""},
    };
    for (const Case& c : cases) {
        Reply r = get(c.path, c.extra);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.extra;
        EXPECT_EQ(r.body, c.body) << c.path << " " << c.extra;
    }
    Reply ok = get("/a.txt");
    // 5 is the length of "alpha".
    EXPECT_NE(ok.head.find("Content-Length: 5\r\n"), std::string::npos) << ok.head;
    // An error answer is its status line alone.
    EXPECT_EQ(get("/missing.txt").head, "HTTP/1.0 404 Not Found\r\n");
}

TEST_F(HttpServerTest, RequestLinesAreCheckedBeforeAnyLookup)
{
    start();
    // Sent by a small client of the test: what curl will not send.
    auto raw = [&](const std::string& request) { return rawExchange(port, request); };
    // The request with a NUL gives its length, 29, because a plain literal would end at the NUL;
    // its dot segments come after the NUL and do not count. For the length limit, "GET /" is 5
    // characters, so 2040 more make 2045, which reaches the lookup and finds no file, while 2041
    // make 2046 and give a 500.
    struct Case {
        std::string request, answer;
    } cases[] = {
        {"GET /a.txt\r\n", "HTTP/1.0 200 OK"},              // HTTP 0.9
        {"get /a.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK"},  // the method ignores case
        {"FETCH /a.txt\r\n", "HTTP/1.0 400 Bad Request"},
        {"GET /a.txt HTTP/2.0\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
        {"GET /a.txt HTTP/3.1\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
        {"GET\r\n", "HTTP/1.0 400 Bad Request"},
        {std::string("GET /a.txt\0/../x HTTP/1.0\r\n\r\n", 29), "HTTP/1.0 200 OK"},
        {"GET /" + std::string(2040, 'a') + "\r\n", "HTTP/1.0 404 Not Found"},  // 2045 characters fit
        {"GET /" + std::string(2041, 'a') + "\r\n", "HTTP/1.0 500 Internal Server Error"},
        {"GET /" + std::string(5000, 'a') + "\r\n", "HTTP/1.0 500 Internal Server Error"},
    };
    for (const Case& c : cases) {
        std::string got = raw(c.request);
        EXPECT_EQ(got.substr(0, got.find("\r\n")), c.answer) << c.request.substr(0, 40);
    }
}

TEST_F(HttpServerTest, NothingOutsideTheRootIsServed)
{
    start();
    std::string outsideFile = dir / "outside/secret.txt";
    // A 400 means the target was refused for its form: a dot segment, or no slash at the start. A
    // 404 means the form was accepted but the lookup beneath the root gave no file to serve.
    struct Case {
        std::string target, status;
    } cases[] = {
        {"/../outside/secret.txt", "HTTP/1.0 400 Bad Request"},
        {"/sub/../../outside/secret.txt", "HTTP/1.0 400 Bad Request"},
        {"/sub/..", "HTTP/1.0 400 Bad Request"},
        {"/./a.txt", "HTTP/1.0 400 Bad Request"},
        {"/...", "HTTP/1.0 400 Bad Request"},
        {"/sub\\..\\..\\outside\\secret.txt", "HTTP/1.0 400 Bad Request"},
        {"x/secret.txt", "HTTP/1.0 400 Bad Request"},  // would reach the sibling wwwx
        {"a.txt", "HTTP/1.0 400 Bad Request"},
        {"http://127.0.0.1/a.txt", "HTTP/1.0 400 Bad Request"},
        {outsideFile, "HTTP/1.0 404 Not Found"},         // an absolute path stays beneath the root
        {"/" + outsideFile, "HTTP/1.0 404 Not Found"},
        {"/out", "HTTP/1.0 404 Not Found"},              // a link out of the root
        {"/outdir/secret.txt", "HTTP/1.0 404 Not Found"},
        {"/in", "HTTP/1.0 200 OK"},                      // a link that stays inside is followed
    };
    for (const Case& c : cases) {
        Reply r = target(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        // Both files outside the root contain this word and no file inside does, so a leak shows
        // whatever the status says.
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << c.target;
    }
    EXPECT_EQ(target("/in").body, "alpha");
}

TEST(HttpServerStartTest, AServerStartsOnlyWithARootDirectoryAndOnLoopbackByDefault)
{
    TestDir dir;
    dir.write("file.txt", "x");
    // Each of these must give null: an empty or null root, a missing directory, a plain file as
    // root, an address that does not parse, and a port above 65535.
    EXPECT_EQ(startHttpServer(0, ""), nullptr);
    EXPECT_EQ(startHttpServer(0, nullptr), nullptr);
    EXPECT_EQ(startHttpServer(0, (dir / "missing").c_str()), nullptr);
    EXPECT_EQ(startHttpServer(0, (dir / "file.txt").c_str()), nullptr);
    EXPECT_EQ(startHttpServer(0, dir.path.c_str(), "not.an.address"), nullptr);
    EXPECT_EQ(startHttpServer(70000, dir.path.c_str()), nullptr);
    HttpServer* s = startHttpServer(0, dir.path.c_str());
    ASSERT_NE(s, nullptr);
    // Bound to 127.0.0.1: the listening socket's own address says so.
    std::string listening = run("ss -Hltn 'sport = :" + std::to_string(httpServerPort(s)) + "' 2>/dev/null");
    // Where ss is not installed the output is empty and this check is left out.
    if (!listening.empty()) {
        EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(httpServerPort(s))), std::string::npos) << listening;
    }
    stopHttpServer(s);
}

TEST_F(HttpServerTest, ContentTypesAgreeWithPythonsMimetypes)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // Mixed case, a name without an extension, an unknown extension and one that merely begins
    // with htm are among them.
    const std::vector<std::string> names = {"page.html", "page.HTM", "style.css", "script.js", "pic.png",
                                            "pic.JPG",  "pic.jpeg", "anim.gif",  "data.json", "notes.txt",
                                            "doc.pdf",  "icon.svg", "tune.wav",  "pack.zip",  "blob.qqq",
                                            "noext",    "page.htmlx"};
    // Python's answers, and a MIME file of the types it names.
    std::string script = "import mimetypes,sys\n"
                         "for n in sys.argv[1:]:\n"
                         "    t = mimetypes.guess_type(n)[0]\n"
                         "    print(n, t or ('text/html' if n.rsplit('.',1)[-1].lower().startswith('htm') and '.' in n "
                         "else 'application/octet-stream'))\n";
    dir.write("guess.py", script);
    std::string cmd = "python3 '" + (dir / "guess.py") + "'";
    for (const std::string& n : names)
        cmd += " '" + n + "'";
    std::string answers = run(cmd);
    std::vector<std::pair<std::string, std::string>> expected;
    std::string mimeFile = "# from Python's mimetypes\n\n";
    size_t at = 0;
    while (at < answers.size()) {
        size_t end = answers.find('\n', at);
        std::string line = answers.substr(at, end - at);
        // A last line without a newline still counts: substr() stops at the end of the text, and
        // the position moves there to end the loop.
        at = end == std::string::npos ? answers.size() : end + 1;
        size_t blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        std::string name = line.substr(0, blank), type = line.substr(blank + 1);
        expected.emplace_back(name, type);
        size_t dot = name.rfind('.');
        // Types the server must give without a table entry stay out of the file, so page.htmlx and
        // blob.qqq test its own fallbacks. The leading blanks, tab and CR LF in each line test the
        // reader as well.
        if (dot != std::string::npos && type != "application/octet-stream" && type != "text/html")
            mimeFile += "  " + type + "\t" + name.substr(dot + 1) + "\r\n";
    }
    // Catches a Python run that failed or printed less than one usable line for each name, which
    // would otherwise leave names untested.
    ASSERT_EQ(expected.size(), names.size()) << answers;
    dir.write("mime.types", mimeFile);
    ASSERT_EQ(loadMimeTable((dir / "mime.types").c_str()), 1);
    for (const auto& [name, type] : expected)
        dir.write("www/" + name, name);
    start();
    for (const auto& [name, type] : expected) {
        EXPECT_STREQ(mimeTypeOf(name.c_str()), type.c_str()) << name;
        Reply r = get("/" + name);
        EXPECT_NE(r.head.find("Content-Type: " + type + "\r\n"), std::string::npos) << name << "\n" << r.head;
        EXPECT_EQ(r.body, name);
    }
}

TEST(HttpMimeTableTest, LinesAndWordsFollowTheFileRules)
{
    TestDir dir;
    // The text/a line mixes blanks, tabs and a CR LF end, and must still give both aa and ab.
    std::string text = "# comment text/x-no\n\n \t text/a  aa\tab \r\n";
    text += "text/" + std::string(40, 'l') + " long\n";  // a type too long to keep
    text += "text/b " + std::string(20, 'e') + " bb\n";   // an extension too long to keep
    text += "text/c " + std::string(170, ' ') + "cc\n";   // beyond the 159 characters read
    dir.write("mime.types", text);
    EXPECT_EQ(loadMimeTable((dir / "missing").c_str()), 0);
    // The failed load has left no entry behind, so the default type answers.
    EXPECT_STREQ(mimeTypeOf("x.aa"), "application/octet-stream");
    ASSERT_EQ(loadMimeTable((dir / "mime.types").c_str()), 1);
    EXPECT_STREQ(mimeTypeOf("x.AA"), "text/a");
    EXPECT_STREQ(mimeTypeOf("x.ab"), "text/a");
    // An extension that is too long drops out alone; bb on the same line is kept.
    EXPECT_STREQ(mimeTypeOf("x.bb"), "text/b");
    EXPECT_STREQ(mimeTypeOf("x.long"), "application/octet-stream");
    EXPECT_STREQ(mimeTypeOf(("x." + std::string(20, 'e')).c_str()), "application/octet-stream");
    EXPECT_STREQ(mimeTypeOf("x.cc"), "application/octet-stream");
    EXPECT_STREQ(mimeTypeOf("x.no"), "application/octet-stream");
    // The dot belongs to the directory, so aa is not this file's extension.
    EXPECT_STREQ(mimeTypeOf("dir.aa/file"), "application/octet-stream");
    EXPECT_STREQ(mimeTypeOf("x.HTMLX"), "text/html");
    clearMimeTable();
}

TEST_F(HttpServerTest, TwoHundredConcurrentRequestsAreAllServed)
{
    std::string big(200000, 'z');
    dir.write("www/big.bin", big);
    start();
    // A client that connects and says nothing holds up no one.
    int idle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(idle, (sockaddr*)&a, sizeof a), 0);
    // The server is left waiting for the rest of the line while the load runs.
    send(idle, "GET /a.t", 8, MSG_NOSIGNAL);  // half a request line
    std::string cmd = "curl -s --max-time 60 --parallel --parallel-immediate --parallel-max 200 -w '%{http_code} "
                      "%{size_download}\\n'";
    // Odd numbers ask for the big file and even ones for a.txt, 100 of each.
    for (int i = 0; i < 200; ++i)
        cmd += " -o /dev/null '" + url(i % 2 ? "/big.bin" : "/a.txt") + "'";
    std::string out = run(cmd + " 2>/dev/null");
    int big200 = 0, small200 = 0;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        // Status and size must both match: 200000 bytes for big.bin, 5 for a.txt.
        if (line == "200 200000")
            ++big200;
        else if (line == "200 5")
            ++small200;
    }
    EXPECT_EQ(big200, 100) << out.substr(0, 400);
    EXPECT_EQ(small200, 100) << out.substr(0, 400);
    // Closed only now, so that the silent connection stayed open during the whole load.
    close(idle);
}

}  // namespace
