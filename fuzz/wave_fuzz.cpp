// RIFF WAVE sounds: the header reader over the bytes as a file, the whole
// loader, and a mixer buffer of what loaded, played through the mixer.
#include "fuzz/fuzz_common.h"
#include "platform/paudio.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzWriteFile("sound.wav", data, size);
    std::string error;
    plat::WaveInfo info;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        plat::readWaveHeader(f, &info, &error);
        fclose(f);
    }
    std::vector<uint8_t> samples;
    if (!plat::loadWave(path.c_str(), &info, &samples, &error))
        return 0;
    plat::AudioBuffer* b = plat::createBuffer(info.format, samples.data(), samples.size());
    if (!b)
        return 0;
    plat::AudioBuffer* copy = plat::duplicateBuffer(b);
    plat::playBuffer(b, false);
    plat::playBuffer(copy, true);
    plat::setBufferPan(copy, -5000);
    int16_t out[2 * 512];
    plat::mixAudio(out, 512);
    plat::releaseBuffer(copy);
    plat::releaseBuffer(b);
    return 0;
}
