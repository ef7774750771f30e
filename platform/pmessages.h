// Registered window messages between copies of the program (and the tools
// that talk to them), over local datagram sockets.  Every copy that listens
// has one socket in a private directory named after the message; a
// broadcast sends to every socket there.  Each datagram carries the
// message's two parameters.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

struct MessagePort;

// Opens a listening port for a message name; null when no port could be
// made (the program then runs without messages from other copies).
MessagePort* openMessagePort(const char* name);
void closeMessagePort(MessagePort* port);
// Takes one waiting message; false when none waits.
bool receivePortMessage(MessagePort* port, uint32_t* wParam, uint32_t* lParam);
// Sends to every other port of the name (from may be null); answers the
// number of ports reached.  Ports left behind by copies that ended are
// removed.
int broadcastPortMessage(MessagePort* from, const char* name, uint32_t wParam, uint32_t lParam);
// The directory that holds the ports of a name.
std::string messagePortDirectory(const char* name);

// The glue to the window messages: registerWindowMessage listens for the
// name, peekMessage hands what arrived to the main window as that message.
void listenForRegisteredMessage(const char* name, uint32_t number);
void pollRegisteredMessages();
// Closes the ports of every registered message; listenForRegisteredMessage
// opens one again (a test that moves the home directory uses it).
void stopListeningForRegisteredMessages();
// Sends a registered message to every other copy; answers the copies reached.
int broadcastRegisteredMessage(uint32_t number, uintptr_t wParam, intptr_t lParam);

}  // namespace plat
