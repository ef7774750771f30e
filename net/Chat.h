// The chat system and the other online start-up services.
#pragma once

void startChatSystem();
void loadContactList();
void startRootServerList();
void showGreeting();

// The built-in file server.
void loadMimeTypes(const char* path);
void* startHttpServer(int port, const char* root);
void stopHttpServer(void* handle);
