// Movie files: 8-bit palette movies decoded frame by frame into a buffer the
// caller owns, with their sound played on an audio device of their own.
// Any container and codec that the FFmpeg libraries read will do, as long as
// the pictures are palette frames (Smacker, palette AVI, GIF).
#pragma once
#include <cstdint>

namespace plat {

struct MovieImpl;

// The open movie.  The fields are the player's view of it; the calls below
// keep them up to date.
struct Movie {
    int32_t width = 0;
    int32_t height = 0;
    int32_t frames = 0;        // number of frames
    double frameRate = 0;      // frames per second
    int32_t frame = 0;         // the current frame, from 0
    int32_t newPalette = 0;    // set by decodeFrame when the palette changed
    uint8_t palette[768] = {}; // 256 RGB triples
    // The changed rectangle that nextMovieRect delivered last.
    int32_t rectX = 0, rectY = 0, rectW = 0, rectH = 0;
    MovieImpl* impl = nullptr;
};

// Once, before any movie.
void initMovies();
// Null when the file cannot be read or holds no palette movie; the reason is
// in movieError().
Movie* openMovie(const char* path);
const char* movieError();
void closeMovie(Movie* m);
// Later frames are decoded into this buffer (pitch bytes a row, rows lines).
void setMovieBuffer(Movie* m, uint8_t* buffer, int pitch, int rows);
// Starts or stops the movie's sound.
void setMovieSound(Movie* m, int on);
// The next frame decoded is the given one (only 0, the start, is supported).
void goToMovieFrame(Movie* m, int frame);
// 0 when the current frame is due, non-zero while it is not yet time.
int movieWait(Movie* m);
// Seconds until the current frame is due: 0 when it is, or before the
// movie's clock has started.
double movieSecondsToWait(Movie* m);
// Decodes the current frame into the buffer and refreshes the palette.
void decodeMovieFrame(Movie* m);
// Non-zero while another changed rectangle of the decoded frame is in the
// rect fields.
int nextMovieRect(Movie* m);
// Moves on to the next frame.
void advanceMovie(Movie* m);

}  // namespace plat
