#include "screens/chatgump.h"

void chatPrint(const char*, ...) {}
void chatPrintStyled(int, const char*, ...) {}
void openChatLog(const char*) {}
