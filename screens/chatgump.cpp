#include "screens/chatgump.h"

#include "display/Screen.h"
#include "display/palette.h"

ChatGump* theChatGump = nullptr;

ChatGump::ChatGump() : Gump(GK_PLAIN, 0, 0, GF_SHOWN | GF_COMMANDS) { theChatGump = this; }

ChatGump::~ChatGump()
{
    if (theChatGump == this)
        theChatGump = nullptr;
}

void ChatGump::draw()
{
    GumpRect r = screenRect();
    if (r.x2 > r.x1 && r.y2 > r.y1)
        fillRect(r.x1, r.y1, r.x2, r.y2, colorCharcoal);
}

void chatPrint(const char*, ...) {}
void chatPrintStyled(int, const char*, ...) {}
void openChatLog(const char*) {}
void showChatInput(int) {}
