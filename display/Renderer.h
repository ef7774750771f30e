// The board renderer.
#pragma once
#include <cstdint>

class Renderer {
public:
    Renderer();
    void render();
    void present();
    // Copies the scroll, tile and zoom fields into the view record that the
    // board-to-screen conversions read.
    void publishView();

    int scrollX = 0;
    int scrollY = 0;
    int zoom = 1;
};

extern Renderer* theRenderer;

void createRenderer();
void clearCloudRects();
