/*
 * Drives a text buffer and the edit field built on it. The buffer tests call TextBuffer directly
 * and check its length, selection, line index and capacity. The field tests send characters and
 * key codes to EditGump::handleEvent, which edits the field's buffer, and read the text back with
 * getText. The fixture parents each field to a sink that records what the field bubbles up. It
 * also swaps fake functions into the shared textClipboard, so SetUp saves the real ones and
 * empties fakeClipboard, and TearDown puts the saved ones back.
 */
#include <cstring>
#include <string>
#include <vector>

#include "gumps/EditGump.h"
#include "gumps/ScrollGump.h"
#include "platform/pinput.h"
#include "screens/commandTable.h"
#include "tests/gumps/gumpFixture.h"

namespace {

std::string fakeClipboard;

// Expects size to be at least 1, because one byte is kept for the terminator. A size of 256 with
// 400 characters on the clipboard copies 255.
void fakePaste(char* buffer, int size)
{
    size_t n = fakeClipboard.size() < (size_t)(size - 1) ? fakeClipboard.size() : (size_t)(size - 1);
    memcpy(buffer, fakeClipboard.data(), n);
    buffer[n] = 0;
}
void fakeCopy(const char* text, int length) { fakeClipboard.assign(text, (size_t)length); }

// Records the events bubbled up to it.
class EventSink : public Gump {
public:
    EventSink() : Gump(0, 300, 200, GF_SHOWN) {}
    // Returning 1 claims the event, so bubbling ends at the sink and never reaches the root.
    int handleEvent(uint32_t event, intptr_t ex, intptr_t ey) override
    {
        events.push_back({event, ex, ey});
        return 1;
    }
    struct Seen {
        uint32_t event;
        intptr_t x, y;
    };
    std::vector<Seen> events;
    int count(uint32_t event) const
    {
        int n = 0;
        for (const Seen& s : events)
            n += s.event == event;
        return n;
    }
};

// Puts the virtual key in the upper 16 bits and leaves the character part empty, so 0x1B becomes
// 0x1B0000. Typed characters are sent the other way round, as a bare low code such as 'a' or 13.
uint32_t key(int vk, uint32_t mods = 0) { return ((uint32_t)vk << 16) | mods; }

class EditTest : public GumpTest {
protected:
    void SetUp() override
    {
        GumpTest::SetUp();
        saved = textClipboard;
        textClipboard = {fakePaste, fakeCopy};
        fakeClipboard.clear();
        sink = new EventSink();
        sink->push(0, 0, root, 0);
    }
    void TearDown() override
    {
        textClipboard = saved;
        GumpTest::TearDown();
    }
    // Hangs the field under the sink, not the root, so that bubbled events land in sink->events. A
    // null initial text starts the field empty.
    EditGump* field(const char* initial = nullptr)
    {
        auto* e = new EditGump(200, 60, initial, 0, 0, 5);
        e->push(10, 10, sink, 0);
        return e;
    }
    std::string text(EditGump* e)
    {
        char buf[4096];
        return e->getText(buf, sizeof buf) < 0 ? "<none>" : buf;
    }
    // The cast to uint8_t keeps a character above 127 from being sign-extended into the key and
    // modifier bits. Results are dropped, so a refused character is simply skipped.
    void type(EditGump* e, const char* s)
    {
        for (; *s; ++s)
            e->handleEvent((uint8_t)*s, 0, 0);
    }

    TextClipboard saved{};
    EventSink* sink = nullptr;
};

}  // namespace

TEST(TextBuffer, ReplaceSelectionGrowsAndMovesTheTail)
{
    TextBuffer b(16);
    ASSERT_EQ(b.setText("hello world"), 1);
    b.setSelection(11, 6);  // swapped
    EXPECT_EQ(b.selStart, 6);
    EXPECT_EQ(b.selEnd, 11);
    std::string big(3000, 'x');
    ASSERT_EQ(b.replaceSelection(big.c_str()), 1);
    // "world" (6 to 11) goes and "hello " stays, so the length is 11 - 5 + 3000 = 3006. With its
    // terminator that needs 3007 bytes, and the smallest multiple of 1024 that holds them is 3072.
    EXPECT_EQ(b.length, 6 + 3000);
    EXPECT_EQ(b.capacity % 1024, 0);
    EXPECT_GE(b.capacity, b.length + 1);
    EXPECT_EQ(b.selStart, b.length);
    b.setSelection(0, 6);
    // A null replacement deletes the selection: 3006 - 6 leaves the 3000 x's.
    ASSERT_EQ(b.replaceSelection(nullptr), 1);
    EXPECT_EQ(b.length, 3000);
    EXPECT_EQ(b.text[3000], 0);
    b.setSelection(-5, 99999);
    EXPECT_EQ(b.selStart, 0);
    EXPECT_EQ(b.selEnd, 3000);
}

