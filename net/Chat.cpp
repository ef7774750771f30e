#include "net/Chat.h"

#include "screens/chatgump.h"
#include "shell/ConfigInterface.h"

void startChatSystem() {}
void loadContactList() {}
void startRootServerList() {}
void showGreeting()
{
    // Once per run: the text of "greeting", when set, and an empty line.
    static bool shown = false;
    if (shown)
        return;
    shown = true;
    const char* greeting = configText("greeting");
    if (!greeting || !greeting[0])
        return;
    chatPrint("%s\n", greeting);
    chatPrint("\n");
}
