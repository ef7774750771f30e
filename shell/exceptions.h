// The three exception classes of the program.
#pragma once
#include <string>

// A data file found nowhere; caught at the top level.
struct EX_UNABLE_TO_OPEN_FILE {
    std::string fileName;
};

// A path built from parts in a wrong order.
struct EX_FILESPEC {
    std::string text;
};

// The display layer failed to enter or keep a screen mode.
struct EX_DDRAW_FAIL {
    std::string text;
};
