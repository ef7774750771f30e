// Start-up, main loop and shut-down.
#pragma once

int clientMain(int argc, char** argv);