namespace {
class FailingBuffer : public TextBuffer {
public:
    // Makes every growth fail. Setting "abc" still succeeds, so a short text has to fit without
    // coming through here.
    void* reallocate(void*, size_t) override { return nullptr; }
};
}  // namespace

TEST(TextBuffer, FailedGrowthChangesNothing)
{
    FailingBuffer b;
    ASSERT_EQ(b.setText("abc"), 1);
    std::string big(5000, 'y');
    EXPECT_EQ(b.replaceSelection(big.c_str()), 0);
    char out[8];
    EXPECT_EQ(b.getText(out, sizeof out), 3);
    EXPECT_STREQ(out, "abc");
    // Three characters and a terminator need four bytes. A buffer that is too small gives -1
    // instead of a shortened text.
    EXPECT_EQ(b.getText(out, 3), -1);
}

TEST(TextBuffer, LinesAndTheirSelections)
{
    TextBuffer b;
    b.setText("ab\ncde\n");
    // The two line feeds give lines starting at 0, 3 and 7, the last one empty.
    EXPECT_EQ(b.getLineCount(), 3);
    char line[16];
    int sel[2];
    b.setSelection(1, 4);
    EXPECT_EQ(b.getLine(0, line, sizeof line, sel), 3);
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(sel[0], 1);
    EXPECT_EQ(sel[1], 3);
    EXPECT_EQ(b.getLine(1, line, sizeof line, sel), 4);
    EXPECT_EQ(sel[0], 0);
    EXPECT_EQ(sel[1], 1);
    EXPECT_EQ(b.getLine(2, line, sizeof line, sel), 0);
    // -1 marks a line that the selection does not touch.
    EXPECT_EQ(sel[0], -1);
    // The cursor at the very end lies on the empty last line.
    b.setSelection(7, 7);
    EXPECT_EQ(b.getLine(2, line, sizeof line, sel), 0);
    EXPECT_EQ(sel[0], 0);
    EXPECT_EQ(sel[1], 0);
    EXPECT_EQ(b.getLine(3, line, sizeof line, sel), -1);
    // "cde\n" needs five bytes with its terminator, so four are refused.
    EXPECT_EQ(b.getLine(1, line, 4, sel), -1);
}

TEST(TextBuffer, IndexGrowsPastItsFirstBlock)
{
    TextBuffer b;
    std::string many(300, '\n');
    b.setText(many.c_str());
    EXPECT_EQ(b.getLineCount(), 301);
    EXPECT_GE(b.lineCapacity, 302);
    // One entry follows the last line's start and holds the text length, so a line's length is the
    // difference of two neighbouring entries. Here the last line is 300 - 300 = 0 long.
    EXPECT_EQ(b.lineStarts[301], 300);
}

TEST_F(EditTest, InitialTextIsSelectedAndReplacedByTyping)
{
    EditGump* e = field("old");
    EXPECT_EQ(e->kind, GK_EDIT);
    EXPECT_TRUE(e->flags & GF_KEYS);
    EXPECT_TRUE(e->flags & GF_IDLE);
    type(e, "n");
    EXPECT_EQ(text(e), "n");
}

TEST_F(EditTest, MaxLengthStopsTypingButNotPasting)
{
    EditGump* e = field();
    // The limit counts the terminator, so 10 admits nine typed characters. The paste below still
    // adds three more.
    e->maxLength = 10;
    type(e, "abcdefghijkl");
    EXPECT_EQ(text(e), "abcdefghi");
    fakeClipboard = "XYZ";
    EXPECT_EQ(e->handleEvent(key(plat::VK_INSERT, EVENT_SHIFT), 0, 0), 1);
    EXPECT_EQ(text(e), "abcdefghiXYZ");
}

