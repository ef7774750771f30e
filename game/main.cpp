// The program's entry point.
#include "game/ClientMain.h"

int main(int argc, char** argv)
{
    return clientMain(argc, argv);
}
