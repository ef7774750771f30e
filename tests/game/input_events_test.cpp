// Synthetic SDL events through the platform's translation and the window
// procedure into the input queue.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/pinput.h"
#include "platform/pwindow.h"
#include "game/ClientMain.h"
#include "shell/InputQueue.h"
#include "game/WndProc.h"

extern int systemLanguageId;

namespace {

class InputEvents : public ::testing::Test {
protected:
    // The queues and flags are process-wide, so leftovers of an earlier test are thrown away here.
    // KeysAndCharactersWithModifiers also calls this for each table row, so it has to stay
    // repeatable.
    void SetUp() override
    {
        plat::resetInputState();
        plat::Msg m;
        while (plat::peekMessage(m)) {
        }
        inputQueue.clear();
        activatedByClick = frameClicked = 0;
        systemLanguageId = 0;
        appActive = 1;
        setupRunning = 0;
        windowProcServices = WindowProcServices{};
        time = 1000;
    }

    // The loop runs until the message queue is empty, so the window procedure has seen everything
    // this event gave before the next one is translated.
    void feed(const SDL_Event& ev)
    {
        plat::translateEvent(&ev, nullptr);
        plat::Msg m;
        while (plat::peekMessage(m))
            clientWindowProc(m.window, m.message, m.wParam, m.lParam);
    }

    void key(bool down, SDL_Keycode sym, SDL_Scancode sc, uint16_t mod = 0)
    {
        SDL_Event ev{};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.timestamp = time += 10;
        ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        ev.key.keysym.sym = sym;
        ev.key.keysym.scancode = sc;
        ev.key.keysym.mod = mod;
        feed(ev);
    }

    void text(const char* utf8)
    {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        ev.text.timestamp = time += 1;
        snprintf(ev.text.text, sizeof ev.text.text, "%s", utf8);
        feed(ev);
    }

    void button(bool down, int x, int y, uint8_t which = SDL_BUTTON_LEFT)
    {
        SDL_Event ev{};
        ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        ev.button.timestamp = time += 20;
        ev.button.button = which;
        ev.button.x = x;
        ev.button.y = y;
        feed(ev);
    }

    void windowEvent(uint8_t what)
    {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.timestamp = time += 1;
        ev.window.event = what;
        feed(ev);
    }

    std::vector<InputEvent> drain()
    {
        std::vector<InputEvent> out;
        while (!inputQueue.isEmpty())
            out.push_back(nextInputEvent(0));
        return out;
    }

    std::vector<uint32_t> codes()
    {
        std::vector<uint32_t> out;
        for (const InputEvent& e : drain())
            out.push_back(e.code);
        return out;
    }

    // Event timestamps in milliseconds. The helpers advance it before stamping: 10 for a key, 1
    // for text or a window event, 20 for a mouse button.
    uint32_t time = 1000;
};

// Three events go in and one code comes out, 97 for 'a': a key that yields a character must not
// queue its press or release as well.
TEST_F(InputEvents, LetterKeyGivesOnlyItsCharacter)
{
    key(true, SDLK_a, SDL_SCANCODE_A);
    text("a");
    key(false, SDLK_a, SDL_SCANCODE_A);
    EXPECT_EQ(codes(), std::vector<uint32_t>{97});
}

// A key without a character is reported by its Windows virtual key shifted up 16 bits: F5 is 0x74,
// so 0x74 << 16 = 0x740000, and the release is the same code with EVENT_RELEASE added.
TEST_F(InputEvents, FunctionKeyGivesPressAndRelease)
{
    key(true, SDLK_F5, SDL_SCANCODE_F5);
    key(false, SDLK_F5, SDL_SCANCODE_F5);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x740000u, 0x740000u | EVENT_RELEASE}));
}