TEST_F(EditTest, IllegalCharsRefuseTypingAndPastingButNeverLineFeeds)
{
    EditGump* e = field();
    // The line feed is dropped from the list itself, which is why Enter works at the end. The
    // paste is filtered character by character: only the z of "yzxy" gets in.
    e->setIllegalChars("x\ny");
    EXPECT_STREQ(e->illegalChars, "xy");
    EXPECT_EQ(e->handleEvent('x', 0, 0), 0);
    type(e, "axb");
    fakeClipboard = "yzxy";
    e->handleEvent(key(plat::VK_INSERT, EVENT_SHIFT), 0, 0);
    e->handleEvent(13, 0, 0);
    EXPECT_EQ(text(e), "abz\n");
}

TEST_F(EditTest, PasteTakesAtMost255Characters)
{
    EditGump* e = field();
    fakeClipboard = std::string(400, 'p');
    e->handleEvent(key(plat::VK_INSERT, EVENT_SHIFT), 0, 0);
    EXPECT_EQ(text(e).size(), 255u);
}

TEST_F(EditTest, ShiftDeleteWithNothingSelectedCutsEverything)
{
    EditGump* e = field();
    type(e, "abc");
    e->handleEvent(key(plat::VK_DELETE, EVENT_SHIFT), 0, 0);
    EXPECT_EQ(text(e), "");
    EXPECT_EQ(fakeClipboard, "abc");
    type(e, "hello");
    e->handleEvent(key(plat::VK_HOME, EVENT_SHIFT), 0, 0);
    e->handleEvent(key(plat::VK_RIGHT, EVENT_SHIFT), 0, 0);  // the anchor stays at 5
    EXPECT_EQ(e->buffer->selStart, 1);
    EXPECT_EQ(e->buffer->selEnd, 5);
    e->handleEvent(key(plat::VK_INSERT, EVENT_CTRL), 0, 0);
    EXPECT_EQ(fakeClipboard, "ello");
}

TEST_F(EditTest, EnterReportsReturnAndInsertsOnlyWhenAsked)
{
    EditGump* e = field();
    type(e, "ab");
    e->enterInsertsNewline = 0;
    EXPECT_EQ(e->handleEvent(13, 0, 0), 1);
    EXPECT_EQ(text(e), "ab");
    ASSERT_EQ(sink->count(Cmd::EGReturn), 1);
    // The event carries the field's serial, so a parent with several fields can tell which one
    // sent it.
    EXPECT_EQ(sink->events.back().x, e->serial);
    e->enterInsertsNewline = 1;
    e->handleEvent(13, 0, 0);
    EXPECT_EQ(text(e), "ab\n");
}

TEST_F(EditTest, EditingKeys)
{
    EditGump* e = field();
    type(e, "abcd");
    e->handleEvent(key(plat::VK_LEFT), 0, 0);
    e->handleEvent(key(plat::VK_LEFT), 0, 0);
    // The cursor went from 4 to 2, so backspace takes the b before it and leaves the cursor at 1.
    // Delete then takes the c after it.
    e->handleEvent(8, 0, 0);  // removes b
    EXPECT_EQ(text(e), "acd");
    e->handleEvent(key(plat::VK_DELETE), 0, 0);  // removes c
    EXPECT_EQ(text(e), "ad");
    e->handleEvent(key(plat::VK_END), 0, 0);
    type(e, "e");
    e->handleEvent(key(plat::VK_HOME), 0, 0);
    type(e, "_");
    EXPECT_EQ(text(e), "_ade");
    // The cursor is at 1, behind the underscore, so two steps select "ad" (1 to 3) and the X
    // replaces both.
    e->handleEvent(key(plat::VK_RIGHT, EVENT_SHIFT), 0, 0);
    e->handleEvent(key(plat::VK_RIGHT, EVENT_SHIFT), 0, 0);
    type(e, "X");
    EXPECT_EQ(text(e), "_Xe");
    // The cursor stands before the e, yet the e goes too: Ctrl+Backspace clears the whole text,
    // not just what precedes the cursor.
    e->handleEvent(8 | EVENT_CTRL, 0, 0);
    EXPECT_EQ(text(e), "");
    // Releases, clicks and unknown keys are not the field's.
    EXPECT_EQ(e->handleEvent('a' | EVENT_RELEASE, 0, 0), 0);
    EXPECT_EQ(e->handleEvent(key(plat::VK_F1), 0, 0), 0);
    e->readOnly = 1;
    EXPECT_EQ(e->handleEvent('a', 0, 0), 0);
    EXPECT_EQ(text(e), "");
}

