// The chat window and its printing services.
#pragma once

#include "gumps/Gump.h"

// The chat window at the bottom of the root screen.  So far an empty panel
// that the root screen lays out; the chat pane comes with the chat screens.
class ChatGump : public Gump {
public:
    ChatGump();
    ~ChatGump() override;
    void draw() override;
};
extern ChatGump* theChatGump;

void chatPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void chatPrintStyled(int style, const char* format, ...) __attribute__((format(printf, 2, 3)));
void openChatLog(const char* fileName);
// Shows or hides the typing line of the chat window.
void showChatInput(int on);
