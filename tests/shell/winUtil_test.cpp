/*
 * Checks the helpers that deal with the operating system: starting programs, finding files,
 * registry values, the clipboard, mapped files and bitmaps. For the spawn tests the program starts
 * itself again with QM_ARGV_ECHO set; the child writes its arguments to that file and ends before
 * any test runs, and the parent waits for the file and compares. Files go into a TestDir, and
 * bitmaps are read back through SDL and, where installed, ImageMagick.
 */
#include <gtest/gtest.h>

#include "platform/pfiles.h"
#include "shell/trace.h"
#include "shell/winUtil.h"
#include "tests/shell/fileTestUtil.h"

#include <SDL.h>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// When QM_ARGV_ECHO names a file, this test program only writes its argument
// vector there (NUL-separated, as the kernel hands it over) and ends: the
// spawn tests start it as their child.
static const int argvEchoHook = [] {
    // This runs while static objects are initialised, ahead of main, so a child never gets as far
    // as starting the tests.
    const char* out = getenv("QM_ARGV_ECHO");
    if (!out || !*out)
        return 0;
    // main's argument vector isn't available this early, hence the kernel's copy.
    std::string args = TestDir::readFile("/proc/self/cmdline");
    // Written under another name and then renamed, so that a parent polling for the file can't see
    // it half written.
    std::string tmp = std::string(out) + ".part";
    if (FILE* f = fopen(tmp.c_str(), "wb")) {
        fwrite(args.data(), 1, args.size(), f);
        fclose(f);
        rename(tmp.c_str(), out);
    }
    _exit(0);
}();