TEST_F(EditTest, ModifyAndForwardedKeysBubble)
{
    EditGump* e = field();
    e->reportModify = 1;
    e->forwardKeys = 1;
    type(e, "q");
    EXPECT_EQ(sink->count(Cmd::EGModify), 1);
    EXPECT_EQ(sink->count('q'), 1);
}

TEST_F(EditTest, AppendKeepsTheSelectionWhenAsked)
{
    EditGump* e = field("abc");
    e->buffer->setSelection(1, 2);
    // The second argument decides where the selection ends up: 1 leaves it at 1 to 2, 0 moves the
    // cursor to the end of the text.
    EXPECT_EQ(e->appendText("def", 1), 1);
    EXPECT_EQ(text(e), "abcdef");
    EXPECT_EQ(e->buffer->selStart, 1);
    EXPECT_EQ(e->buffer->selEnd, 2);
    e->appendText("g", 0);
    EXPECT_EQ(e->buffer->selStart, 7);
}

TEST_F(EditTest, ScrollingStaysInsideTheLines)
{
    EditGump* e = field("1\n2\n3");
    e->scrollTo(10);
    EXPECT_EQ(e->firstLine, 0);  // all three lines fit
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "line\n";
    e->setText(many.c_str());
    e->scrollTo(1000);
    EXPECT_EQ(e->firstLine, e->vScroll->value);
    EXPECT_EQ(e->firstLine + e->visibleLines(), 200);
    int bottom = e->firstLine;
    e->scrollBy(-5, 0);
    EXPECT_EQ(e->firstLine, bottom - 5);
    ASSERT_NE(e->vScroll, nullptr);
    EXPECT_FALSE(e->vScroll->isShown());
    EXPECT_EQ(e->vScroll->x, 190);
    e->setShowScrollBar(1);
    EXPECT_TRUE(e->vScroll->isShown());
    EXPECT_FALSE(e->hScroll->isShown());
    e->vScroll->setValue(1);
    // The bar's serial tells the field which of its two bars changed. The field then takes its
    // first line from that bar's value.
    EXPECT_EQ(e->handleEvent(Cmd::SGValChanged, e->vScroll->serial, 0), 1);
    EXPECT_EQ(e->firstLine, e->vScroll->value);
}

TEST_F(EditTest, BlinkingFollowsTheClock)
{
    EditGump* e = field();
    // A time of 0 makes the next blink due at once. idle counts it and sets a later time, so the
    // second call changes nothing. A read-only field does not blink even when it is due.
    e->blinkTime = 0;
    e->idle();
    EXPECT_EQ(e->blinkCount, 1);
    EXPECT_GT(e->blinkTime, 0);
    e->idle();
    EXPECT_EQ(e->blinkCount, 1);
    e->readOnly = 1;
    e->blinkTime = 0;
    e->idle();
    EXPECT_EQ(e->blinkCount, 1);
}

TEST_F(EditTest, SetBufferHandsOverOwnership)
{
    EditGump* e = field("x");
    TextBuffer mine;
    mine.setText("mine");
    // The 0 leaves ownership with the caller. The buffer lives on the stack, so the field must not
    // delete it when the flush destroys the field.
    e->setBuffer(&mine, 0);
    EXPECT_EQ(text(e), "mine");
    e->kill();
    Gump::flushKillList();
    EXPECT_EQ(mine.length, 4);
}

// A typed line longer than the usual 1023-byte line buffer is drawn without
// reaching an assertion.
TEST_F(EditTest, ALongTypedLineDrawsWithoutAnAssertion)
{
    EditGump* e = field();
    std::string longLine(1500, 'w');
    type(e, longLine.c_str());
    EXPECT_EQ(text(e), longLine);
    initScreen();
    initDibSurface();
    ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
    lockScreen();
    e->draw();
    unlockScreen();
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(reports().empty()) << reports().front();
}
