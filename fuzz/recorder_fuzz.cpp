// Build recordings: the bytes as a "d\<n>.rec" read by the playback process,
// every event it kept played through the build-request sender; and every
// line parsed on its own.
#include <cstring>

#include "core/VeltType.h"
#include "fuzz/fuzz_common.h"
#include "net/zacket/zacket.h"
#include "shell/FullTime.h"
#include "world/recorder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    loadTypesFrom(fuzzDataDir(), false);
    recorderSendHook = [](int, const uint8_t* z) {
        if (Zacket::length(z) < 4)
            __builtin_trap();
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzWriteFile("0.rec", data, size);
    auto* playback = new BuildPlaybackProcess(path.c_str(), new ReplayListener);
    playback->lastPlayedTime = frameGameTime;
    for (int guard = 0; playback->nextIndex < playback->numEvents && guard < 1000; ++guard) {
        float delta = playback->events[playback->nextIndex].delta;
        if (!(delta < 1e6f)) {
            ++playback->nextIndex;   // a wait longer than any run: skipped
            continue;
        }
        frameGameTime = playback->lastPlayedTime + (delta > 0 ? delta : 0.0) + 0.001;
        playback->run();
    }
    delete playback;

    std::string text = fuzzText(data, size);
    size_t start = 0;
    for (int n = 0; n < 300 && start < text.size(); ++n) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        BuildEvent e;
        parseBuildEvent(line.c_str(), &e);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return 0;
}
