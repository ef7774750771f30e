#include "platform/pvideo.h"

#include <SDL2/SDL.h>

#include <vector>

#include "platform/pwindow.h"

namespace plat {

namespace {
struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    std::vector<uint32_t> frame;
};
Presenter presenter;
}  // namespace

static bool ensurePresenter(Window* window, int width, int height)
{
    SDL_Window* sdl = sdlWindow(window);
    if (!sdl)
        return false;
    if (presenter.window != sdl) {
        if (presenter.texture) SDL_DestroyTexture(presenter.texture);
        if (presenter.renderer) SDL_DestroyRenderer(presenter.renderer);
        presenter = Presenter{};
        presenter.window = sdl;
        presenter.renderer = SDL_CreateRenderer(sdl, -1, 0);
        if (!presenter.renderer)
            presenter.renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
        if (!presenter.renderer)
            return false;
    }
    if (presenter.width != width || presenter.height != height || !presenter.texture) {
        if (presenter.texture) SDL_DestroyTexture(presenter.texture);
        presenter.texture = SDL_CreateTexture(presenter.renderer, SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_STREAMING, width, height);
        presenter.width = width;
        presenter.height = height;
        presenter.frame.assign((size_t)width * height, 0);
        SDL_RenderSetLogicalSize(presenter.renderer, width, height);
    }
    return presenter.texture != nullptr;
}

bool presentIndexed(Window* window, const uint8_t* pixels, int pitch, int width, int height, const Rgb palette[256],
                    const Rect* rects, int count)
{
    if (!pixels || width <= 0 || height <= 0 || !ensurePresenter(window, width, height))
        return false;
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = 0xFF000000u | (uint32_t)palette[i].r << 16 | (uint32_t)palette[i].g << 8 | palette[i].b;
    Rect whole{0, 0, width, height};
    if (count <= 0) {
        rects = &whole;
        count = 1;
    }
    for (int r = 0; r < count; ++r) {
        Rect c = rects[r];
        if (c.x0 < 0) c.x0 = 0;
        if (c.y0 < 0) c.y0 = 0;
        if (c.x1 > width) c.x1 = width;
        if (c.y1 > height) c.y1 = height;
        for (int y = c.y0; y < c.y1; ++y) {
            const uint8_t* src = pixels + (size_t)y * pitch;
            uint32_t* dst = presenter.frame.data() + (size_t)y * width;
            for (int x = c.x0; x < c.x1; ++x)
                dst[x] = lut[src[x]];
        }
    }
    SDL_UpdateTexture(presenter.texture, nullptr, presenter.frame.data(), width * 4);
    SDL_RenderClear(presenter.renderer);
    SDL_RenderCopy(presenter.renderer, presenter.texture, nullptr, nullptr);
    SDL_RenderPresent(presenter.renderer);
    return true;
}

const uint32_t* presentedPixels(int* width, int* height)
{
    *width = presenter.width;
    *height = presenter.height;
    return presenter.frame.empty() ? nullptr : presenter.frame.data();
}

}  // namespace plat