// A NUL ends an argument, so a final one adds no extra item, while two in a row mean an empty
// argument: "a\0\0" gives "a" and "".
static std::vector<std::string> splitNul(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find('\0', i);
        if (j == std::string::npos)
            j = s.size();
        out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

static std::string selfExe()
{
    char buf[4096];
    // readlink adds no terminator, so the length it returns sets the end of the string.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

// Polls every 50 ms up to 600 times, about 30 seconds, and then gives up.
static bool waitForFile(const std::string& path)
{
    for (int i = 0; i < 600; i++) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        usleep(50000);
    }
    return false;
}

TEST(RunProgram, ArgumentsArriveUnchangedWithoutAShell)
{
    TestDir t;
    std::string echo = t / "argv.bin";
    std::string marker = t / "shell-ran";
    // The child inherits the variable, so it is set just for the start and removed before anything
    // else is launched.
    setenv("QM_ARGV_ECHO", echo.c_str(), 1);
    // Two arguments would create the marker file if a shell ever interpreted them, and the last is
    // empty to show that it isn't dropped.
    std::vector<std::string> args = {"two words", "say \"hi\"", "a;b", "$(touch " + marker + ")",
                                     "; touch " + marker, "back\\slash", ""};
    long pid = runProgramArgs(selfExe().c_str(), args);
    unsetenv("QM_ARGV_ECHO");
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid((pid_t)pid, &status, 0);
    ASSERT_TRUE(waitForFile(echo));
    std::vector<std::string> got = splitNul(TestDir::readFile(echo));
    // One more than was passed, because the program's own name comes first.
    ASSERT_EQ(got.size(), args.size() + 1);
    for (size_t i = 0; i < args.size(); i++)
        EXPECT_EQ(got[i + 1], args[i]);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST(RunProgram, CommandTextSplitsAsWindowsProgramsDo)
{
    // Blanks separate arguments unless quoted. A backslash before a quote makes it literal, a
    // doubled quote inside quotes gives one, and two backslashes before a closing quote give one,
    // while other backslashes stay. The program name is never split, and its backslashes become
    // slashes; without one, the first word of the text takes its place.
    struct Case {
        const char* program;
        const char* text;
        std::vector<std::string> argv;
    } cases[] = {
        {"/bin/prog", "a \"b c\" d;e", {"/bin/prog", "a", "b c", "d;e"}},
        {"/bin/prog", "say \\\"hi\\\" \"x\"\"y\"", {"/bin/prog", "say", "\"hi\"", "x\"y"}},
        {"/bin/prog", "c:\\dir\\ \"e\\\\\"", {"/bin/prog", "c:\\dir\\", "e\\"}},
        {"", "tool   -x  \"\"", {"tool", "-x", ""}},
        {nullptr, "", {}},
        {"C:\\Prog Files\\p.exe", "", {"C:/Prog Files/p.exe"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(programArgv(c.program, c.text), c.argv) << c.text;

    // The text form reaches the program the same way.
    TestDir t;
    std::string echo = t / "argv2.bin";
    setenv("QM_ARGV_ECHO", echo.c_str(), 1);
    runProgram(selfExe().c_str(), "\"x y\" z;w");
    unsetenv("QM_ARGV_ECHO");
    // The process number isn't used here, so the file is the sign that the child has run.
    ASSERT_TRUE(waitForFile(echo));
    std::vector<std::string> got = splitNul(TestDir::readFile(echo));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "x y");
    EXPECT_EQ(got[2], "z;w");
}

TEST(ShellOpen, BuildsTheOpenerArgumentVector)
{
    EXPECT_EQ(plat::desktopOpenCommand("https://example.org/a b?c;d"),
              (std::vector<std::string>{"xdg-open", "https://example.org/a b?c;d"}));
    // A leading dash would be read as an option by the opener, so "./" goes in front.
    EXPECT_EQ(plat::desktopOpenCommand("-help"), (std::vector<std::string>{"xdg-open", "./-help"}));
}

TEST(FindFileInTree, DepthAndDotDirectories)
{
    TestDir t;
    t.write("root/a/b/Target.TXT", "x");
    t.write("root/.hidden/other.txt", "x");
    t.mkdirs("root/.wanted");
    char buf[512];
    std::string root = t / "root";
    // The file lies two directories below the root, so limits 0 and 1 miss it and 2 finds it.
    EXPECT_EQ(findFileInTree(root.c_str(), "target.txt", buf, sizeof buf, 0), 0);
    EXPECT_EQ(findFileInTree(root.c_str(), "target.txt", buf, sizeof buf, 1), 0);
    ASSERT_EQ(findFileInTree((root + "/").c_str(), "target.txt", buf, sizeof buf, 2), 1);
    // The result is the directory holding the match, without the file name; the slash given after
    // the root does not show up in it.
    EXPECT_EQ(std::string(buf), root + "\\a\\b");
    // Depth would suffice here, but directories starting with a dot are not entered. Such a
    // directory can still be the match itself, as the next check shows.
    EXPECT_EQ(findFileInTree(root.c_str(), "other.txt", buf, sizeof buf, 3), 0);
    ASSERT_EQ(findFileInTree(root.c_str(), ".WANTED", buf, sizeof buf, 0), 1);
    EXPECT_EQ(std::string(buf), root);
    // Five bytes hold four characters and the terminator: the path is cut, yet the search still
    // reports success.
    ASSERT_EQ(findFileInTree(root.c_str(), "a", buf, 5, 0), 1);
    EXPECT_EQ(std::string(buf), root.substr(0, 4));
    EXPECT_EQ(fileExists(root.c_str()), 1);
    EXPECT_EQ(fileExists((root + "\\A\\B\\target.txt").c_str()), 1);
    EXPECT_EQ(fileExists((root + "/none").c_str()), 0);
}

TEST(Registry, TextAndBinaryValuesFromTheKeyFile)
{
    TestDir t;
    plat::setRegistryFile((t / "registry.dat").c_str());
    // The zero in the middle shows that the stored length counts, not the end of a string.
    const char diag[] = {1, 2, 0, 3};
    ASSERT_TRUE(plat::registrySet("HKEY_LOCAL_MACHINE\\SOFTWARE\\Borvane Works\\Quellmar", "DiagResults",
                                  plat::REG_TYPE_BINARY, diag, sizeof diag));
    // For text, the part after '#' when reading names a subkey whose unnamed value is read, so the
    // value is stored under "Q\InstallDir" with no name. For binary data that part is the value's
    // name.
    ASSERT_TRUE(plat::registrySet("HKEY_CURRENT_USER\\Software\\Q\\InstallDir", "", plat::REG_TYPE_TEXT,
                                  "C:\\Games", 8));
    std::string tooLong(80, 'x');
    ASSERT_TRUE(plat::registrySet("HKEY_CURRENT_USER\\Software\\Q\\Long", "", plat::REG_TYPE_TEXT,
                                  tooLong.data(), tooLong.size()));

    char buf[16] = {};
    EXPECT_EQ(readRegistryBinary("hkey_local_machine\\SOFTWARE\\borvane works\\Quellmar#DiagResults", buf, 16), 4);
    EXPECT_EQ(memcmp(buf, diag, 4), 0);
    // Four bytes don't fit into three, and the result is 0 rather than a partial copy.
    EXPECT_EQ(readRegistryBinary("HKEY_LOCAL_MACHINE\\SOFTWARE\\Borvane Works\\Quellmar#DiagResults", buf, 3), 0);
    EXPECT_EQ(readRegistryBinary("HKEY_LOCAL_MACHINE\\SOFTWARE\\Borvane Works\\Quellmar", buf, 16), 0);
    EXPECT_EQ(readRegistryBinary("HKEY_NOWHERE\\x#y", buf, 16), 0);

    char text[256] = {};
    EXPECT_EQ(readRegistryText("HKEY_CURRENT_USER\\Software\\Q#InstallDir", text), 1);
    EXPECT_STREQ(text, "C:\\Games");
    EXPECT_EQ(readRegistryText("HKEY_CURRENT_USER\\Software\\Q#Long", text), 0);
    EXPECT_EQ(readRegistryText("HKEY_CURRENT_USER\\Software\\Q", text), 0);
    EXPECT_EQ(readRegistryText("HKEY_CURRENT_USER\\Software\\Q#Missing", text), 0);
    EXPECT_EQ(readRegistryText("HKEY_LOCAL_MACHINE\\SOFTWARE\\Borvane Works\\Quellmar#DiagResults", text), 0);
    // A page condition may name any root: an unknown one is a plain no,
    // never a broken invariant.
    static int reports;
    // Static, so that the hook's captureless lambda can reach it, and therefore set to 0 again
    // here.
    reports = 0;
    auto savedHook = assertDialogHook;
    assertDialogHook = [](const char*, const char*, const char*) { ++reports; };
    EXPECT_EQ(readRegistryText("HKEY_NOWHERE\\x#y", text), 0);
    assertDialogHook = savedHook;
    EXPECT_EQ(reports, 0);
    plat::setRegistryFile("");
}

TEST(Clipboard, RoundTripsWindows1252Text)
{
    // SDL offers the clipboard through its video part, which has to be running first.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Both special characters are single bytes here but several in the UTF-8 that SDL exchanges,
    // so the text must be converted on the way in and out.
    const char text[] = "caf\xe9 \x80 5";
    copyToClipboard(text, (int)strlen(text));
    char buf[64];
    pasteFromClipboard(buf, sizeof buf);
    if (buf[0] == 0) {
        // GTEST_SKIP returns from the test, so the video part is shut down before it.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "this video driver keeps no clipboard";
    }
    EXPECT_STREQ(buf, text);
    char small[5];
    pasteFromClipboard(small, sizeof small);
    // Four bytes fit beside the terminator, counted in the converted text, where the accented
    // letter takes one byte.
    EXPECT_STREQ(small, "caf\xe9");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(CdDrives, ListFitsOrIsEmpty)
{
    char buf[128];
    memset(buf, 'x', sizeof buf);
    int n = listCdDrives(sizeof buf, buf);
    if (n == 0)
        EXPECT_EQ(buf[0], 'x');   // untouched when there are none
    else
        EXPECT_EQ(buf[n - 1], 0);
}

TEST(MapFile, WholeFileReadOnly)
{
    TestDir t;
    t.write("m.bin", "mapped bytes");
    size_t n = 0;
    const char* p = static_cast<const char*>(mapFileReadOnly((t / "M.BIN").c_str(), &n));
    ASSERT_NE(p, nullptr);
    // The length comes from n because mapped bytes carry no terminator of their own.
    EXPECT_EQ(std::string(p, n), "mapped bytes");
}

// Runs a program with its standard output sent to a file and returns that text, or an empty string
// if the start fails. The first item must be a path, since posix_spawn does not search PATH.
static std::string runCapture(const std::vector<std::string>& argv, const std::string& outFile)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end with a null pointer.
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return std::string();
    int status = 0;
    // Waiting first makes sure that the output is complete before it is read.
    waitpid(pid, &status, 0);
    return TestDir::readFile(outFile);
}

TEST(WriteBmp8, OddWidthPadsRowsAndReadsBack)
{
    TestDir t;
    // The picture is a 5 by 3 part of a wider buffer, starting at column 2 of row 1, so a writer
    // that ignores the offset or the pitch picks up 0xEE.
    const int w = 5, h = 3, pitch = 16, x0 = 2, y0 = 1;
    std::vector<unsigned char> pixels(pitch * 8, 0xEE);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            pixels[(size_t)((y0 + r) * pitch + x0 + c)] = (unsigned char)(r * 10 + c + 1);
    unsigned char palette[1024];
    for (int i = 0; i < 256; i++) {
        // Each colour follows a formula of its own, so that swapped channels show up on reading
        // back.
        palette[4 * i + 0] = (unsigned char)(i * 7 + 3);    // red
        palette[4 * i + 1] = (unsigned char)(200 - i);      // green
        palette[4 * i + 2] = (unsigned char)(i * 3 + 11);   // blue
        palette[4 * i + 3] = 0x55;
    }
    std::string path = t / "frame.bmp";
    // The old file must be cut off, or its tail would spoil the size check.
    t.write("frame.bmp", std::string(5000, 'z'));   // an older, longer file
    ASSERT_EQ(writeBmp8(path.c_str(), pixels.data(), x0, y0, w, h, pitch, palette), 1);
    std::string bytes = TestDir::readFile(path);
    // Headers of 14 and 40 bytes and 256 colours of 4 bytes make 1078; rows of 5 pixels are padded
    // to 8.
    EXPECT_EQ(bytes.size(), 1078u + 8u * 3u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");

    SDL_Surface* s = SDL_LoadBMP(path.c_str());
    ASSERT_NE(s, nullptr) << SDL_GetError();
    EXPECT_EQ(s->w, w);
    EXPECT_EQ(s->h, h);
    ASSERT_EQ(s->format->BitsPerPixel, 8);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            // SDL hands the rows over from top to bottom, so the index also proves the row order
            // in the file.
            unsigned char idx = static_cast<unsigned char*>(s->pixels)[r * s->pitch + c];
            EXPECT_EQ(idx, r * 10 + c + 1);
            SDL_Color col = s->format->palette->colors[idx];
            EXPECT_EQ(col.r, palette[4 * idx]);
            EXPECT_EQ(col.g, palette[4 * idx + 1]);
            EXPECT_EQ(col.b, palette[4 * idx + 2]);
        }
    SDL_FreeSurface(s);

    if (access("/usr/bin/identify", X_OK) != 0)
        GTEST_SKIP() << "ImageMagick identify is not installed";
    std::string format = "%w %h";
    std::string expect = std::to_string(w) + " " + std::to_string(h);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            char probe[160];
            // The doubled percent signs leave single ones for ImageMagick, which then prints the
            // three colours of one pixel scaled to 0 to 255.
            snprintf(probe, sizeof probe,
                     " %%[fx:int(255*p{%d,%d}.r+0.5)],%%[fx:int(255*p{%d,%d}.g+0.5)],%%[fx:int(255*p{%d,%d}.b+0.5)]",
                     c, r, c, r, c, r);
            format += probe;
            int idx = r * 10 + c + 1;
            expect += " " + std::to_string(palette[4 * idx]) + "," + std::to_string(palette[4 * idx + 1]) +
                      "," + std::to_string(palette[4 * idx + 2]);
        }
    std::string out = runCapture({"/usr/bin/identify", "-format", format, path}, t / "identify.txt");
    EXPECT_EQ(out, expect);
}
