/*
 * Checks how a confirm dialog lays out its message and buttons and how answers close it, and how
 * text panes store what is written to them. AnswerDialog counts the answers; dialog() builds one
 * ready to use, with its message, its buttons and a place under the root. Button answers are fed
 * to the dialog by hand as ButtonPress commands carrying a button's serial.
 */
#include <cstring>

#include "gumps/ButtonGump.h"
#include "gumps/ConfirmGump.h"
#include "gumps/EditGump.h"
#include "gumps/StyleText.h"
#include "gumps/TextGump.h"
#include "screens/commandTable.h"
#include "tests/gumps/gumpFixture.h"

namespace {

class AnswerDialog : public ConfirmGump {
public:
    // The return value decides whether the dialog closes: 1 closes it, 0 keeps it open.
    int onOk() override
    {
        ++oks;
        return closeOnOk;
    }
    int onCancel() override
    {
        ++cancels;
        return 1;
    }
    int oks = 0, cancels = 0, closeOnOk = 1;
};

class ConfirmTest : public GumpTest {
protected:
    AnswerDialog* dialog()
    {
        auto* d = new AnswerDialog();
        d->setMessage(0, "Really?");
        d->addButtons(-1);
        d->push(100, 100, root, 0);
        return d;
    }
};

}  // namespace

TEST_F(ConfirmTest, ButtonsSitCentredBelowTheMessage)
{
    AnswerDialog* d = dialog();
    EXPECT_EQ(d->kind, GK_CONFIRM);
    ASSERT_NE(d->label, nullptr);
    EXPECT_EQ(d->label->baseWidth, 160);
    EXPECT_EQ(d->label->x, 20);  // centred in the 200-wide dialog
    ASSERT_NE(d->okButton, nullptr);
    EXPECT_STREQ(d->okButton->caption, "OK");
    EXPECT_STREQ(d->cancelButton->caption, "Cancel");
    EXPECT_EQ(d->okButton->y, 10 + 20 + 15);
    // The row of buttons, its gap of 10 included, is centred in the 200-wide dialog.
    float total = d->okButton->baseWidth + d->cancelButton->baseWidth + 10;
    EXPECT_FLOAT_EQ(d->okButton->x, (200 - total) / 2);
    EXPECT_FLOAT_EQ(d->cancelButton->x, d->okButton->x + d->okButton->baseWidth + 10);
}

TEST_F(ConfirmTest, AnswersCloseTheDialogUnlessRefused)
{
    AnswerDialog* d = dialog();
    d->closeOnOk = 0;
    EXPECT_EQ(d->handleEvent(Cmd::ButtonPress, d->okButton->serial, 0), 1);
    EXPECT_EQ(d->oks, 1);
    EXPECT_FALSE(d->isDead());
    // A serial that is neither button's is not handled and returns 0, whereas the refused OK above
    // was handled and returned 1.
    EXPECT_EQ(d->handleEvent(Cmd::ButtonPress, d->serial + 999, 0), 0);
    EXPECT_EQ(d->handleEvent(Cmd::ButtonPress, d->cancelButton->serial, 0), 1);
    EXPECT_EQ(d->cancels, 1);
    EXPECT_TRUE(d->isDead());
}

TEST_F(ConfirmTest, EnterInAFieldActsLikeOk)
{
    AnswerDialog* d = dialog();
    auto* field = new EditGump(100, 20, nullptr, 0, 0, 5);
    field->enterInsertsNewline = 0;
    field->push(10, 30, d, 0);
    EXPECT_EQ(field->handleEvent(13, 0, 0), 1);
    EXPECT_EQ(d->oks, 1);
    EXPECT_TRUE(d->isDead());
}

// setText() takes column, line and text. A line of length 8 holds 7 characters and the terminator,
// so from column 2 there is room for 5, "abcde". A gap before the column is filled with spaces.
TEST_F(GumpTest, TextPaneWritesByLineAndColumn)
{
    TextGump pane(FF_PANE, 8, 3, 0, nullptr, 0, 7);
    EXPECT_EQ(pane.kind, GK_TEXT);
    EXPECT_EQ(pane.lineLength, 8);
    EXPECT_EQ(pane.height, 3 * pane.lineHeight);
    ASSERT_NE(pane.lines[2], nullptr);
    EXPECT_EQ(pane.lines[3], nullptr);
    EXPECT_EQ(pane.lineColours[2], 7);

    pane.setText(5, 0, "ab");
    EXPECT_STREQ(pane.lines[0], "     ab");
    pane.setText(2, 1, "abcdefghij");  // cut to the room left
    EXPECT_STREQ(pane.lines[1], "  abcde");
    pane.setText(0, 1, "XY");          // overwrites, keeps the rest
    EXPECT_STREQ(pane.lines[1], "XYabcde");
    pane.setText(8, 2, "no");
    pane.setText(0, 30, "no");
    pane.setText(0, 3, "no");
    EXPECT_STREQ(pane.lines[2], "");
    pane.printf(0, 2, "%d!", 42);
    EXPECT_STREQ(pane.lines[2], "42!");
    pane.clear();
    EXPECT_STREQ(pane.lines[0], "");
    EXPECT_STREQ(pane.lines[1], "");
}

TEST_F(GumpTest, TextPaneTakesItsWidthFromASample)
{
    TextGump pane(FF_PANE | FF_SAMPLE_WIDTH, 0, 2, 0, "Score: 0000", 0, 7);
    // The sample has 11 characters; one more is for the terminator.
    EXPECT_EQ(pane.lineLength, 12);
    int w = 0, h = 0;
    pane.measureText("Score: 0000", &w, &h);
    EXPECT_EQ(pane.width, w);
    TextGump big(FF_PANE, 4, 50, 0, nullptr, 0, 7);  // more lines than the pane holds
    EXPECT_NE(big.lines[29], nullptr);
}