TEST_F(InputEvents, KeysAndCharactersWithModifiers)
{
    struct Case {
        const char* name;
        SDL_Keycode sym;
        SDL_Scancode sc;
        uint16_t mod;
        const char* typed;  // text input that follows the press, or null
        std::vector<uint32_t> expected;
    };
    // Rows with a character expect one code in the low bits; rows without one expect a press and
    // release pair with the virtual key above bit 15. Ctrl+C is control character 3 and needs no
    // text event. Keypad 7 changes sides with Num Lock: '7' when on, virtual key 0x24 (Home) when
    // off.
    const std::vector<Case> cases = {
        {"shifted letter", SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, "A", {'A' | EVENT_SHIFT}},
        {"ctrl letter", SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, nullptr, {3 | EVENT_CTRL}},
        {"ctrl backspace reads as ctrl+backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, nullptr,
         {8 | EVENT_CTRL}},
        {"delete key", SDLK_DELETE, SDL_SCANCODE_DELETE, 0, nullptr, {0x2Eu << 16, (0x2Eu << 16) | EVENT_RELEASE}},
        {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, nullptr, {13}},
        {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, nullptr, {27}},
        {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, nullptr, {8}},
        {"arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, nullptr, {0x25u << 16, (0x25u << 16) | EVENT_RELEASE}},
        {"alt function key", SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT, nullptr,
         {(0x73u << 16) | EVENT_ALT, (0x73u << 16) | EVENT_ALT | EVENT_RELEASE}},
        {"keypad digit with num lock", SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NUM, "7", {'7'}},
        {"keypad seven without num lock", SDLK_KP_7, SDL_SCANCODE_KP_7, 0, nullptr,
         {0x24u << 16, (0x24u << 16) | EVENT_RELEASE}},
        {"layout key by position", 0xE4 /* a-umlaut */, SDL_SCANCODE_APOSTROPHE, 0, "\xC3\xA4", {0xE4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the row afresh, so keys, modifiers and queued codes of the row before cannot show
        // up in this one.
        SetUp();
        key(true, c.sym, c.sc, c.mod);
        if (c.typed)
            text(c.typed);
        key(false, c.sym, c.sc, c.mod);
        EXPECT_EQ(codes(), c.expected);
    }
}

TEST_F(InputEvents, ModifierKeysThemselves)
{
    key(true, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    key(false, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0);
    // Alt alone is answered by the window procedure and never queued.
    key(true, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT);
    key(false, SDLK_LALT, SDL_SCANCODE_LALT, 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{(0x10u << 16) | EVENT_SHIFT, (0x10u << 16) | EVENT_RELEASE}));
}

// Characters become Windows-1252 bytes: the euro gives 0x80 and the em dash 0x97. The CJK sign has
// no place in that code page and is left out, so five characters give four codes.
TEST_F(InputEvents, TextInputThroughWindows1252)
{
    text("\xC3\xA9\xE2\x82\xAC\xE2\x80\x94z\xE4\xB8\xAD");  // e-acute, euro, em dash, z, a CJK sign
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0xE9, 0x80, 0x97, 'z'}));
}

// Focus arrives at 1001 and the press at 1021, so that press only activates the window and is not
// queued, though its release is. The next press, at 1561, goes through with its position.
TEST_F(InputEvents, ActivatingClickIsDropped)
{
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(appActive, 1);
    button(true, 100, 50);
    button(false, 100, 50);
    time += 500;
    button(true, 101, 51);
    std::vector<InputEvent> got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, EVENT_LEFT_BUTTON | EVENT_RELEASE);
    EXPECT_EQ(got[1].code, EVENT_LEFT_BUTTON);
    EXPECT_EQ(got[1].param1, 101);
    EXPECT_EQ(got[1].param2, 51);
}

// The press comes 2020 ms after the focus gain, against 20 ms in ActivatingClickIsDropped, so it
// counts as a click of its own.
TEST_F(InputEvents, ClickLongAfterKeyboardActivationIsPosted)
{
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    time += 2000;
    button(true, 5, 6, SDL_BUTTON_RIGHT);
    EXPECT_EQ(codes(), std::vector<uint32_t>{EVENT_RIGHT_BUTTON});
}

