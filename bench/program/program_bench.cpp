// Whole-program figures, each beside a plain SDL program timed in the same
// run: start-up to "init map mode" against a program that opens its window
// and renderer and presents one frame; the main thread's CPU time on an
// idle board and the frame intervals at maxFPS 75, and its share while the
// introduction movie plays, against an SDL program that presents every
// frame at 75 fps with SDL_Delay.  Run under a display with
// SDL_VIDEODRIVER=x11 for the figures under X11; without one the programs
// run offscreen.
//
// The peers are this executable started again with --sdl-startup-peer or
// --sdl-idle-peer.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gumps/MovieGump.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/trace.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
std::string selfPath;
constexpr double FRAME = 1.0 / 75;

double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// ---- the peers ---------------------------------------------------------------

int sdlStartupPeer()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* w = SDL_CreateWindow("peer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
    if (!r)
        return 1;
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_RenderPresent(r);
    std::printf("presented\n");
    std::fflush(stdout);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

// Presents `frames` frames at 75 fps; prints the main thread's CPU seconds
// and the wall seconds of the loop.
int sdlIdlePeer(int frames)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* w = SDL_CreateWindow("peer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
    if (!r)
        return 1;
    SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
    std::vector<uint32_t> px(640 * 480, 0x204060);
    double cpu0 = threadCpuSeconds();
    auto t0 = Clock::now();
    Uint32 next = SDL_GetTicks();
    std::vector<double> at;
    for (int i = 0; i < frames; ++i) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        SDL_UpdateTexture(tex, nullptr, px.data(), 640 * 4);
        SDL_RenderCopy(r, tex, nullptr, nullptr);
        SDL_RenderPresent(r);
        at.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        next += 13 + (i % 3 != 0);  // 13.33 ms a frame
        Uint32 now = SDL_GetTicks();
        if (int32_t(next - now) > 0)
            SDL_Delay(next - now);
    }
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    int within = 0;
    for (size_t i = 1; i < at.size(); ++i)
        within += std::fabs(at[i] - at[i - 1] - FRAME) <= 0.001;
    std::printf("%f %f %f\n", threadCpuSeconds() - cpu0, wall, double(within) / double(at.size() - 1));
    std::fflush(stdout);
    SDL_Quit();
    return 0;
}

// ---- children ----------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

// Starts argv with stdout line-buffered into a pipe (stdbuf), headless.
Child spawnChild(const std::vector<std::string>& args, const std::string& home)
{
    int fds[2];
    Child c;
    if (pipe(fds) != 0)
        return c;
    std::vector<std::string> full = {"/usr/bin/stdbuf", "-oL"};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : full)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // The video driver the benchmark was given (x11 under a display), else
    // none at all: offscreen.
    std::vector<std::string> envText;
    bool video = false;
    for (char** e = environ; *e; ++e) {
        video = video || strncmp(*e, "SDL_VIDEODRIVER=", 16) == 0;
        if (strncmp(*e, "HOME=", 5) && strncmp(*e, "SDL_AUDIODRIVER=", 16))
            envText.push_back(*e);
    }
    envText.push_back("HOME=" + home);
    if (!video)
        envText.push_back("SDL_VIDEODRIVER=offscreen");
    envText.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    if (posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    c.out = fdopen(fds[0], "r");
    return c;
}

// Seconds until a line starting with `text` arrives; -1 when the child ends first.
double secondsToLine(Child& c, const char* text, Clock::time_point started)
{
    char line[4096];
    while (c.out && std::fgets(line, sizeof line, c.out))
        if (strncmp(line, text, strlen(text)) == 0)
            return std::chrono::duration<double>(Clock::now() - started).count();
    return -1;
}

void finish(Child& c, bool kill)
{
    if (c.pid > 0) {
        if (kill)
            ::kill(c.pid, SIGKILL);
        int status;
        waitpid(c.pid, &status, 0);
    }
    if (c.out)
        std::fclose(c.out);
    c = Child{};
}

std::string tempHome()
{
    char pattern[] = "/tmp/qm-bench-XXXXXX";
    const char* d = mkdtemp(pattern);
    return d ? d : "/tmp";
}

// ---- the figures ---------------------------------------------------------------

// The median of the rounds as the figure, their least and greatest beside it.
void reportSpread(benchmark::State& state, const std::string& name, std::vector<double> v)
{
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    state.counters[name] = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    state.counters[name + "_min"] = v.front();
    state.counters[name + "_max"] = v.back();
    state.counters[name + "_rounds"] = double(v.size());
}

