// Pages over a fresh gump tree: fonts of fixed metrics (6 pixels a glyph,
// 14 a line), a tell file of our own in a private directory, the OkButton
// text, a clock driven by hand and a captured trace.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Player.h"
#include "core/fortSpec.h"
#include "gumps/ButtonGump.h"
#include "gumps/MenuGump.h"
#include "gumps/StyleText.h"
#include "net/state.h"
#include "platform/ptime.h"
#include "screens/DialogGump.h"
#include "screens/commandTable.h"
#include "screens/ui.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/config.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/gumps/gumpFixture.h"
#include "tests/gumps/markupFixture.h"
#include "tests/shell/fileTestUtil.h"

// Handed out by reference so that advance() can add to the same counter the tick source reads.
// SetUp does not put it back, so the count carries on from one test to the next within a process.
inline uint32_t& fakeTicks()
{
    static uint32_t ms = 1000000;
    return ms;
}

// Trace lines written while it lives.
class TraceCapture {
public:
    // The old stream is saved before the redirect; nested captures must therefore end in reverse
    // order.
    TraceCapture() : file(tmpfile()), old(traceStream) { traceStream = file; }
    ~TraceCapture()
    {
        // Restored before the close, so traceStream never points at a closed file.
        traceStream = old;
        if (file)
            fclose(file);
    }
    std::string text()
    {
        // A stream must be flushed and repositioned between writing and reading. The loop then
        // reads to the end, so later trace lines are appended and another call returns the whole
        // text again.
        fflush(file);
        rewind(file);
        std::string out;
        char buf[512];
        while (fgets(buf, sizeof buf, file))
            out += buf;
        return out;
    }

private:
    FILE* file;
    FILE* old;
};

class PageTest : public GumpTest {
protected:
    void SetUp() override
    {
        GumpTest::SetUp();
        plat::setTickSource([] { return fakeTicks(); });
        FullTime::resetForTest();
        inputQueue.clear();
        // TearDown leaves these serials alone, so values from an earlier test have to be zeroed
        // here.
        messageBoxSerial = 0;
        lastDialogSerial = 0;
        for (int& s : statusNoticeSerials)
            s = 0;
        inSingle = 0;
        inMetamapMode = 0;
        userCheat = 0;
        curFort[0] = 0;
        requestState(0);
        writeTellFile(defaultPages());
        theConfiguration.clear();
        // With "tell" in place of {local.1} this is the path writeTellFile() writes.
        theConfiguration.appendText(("missionSpec = \"" + dir.path + "/{local.1}.txt\"").c_str());
        theConfiguration.appendText("OkButton = \"$Button=OK,DoNothing,0\"");
    }
    void TearDown() override
    {
        freeAllGumps();
        theConfiguration.clear();
        curFort[0] = 0;
        requestState(0);
        inputQueue.clear();
        plat::setTickSource(nullptr);
        FullTime::resetForTest();
        GumpTest::TearDown();
    }

    static std::string defaultPages()
    {
        return "Info = \"Plain words.\"\r\n"
               "Empty = \"  ~* <br> <p> ~. \"\r\n"
               "MenuOnly = \"Pick one. $Menu=First,Tell,Info\"\r\n"
               "Args = \"one={param.1} two={param.2|none} three={param.3|none}\"\r\n"
               "Order = \"Choose. $ButtonInstant=Later,DoNothing,2 $Button=Now,Tell,Info "
               "$Menu=Alpha,Tell,Info $Menu=Beta,DoNothing,7 $Timeout=5,Tell,Info $OnExit=x,DoNothing,9\"\r\n";
    }
    void writeTellFile(const std::string& pages) { dir.write("tell.txt", pages); }

    void advance(double seconds)
    {
        // The fraction of a millisecond is dropped: 2.5 adds 2500, 0.0015 adds 1. The ticks move
        // first so that the frame step sees the new time.
        fakeTicks() += (uint32_t)(seconds * 1000);
        FullTime::frameStep();
    }
    DialogGump* dialogOf(int serial)
    {
        // Serial 0 stands for no page. A gump that is dead or of another kind also gives null, so
        // tests can assert on the result alone.
        Gump* g = serial ? Gump::bySerial(serial) : nullptr;
        return g && !g->isDead() ? dynamic_cast<DialogGump*>(g) : nullptr;
    }
    // The body's text (runs of every hard line joined).
    static std::string bodyText(DialogGump* d)
    {
        std::string out;
        if (!d || !d->body)
            return out;
        LineBuffer* b = d->body->buff;
        for (int i = 0; i <= b->line_count && i < b->max_lines; ++i)
            for (const MarkupItem* m = b->line[i].head; m; m = m->next)
                if (m->isText())
                    out += static_cast<const TextItem*>(m)->text;
        return out;
    }
    static std::vector<std::string> captions(DialogGump* d)
    {
        std::vector<std::string> out;
        // A null dialog fails the loop condition and gives an empty list.
        for (int i = 0; d && i < d->buttonCount; ++i)
            out.push_back(d->buttons[i].button->caption);
        return out;
    }
    std::vector<InputEvent> drain()
    {
        std::vector<InputEvent> out;
        while (!inputQueue.isEmpty())
            out.push_back(nextInputEvent(0));
        return out;
    }
    static void pressButton(DialogGump* d, int index)
    {
        // Goes straight to the dialog, past the input queue. The index is not checked and must be
        // below buttonCount.
        d->handleEvent(Cmd::ButtonPress, d->buttons[index].button->serial, 0);
    }

    MarkupFonts fonts;
    TestDir dir;
};
