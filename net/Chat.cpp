#include "net/Chat.h"

void startChatSystem() {}
void loadContactList() {}
void startRootServerList() {}
void showGreeting() {}
