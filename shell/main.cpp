// The program's entry point.
#include "shell/ClientMain.h"

int main(int argc, char** argv)
{
    return clientMain(argc, argv);
}
