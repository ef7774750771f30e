// Movie files as the movie player reads them, through FFmpeg: the input is
// the file; when it opens, its frames are decoded into a buffer of the
// movie's size with every changed rectangle walked, as the player does,
// for at most 40 frames.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "platform/pmovie.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    plat::initMovies();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzWriteFile("input.smk", data, size);
    plat::Movie* m = plat::openMovie(path.c_str());
    if (!m)
        return 0;
    if (m->width <= 0 || m->height <= 0 || m->width > 4096 || m->height > 4096)
        abort();  // the reader promises a size the player can hold
    std::vector<uint8_t> buffer((size_t)m->width * (size_t)m->height);
    plat::setMovieBuffer(m, buffer.data(), m->width, m->height);
    plat::setMovieSound(m, 0);
    plat::goToMovieFrame(m, 0);
    for (int f = 0; f < 40 && (m->frames <= 0 || m->frame < m->frames); ++f) {
        plat::decodeMovieFrame(m);
        int rects = 0;
        while (plat::nextMovieRect(m) && rects < 100000) {
            if (m->rectX < 0 || m->rectY < 0 || m->rectX + m->rectW > m->width || m->rectY + m->rectH > m->height)
                abort();  // a rectangle outside the frame would be copied past the buffer
            ++rects;
        }
        plat::advanceMovie(m);
    }
    plat::closeMovie(m);
    return 0;
}
