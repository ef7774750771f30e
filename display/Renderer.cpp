#include "display/Renderer.h"

#include <vector>

#include "platform/pvideo.h"
#include "shell/ClientMain.h"

Renderer* theRenderer = nullptr;

namespace {
struct View {
    int scrollX, scrollY, zoom;
};
View view;
std::vector<uint8_t> frame(640 * 480, 0);
}  // namespace

Renderer::Renderer() {}

void Renderer::render() {}

void Renderer::present()
{
    static plat::Rgb palette[256];
    plat::presentIndexed(mainWindow, frame.data(), 640, 640, 480, palette);
}

void Renderer::publishView() { view = View{scrollX, scrollY, zoom}; }

void createRenderer()
{
    if (!theRenderer)
        theRenderer = new Renderer;
}

void clearCloudRects() {}