void BM_StartUpToMapMode_vsSdlProgram(benchmark::State& state)
{
    std::string home = tempHome();
    std::vector<double> ours, peer;
    for (auto _ : state) {
        auto t0 = Clock::now();
        Child g = spawnChild({std::string(QM_BUILD_DIR) + "/quellmar", QM_BUILD_DIR}, home);
        double a = secondsToLine(g, "init map mode", t0);
        finish(g, true);
        auto t1 = Clock::now();
        Child p = spawnChild({selfPath, "--sdl-startup-peer"}, home);
        double b = secondsToLine(p, "presented", t1);
        finish(p, false);
        if (a < 0 || b < 0) {
            state.SkipWithError("a program did not reach its line");
            return;
        }
        ours.push_back(a);
        peer.push_back(b);
        state.SetIterationTime(a);
    }
    reportSpread(state, "ours_s", ours);
    reportSpread(state, "peer_s", peer);
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / peer[i]);
    reportSpread(state, "ratio", ratios);
}
BENCHMARK(BM_StartUpToMapMode_vsSdlProgram)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// The game's own start-up in this process, then its main loop on the idle
// board it starts on.
void BM_IdleBoardMainThread_vsSdlProgram(benchmark::State& state)
{
    static bool started = false;
    if (!started) {
        setenv("HOME", tempHome().c_str(), 1);
        if (!std::getenv("SDL_VIDEODRIVER"))
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        traceStream = std::fopen("/dev/null", "w");
        if (startUp(QM_BUILD_DIR) != 1) {
            state.SkipWithError("start-up failed");
            return;
        }
        // As on every run after the first: no introduction movie.
        configSetString("intro", "1");
        started = true;
    }
    const int frames = 225;  // three seconds at 75 fps
    const int rounds = 7;
    std::vector<double> cpuShares, peerShares, ratios, means, worsts, withins, peerWithins, medians;
    std::vector<double> movieShares, movieRatios, movieSeconds;
    for (auto _ : state) {
        int exitCode = 0;
        // The board is idle once the title (and any movie, which holds the
        // game clock) is over; then a few passes settle it.  The main
        // thread's share of a core while a movie plays: the opening movie,
        // then the same movie again in every round.
        auto playOut = [&](double* share) {
            auto settle = Clock::now() + std::chrono::seconds(60);
            double cpu0 = threadCpuSeconds();
            auto t0 = Clock::now();
            bool played = moviesPlaying > 0;
            while ((moviesPlaying > 0 || FullTime::isPaused()) && Clock::now() < settle)
                mainLoopPass(&exitCode);
            double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            if (played && wall > 0.5) {
                *share = (threadCpuSeconds() - cpu0) / wall;
                movieSeconds.push_back(wall);
            }
            return !(moviesPlaying > 0 || FullTime::isPaused());
        };
        double share = -1;
        if (!playOut(&share)) {
            state.SkipWithError("the opening movie did not end");
            return;
        }
        if (share >= 0)
            movieShares.push_back(share);
        for (int i = 0; i < 20; ++i)
            mainLoopPass(&exitCode);
        double wallTotal = 0;
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> at;
            double cpu0 = threadCpuSeconds();
            auto t0 = Clock::now();
            for (int i = 0; i <= frames; ++i) {
                mainLoopPass(&exitCode);
                at.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            }
            double wall = at.back();
            wallTotal += wall;
            double cpuShare = (threadCpuSeconds() - cpu0) / wall;
            int ok = 0;
            double worst = 0;
            for (size_t i = 1; i < at.size(); ++i) {
                double d = at[i] - at[i - 1];
                worst = std::max(worst, std::fabs(d - FRAME));
                ok += std::fabs(d - FRAME) <= 0.001;
            }
            std::vector<double> d;
            for (size_t i = 1; i < at.size(); ++i)
                d.push_back(at[i] - at[i - 1]);
            std::sort(d.begin(), d.end());

            Child p = spawnChild({selfPath, "--sdl-idle-peer", std::to_string(frames)}, "/tmp");
            double cpu = 0, pwall = 1, peerWithin = 0;
            if (!p.out || std::fscanf(p.out, "%lf %lf %lf", &cpu, &pwall, &peerWithin) != 3) {
                finish(p, true);
                state.SkipWithError("the peer did not report");
                return;
            }
            finish(p, false);
            double peerShare = cpu / pwall;
            cpuShares.push_back(cpuShare);
            peerShares.push_back(peerShare);
            ratios.push_back(peerShare > 0 ? cpuShare / peerShare : 0);
            means.push_back((at.back() - at.front()) / double(at.size() - 1) * 1000);
            worsts.push_back(worst * 1000);
            withins.push_back(double(ok) / double(at.size() - 1));
            peerWithins.push_back(peerWithin);
            medians.push_back(d[d.size() / 2] * 1000);

            char movie[512] = "";
            if (configString("introMovie", movie) && movie[0] && playMovie(movie)) {
                share = -1;
                if (!playOut(&share)) {
                    state.SkipWithError("the movie did not end");
                    return;
                }
                if (share >= 0) {
                    movieShares.push_back(share);
                    movieRatios.push_back(peerShare > 0 ? share / peerShare : 0);
                }
                for (int i = 0; i < 20; ++i)
                    mainLoopPass(&exitCode);
            }
        }
        state.SetIterationTime(wallTotal);
    }
    reportSpread(state, "main_thread_core_share", cpuShares);
    reportSpread(state, "peer_core_share", peerShares);
    reportSpread(state, "ratio", ratios);
    reportSpread(state, "mean_interval_ms", means);
    reportSpread(state, "worst_interval_error_ms", worsts);
    reportSpread(state, "intervals_within_1ms", withins);
    reportSpread(state, "median_interval_ms", medians);
    reportSpread(state, "peer_intervals_within_1ms", peerWithins);
    reportSpread(state, "movie_main_thread_core_share", movieShares);
    reportSpread(state, "movie_ratio", movieRatios);
    reportSpread(state, "movie_seconds", movieSeconds);
}
BENCHMARK(BM_IdleBoardMainThread_vsSdlProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    selfPath = n > 0 ? std::string(buf, size_t(n)) : argv[0];
    if (argc >= 2 && std::strcmp(argv[1], "--sdl-startup-peer") == 0)
        return sdlStartupPeer();
    if (argc >= 3 && std::strcmp(argv[1], "--sdl-idle-peer") == 0)
        return sdlIdlePeer(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The game's start-up leaves its window and threads; end at once.
    std::fflush(nullptr);
    _exit(0);
}
