/*
 * Keeps the chosen pointer and a show/hide counter, and passes both to SDL through apply() after a
 * change. Either can be set before SDL video is up; apply() then does nothing, and the next change
 * after that sends the state.
 */
#include "platform/pcursor.h"

#include <SDL2/SDL.h>

#include <vector>

namespace plat {

struct Cursor {
    SDL_Cursor* sdl = nullptr;
    bool system = false;
};

namespace {
Cursor arrow{nullptr, true};
Cursor* current = &arrow;   // the window starts with the arrow
int displayCount = 0;

bool videoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

void apply()
{
    if (!videoUp())
        return;
    // The arrow's SDL cursor is made on first use, since the arrow is current before video exists.
    if (current == &arrow)
        systemArrowCursor();
    if (current && current->sdl)
        SDL_SetCursor(current->sdl);
    SDL_ShowCursor(cursorVisible() ? SDL_ENABLE : SDL_DISABLE);
}
}  // namespace

Cursor* createColorCursor(const uint32_t* argb, int width, int height, int hotX, int hotY)
{
    Cursor* cursor = new Cursor;
    if (videoUp() && argb && width > 0 && height > 0) {
        std::vector<uint32_t> pixels(argb, argb + size_t(width) * height);
        // Alpha becomes all or nothing: 0x01FF0000 turns into 0xFFFF0000.
        for (uint32_t& p : pixels)
            if (p >> 24)
                p |= 0xFF000000u;
        // The surface uses the vector's memory without copying, so pixels must outlive it.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4,
                                                                  SDL_PIXELFORMAT_ARGB8888);
        if (surface) {
            cursor->sdl = SDL_CreateColorCursor(surface, hotX, hotY);
            SDL_FreeSurface(surface);
        }
    }
    // Never null: without video or usable pixels the cursor simply has no image.
    return cursor;
}

Cursor* systemArrowCursor()
{
    if (!arrow.sdl && videoUp())
        arrow.sdl = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    return &arrow;
}

void destroyCursor(Cursor* cursor)
{
    if (!cursor || cursor->system)
        return;
    if (current == cursor) {
        // Unset and hidden before it is freed, so current never dangles.
        current = nullptr;
        apply();
    }
    if (cursor->sdl)
        SDL_FreeCursor(cursor->sdl);
    delete cursor;
}

void setCursor(Cursor* cursor)
{
    current = cursor;
    apply();
}

Cursor* currentCursor() { return current; }

int showCursor(bool show)
{
    // Calls nest: after two hides it takes two shows to get back to 0.
    displayCount += show ? 1 : -1;
    apply();
    return displayCount;
}

int cursorDisplayCount() { return displayCount; }

bool cursorVisible() { return displayCount >= 0 && current != nullptr; }

}  // namespace plat