// The frame press has to come first: after it, an activation by click leaves activatedByClick at
// 0, and frameClicked is back at 0 too.
TEST_F(InputEvents, FrameClickCancelsClickActivation)
{
    clientWindowProc(nullptr, plat::WM_NCLBUTTONDOWN, 0, 0);
    clientWindowProc(nullptr, plat::WM_ACTIVATE, plat::WA_CLICKACTIVE, 0);
    EXPECT_EQ(activatedByClick, 0);
    EXPECT_EQ(frameClicked, 0);
}

TEST_F(InputEvents, FocusLossClearsActiveFlag)
{
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(appActive, 0);
}

int minimised = 0;
int fullScreenOn() { return 1; }
void countMinimise() { ++minimised; }

// lParam carries a text pointer here. The display power manager's name does not minimise, while
// another name and a null pointer each call the minimise hook, hence 2.
TEST_F(InputEvents, DeactivationInFullScreen)
{
    windowProcServices.inFullScreen = fullScreenOn;
    windowProcServices.minimize = countMinimise;
    minimised = 0;
    clientWindowProc(nullptr, plat::WM_ACTIVATE, plat::WA_INACTIVE, (intptr_t) "display power MANAGER");
    EXPECT_EQ(minimised, 0);
    clientWindowProc(nullptr, plat::WM_ACTIVATE, plat::WA_INACTIVE, (intptr_t) "Terminal");
    clientWindowProc(nullptr, plat::WM_ACTIVATE, plat::WA_INACTIVE, 0);
    EXPECT_EQ(minimised, 2);
}

TEST_F(InputEvents, GermanEscapeRuleNeedsAKeyWithoutCharacter)
{
    // Escape gives its character here, so the rule does not change it.
    systemLanguageId = 2;
    key(true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(codes(), std::vector<uint32_t>{27});
}

TEST_F(InputEvents, RegisteredMessageCodes)
{
    // SetUp() does not reset registeredMessage, so the test puts the old value back itself.
    uint32_t saved = registeredMessage;
    registeredMessage = plat::registerWindowMessage("QUELLMAROOGABOOGA");
    clientWindowProc(nullptr, registeredMessage, 0, 0x200);
    EXPECT_EQ(setupRunning, 1);
    clientWindowProc(nullptr, registeredMessage, 0, 0x3FF);
    EXPECT_EQ(setupRunning, 0);
    registeredMessage = saved;
}

TEST_F(InputEvents, InputStateOfAKey)
{
    key(true, SDLK_F5, SDL_SCANCODE_F5);
    // The shift bit in the question is not copied to the answer. The first query after the press
    // reports EVENT_WAS_PRESSED and uses it up, so the second gives neither bit although the key
    // is still down.
    InputEvent s = getInputState(0x740000u | EVENT_SHIFT);
    EXPECT_EQ(s.code & (EVENT_RELEASE | EVENT_WAS_PRESSED), EVENT_WAS_PRESSED);
    EXPECT_FALSE(s.code & EVENT_SHIFT);
    s = getInputState(0x740000u);
    EXPECT_EQ(s.code & (EVENT_RELEASE | EVENT_WAS_PRESSED), 0u);
    key(false, SDLK_F5, SDL_SCANCODE_F5);
    s = getInputState(0x740000u);
    EXPECT_TRUE(s.code & EVENT_RELEASE);

    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    // x 700 is held to 640, not 639, and y -3 to 0. EVENT_OUTSIDE does not come from this
    // clamping: it stays clear until appActive is 0.
    ev.motion.x = 700;
    ev.motion.y = -3;
    feed(ev);
    s = getInputState(EVENT_LEFT_BUTTON);
    EXPECT_EQ(s.param1, 640);
    EXPECT_EQ(s.param2, 0);
    EXPECT_FALSE(s.code & EVENT_OUTSIDE);
    appActive = 0;
    EXPECT_TRUE(getInputState(EVENT_LEFT_BUTTON).code & EVENT_OUTSIDE);
}

}  // namespace
