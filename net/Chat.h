// The chat system and the other online start-up services.
#pragma once

void startChatSystem();
void loadContactList();
void startRootServerList();
void showGreeting();
