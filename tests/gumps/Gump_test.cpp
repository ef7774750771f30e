/*
 * Checks the life of a gump from its table slot to its deletion, and how the tree places, orders,
 * finds and draws gumps. A new gump takes a slot, push links it under a parent and works out its
 * position and depth, and kill unlinks it with its subtree. Deletion waits for flushKillList, so
 * pointers stay readable until then. The tables, the modal stack and the screen owner are static
 * state shared by the whole tree, and kill has to clean all of them. Several tests read the
 * fixture's records of assertions, traces and log lines.
 */
#include <cstring>

#include "core/forms.h"
#include "gumps/LookMessage.h"
#include "tests/gumps/gumpFixture.h"

TEST_F(GumpTest, SerialsAndTableSlots)
{
    // The number is fixed, so it holds only if the serial count starts afresh for each test. The
    // root takes slot 0.
    EXPECT_EQ(root->serial, 1011);
    EXPECT_EQ(root->id, 0);
    Gump* a = make("a", 10, 10);
    Gump* b = make("b", 10, 10);
    EXPECT_EQ(a->serial, 1012);
    EXPECT_EQ(b->serial, 1013);
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    EXPECT_EQ(Gump::numGumps, 3);
    EXPECT_TRUE(a->flags & GF_VOID);
    EXPECT_EQ(a->depth, zoUBERGUMP);
    EXPECT_EQ(a->textContext.shadowDx, 1);
    EXPECT_EQ(a->textContext.shadowDy, 1);

    Gump* unlisted = new Gump(0, 1, 1, GF_UNLISTED);
    // An unlisted gump takes no slot and is not counted, though it is killed and flushed like the
    // others.
    EXPECT_EQ(Gump::numGumps, 3);
    a->kill();
    unlisted->kill();
    Gump::flushKillList();
    // The slot is given back by the flush. The root and b remain.
    EXPECT_EQ(Gump::numGumps, 2);
    EXPECT_EQ(Gump::byId(1), nullptr);
    Gump* c = make("c", 10, 10);
    EXPECT_EQ(c->id, 1);  // the first empty slot again
}

TEST_F(GumpTest, TableCapacityIsReported)
{
    std::vector<Gump*> made;
    // The root already holds a slot, so this leaves exactly one free.
    for (int i = 0; i < MAX_GUMPS - 2; ++i)
        made.push_back(make("g", 1, 1));
    EXPECT_EQ(Gump::numGumps, MAX_GUMPS - 1);
    EXPECT_TRUE(reports().empty());
    // The last slot is still handed out. The check fails because the count has then reached
    // MAX_GUMPS.
    Gump* full = make("full", 1, 1);  // the last slot: reported
    EXPECT_TRUE(reported("Gump::numGumps < MAX_GUMPS"));
    Gump* beyond = make("beyond", 1, 1);  // no slot at all: not stored
    EXPECT_EQ(beyond->id, -1);
    EXPECT_EQ(Gump::numGumps, MAX_GUMPS);
    beyond->kill();
    full->kill();
    Gump::flushKillList();
    // Only the full gump gives a slot back, since the other never had one.
    EXPECT_EQ(Gump::numGumps, MAX_GUMPS - 1);
}

TEST_F(GumpTest, KilledGumpStaysReadableUntilTheFlush)
{
    Gump* parent = pushed("parent", 0, 0, 100, 100);
    RecordingGump* child = pushed("child", 10, 10, 20, 20, GF_CLICKS, parent);
    // The child kills itself inside its own handler, and dispatch still returns its pointer.
    // Deleting it at once would leave the caller with freed memory.
    child->killOnEvent = true;
    int serial = child->serial;

    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 15, 15, 0), child);
    EXPECT_TRUE(child->flags & GF_DEAD);
    EXPECT_EQ(child->serial, serial);  // still readable
    // A dead gump can no longer be found by serial, drawn or clicked, although its memory is still
    // there.
    EXPECT_EQ(Gump::bySerial(serial), nullptr);
    EXPECT_EQ(parent->childBySerial(serial), nullptr);  // unlinked from the parent
    DrawItem items[10];
    EXPECT_EQ(Gump::collectDrawItems(0, 0, 640, 480, items, 10), 1);  // the parent only
    lines().clear();
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 15, 15, 0), nullptr);
    EXPECT_TRUE(lines().empty());

    // A second kill must not put it on the list again, or the flush would delete it twice.
    child->kill();  // twice before the flush
    Gump::flushKillList();
    EXPECT_EQ(gumpLog().deleted, 1);
    EXPECT_EQ(Gump::gumpKillListCount, 0);
}

TEST_F(GumpTest, KillTakesTheSubtreeAndTheTables)
{
    Gump* panel = pushed("panel", 0, 0, 100, 100);
    Gump* a = pushed("a", 0, 0, 10, 10, 0, panel);
    Gump* b = pushed("b", 0, 0, 10, 10, 0, a);
    // Each of the next five calls stores a raw pointer in a different static table. If kill missed
    // one, that table would point at freed memory after the flush.
    a->setIdle(1);
    b->setDialog(1);
    b->captureMouse();
    panel->setScreenOwner(1);
    panel->setModal(1);
    panel->kill();
    // Killing the panel alone marks the child and the grandchild as well.
    EXPECT_TRUE(a->isDead() && b->isDead());
    EXPECT_EQ(Gump::mouseCapture, nullptr);
    EXPECT_EQ(Gump::getScreenOwner(), nullptr);
    EXPECT_EQ(Gump::modalCount, 0);
    EXPECT_EQ(Gump::modalTop, nullptr);
    for (Gump* g : Gump::idleList)
        EXPECT_EQ(g, nullptr);
    for (Gump* g : Gump::dialogList)
        EXPECT_EQ(g, nullptr);
    EXPECT_EQ(root->firstChild, nullptr);
    Gump::flushKillList();
    EXPECT_EQ(gumpLog().deleted, 3);
    EXPECT_EQ(Gump::numGumps, 1);
}

TEST_F(GumpTest, DeletingDuringTheFlushFlushesWhatItKills)
{
    struct Owner : RecordingGump {
        Owner(Gump* o) : RecordingGump("owner", 1, 1, 0), other(o) {}
        // Kills another gump from a destructor, so the kill list grows while it is being emptied.
        // One flush must delete both and leave the list empty.
        ~Owner() override { other->kill(); }
        Gump* other;
    };
    Gump* other = pushed("other", 0, 0, 5, 5);
    Gump* owner = new Owner(other);
    owner->kill();
    Gump::flushKillList();
    EXPECT_EQ(gumpLog().deleted, 2);
    EXPECT_EQ(Gump::gumpKillListCount, 0);
}

TEST_F(GumpTest, PushClampsChildrenOfTheRoot)
{
    struct Case {
        const char* what;
        float x, y;
        uint32_t flags;
        int pushFlags;
        // The first position is clamped so that the gump's far edges touch the screen's: 640 - 100
        // = 540 and 480 - 50 = 430.
        float ex, ey;
    } cases[] = {
        {"bottom-right corner clamps onto the screen", 630, 470, 0, 0, 540, 430},
        {"negative positions become 0", -20, -5, 0, 0, 0, 0},
        {"GF_NO_CLAMP keeps the position", 630, 470, GF_NO_CLAMP, 0, 630, 470},
        {"PUSH_NO_ADJUST keeps the position", 630, 470, 0, PUSH_NO_ADJUST, 630, 470},
    };
    for (const Case& c : cases) {
        Gump* g = make("g", 100, 50, c.flags);
        g->push(c.x, c.y, root, c.pushFlags);
        EXPECT_EQ(g->x, c.ex) << c.what;
        EXPECT_EQ(g->y, c.ey) << c.what;
        g->kill();
    }
    // Inside another gump nothing is clamped.
    Gump* panel = pushed("panel", 0, 0, 100, 100);
    Gump* inner = pushed("inner", 630, 470, 10, 10, 0, panel);
    EXPECT_EQ(inner->x, 630);
}

TEST_F(GumpTest, DepthFollowsTheParent)
{
    Gump* panel = pushed("panel", 0, 0, 100, 100);
    panel->depth = -80;
    Gump* a = pushed("a", 0, 0, 10, 10, 0, panel);
    // A child lies three in front of its parent by default: -80 - 3. A relDepth replaces the -3,
    // so b gets -80 - 7.
    EXPECT_EQ(a->depth, -83);
    Gump* b = make("b", 10, 10);
    b->relDepth = -7;
    b->push(0, 0, panel, 0);
    EXPECT_EQ(b->depth, -87);
    Gump* own = make("own", 10, 10, GF_OWN_DEPTH);
    own->depth = -5;
    own->push(0, 0, panel, 0);
    // With GF_OWN_DEPTH, push leaves the depth alone.
    EXPECT_EQ(own->depth, -5);
    Gump* top = pushed("top", 0, 0, 10, 10);
    EXPECT_EQ(top->depth, zoUBERGUMP);  // children of the root keep theirs

    // Shifting moves the subtree and keeps its distances. Setting a depth does not: b goes from
    // -97 to -50, the same as the panel, and not to -57.
    panel->shiftDepth(-10);
    EXPECT_EQ(a->depth, -93);
    panel->setDepth(-50);
    EXPECT_EQ(b->depth, -50);
}

TEST_F(GumpTest, AlignedChildrenFollowTheirParent)
{
    Gump* panel = make("panel", 200, 100);
    Gump* centred = make("centred", 50, 20);
    centred->alignFlags = GFA_CENTER_X | GFA_BOTTOM;
    centred->push(0, 0, panel, PUSH_ALIGN);
    Gump* wide = make("wide", 10, 5);
    wide->alignFlags = GFA_PARENT_WIDTH | GFA_RIGHT;
    wide->scale = 2.0f;
    wide->push(0, 0, panel, PUSH_ALIGN);
    panel->push(0, 0, root, 0);
    // (200 - 50) / 2 across, and 100 - 20 down to the bottom edge.
    EXPECT_EQ(centred->x, 75);
    EXPECT_EQ(centred->y, 80);
    EXPECT_EQ(wide->baseWidth, 200);
    // The parent's width goes into the unscaled size, and the scale then doubles it. Right
    // alignment uses the unscaled width: 200 - 200 = 0.
    EXPECT_EQ(wide->width, 400);
    EXPECT_EQ(wide->x, 0);  // right-aligned: W - baseWidth

    panel->unlink();
    panel->setSize(300, 160);
    // Pushing the panel again aligns its children to the new size: (300 - 50) / 2 = 125 and 160 -
    // 20 = 140.
    panel->push(10, 10, root, 0);
    EXPECT_EQ(centred->x, 125);
    EXPECT_EQ(centred->y, 140);
    EXPECT_EQ(wide->baseWidth, 300);

    // A child of the root aligns to the screen; later flags win.
    Gump* box = make("box", 100, 40);
    box->alignFlags = GFA_CENTER_X | GFA_CENTER_Y | GFA_RIGHT;
    box->push(0, 0, root, PUSH_ALIGN);
    // The right edge wins over centring: 640 - 100 = 540. The height is still centred, at (480 -
    // 40) / 2.
    EXPECT_EQ(box->x, 540);
    EXPECT_EQ(box->y, 220);
    // Centred on the board view (0..640 x 0..400).
    Gump* map = make("map", 100, 40);
    map->alignFlags = GFA_SLAVE_CENTER_MAP_X | GFA_SLAVE_CENTER_MAP_Y;
    map->push(0, 0, root, PUSH_ALIGN);
    EXPECT_EQ(map->x, 270);
    // Centred in the view's 400 rows: (400 - 40) / 2 = 180, where the full screen would give 220.
    EXPECT_EQ(map->y, 180);
}

TEST_F(GumpTest, ExclusivePopups)
{
    Gump* first = pushed("first", 0, 0, 10, 10, GF_EXCLUSIVE);
    Gump* plain = pushed("plain", 0, 0, 10, 10);
    EXPECT_EQ(Gump::anyExclusive(), 1);
    // Pushing an exclusive gump kills the one already open and leaves ordinary gumps alone.
    Gump* second = pushed("second", 0, 0, 10, 10, GF_EXCLUSIVE);
    EXPECT_TRUE(first->isDead());
    EXPECT_FALSE(plain->isDead());
    Gump::killExclusive();
    EXPECT_TRUE(second->isDead());
    EXPECT_EQ(Gump::anyExclusive(), 0);
}

TEST_F(GumpTest, ModalStack)
{
    Gump* a = pushed("a", 0, 0, 100, 100);
    a->depth = -80;
    Gump* inner = pushed("inner", 0, 0, 10, 10, 0, a);  // -83
    a->setModal(1);
    EXPECT_EQ(Gump::modalTop, a);
    Gump* b = pushed("b", 0, 0, 50, 50);
    Gump* bChild = pushed("bChild", 0, 0, 5, 5, 0, b);
    b->setModal(1);
    // The new modal gump goes in front of the frontmost gump in the older one's subtree: -83 - 3 =
    // -86. Measured from a alone it would be -83, level with inner.
    EXPECT_EQ(b->depth, inner->depth - 3);
    EXPECT_EQ(bChild->depth, b->depth - 3);
    b->setModal(1);  // already on the stack
    EXPECT_EQ(Gump::modalCount, 2);

    std::vector<Gump*> more;
    // Starts at 2 because a and b are on the stack already.
    for (int i = 2; i < MAX_MODAL_GUMPS; ++i) {
        more.push_back(pushed("m", 0, 0, 1, 1));
        more.back()->setModal(1);
    }
    EXPECT_EQ(Gump::modalCount, MAX_MODAL_GUMPS);
    // Empties the trace so that the message found below comes from the refused call.
    clearTrace();
    Gump* refused = pushed("refused", 0, 0, 1, 1);
    refused->setModal(1);
    EXPECT_EQ(Gump::modalCount, MAX_MODAL_GUMPS);
    EXPECT_NE(Gump::modalTop, refused);
    EXPECT_NE(traced().find("Dialog gump list overflow.\n"), std::string::npos);

    // Removing an entry from the middle closes the gap: the gump above moves down to index 1 and
    // the top stays the same.
    b->setModal(0);  // out of the middle
    EXPECT_EQ(Gump::modalCount, MAX_MODAL_GUMPS - 1);
    EXPECT_EQ(Gump::modalStack[1], more[0]);
    EXPECT_EQ(Gump::modalTop, more.back());
}

TEST_F(GumpTest, UnlinkingAVoidGumpOnlyTraces)
{
    Gump* g = make("g", 10, 10);
    clearTrace();
    // A new gump is void until it is pushed, so there is nothing to unlink here.
    g->unlink();
    EXPECT_NE(traced().find("Error: a gump was already void when pushed!"), std::string::npos);
    g->push(0, 0, root, 0);
    g->push(5, 5, root, 0);  // pushed while linked
    EXPECT_TRUE(reported("flags & GF_VOID"));
    // The second push did not link the gump twice. As its own sibling it would send any walk along
    // next into an endless loop.
    EXPECT_EQ(root->firstChild, g);
    EXPECT_EQ(g->next, nullptr);
}

TEST_F(GumpTest, PositionsThroughTheTree)
{
    Gump* panel = pushed("panel", 100, 50, 300, 200);
    Gump* inner = make("inner", 100, 100);
    inner->push(10.5f, 20.25f, panel, 0);
    Gump* leaf = make("leaf", 10.6f, 10.6f);
    leaf->push(1.75f, 2.5f, inner, 0);
    GumpPoint p = leaf->absolutePosition();
    // Fractions are added along the whole chain and cut once at the end. Cutting at each level
    // would give 100 + 10 + 1 = 111.
    EXPECT_EQ(p.x, 112);  // 100 + 10.5 + 1.75 truncated
    EXPECT_EQ(p.y, 72);   // 50 + 20.25 + 2.5
    EXPECT_EQ(leaf->lastScreenX, 112);
    GumpRect r = leaf->screenRect();
    // The size is cut separately and added to the whole-number position: 72 + 10 = 82 for the
    // bottom, where 72.75 + 10.6 would give 83.
    EXPECT_EQ(r.x2, 122);
    EXPECT_EQ(r.y2, 82);
    GumpLocal l = leaf->screenToLocal(120, 80);
    // Going back to local coordinates uses the exact position, 112.25, and not the truncated one.
    EXPECT_FLOAT_EQ(l.x, 120 - 112.25f);
    EXPECT_FLOAT_EQ(l.y, 80 - 72.75f);
    // Here the gump's own position is truncated first: 110 + 0.5 gives 110, while the exact 110.5
    // + 0.5 would give 111.
    GumpRect lr = inner->localRectToScreen(0.5f, 1, 5.5f, 6);
    EXPECT_EQ(lr.x1, 110);  // 0.5 + the truncated 110
    EXPECT_EQ(lr.y2, 76);

    // Moves: the offset is subtracted; placing relative to a sibling.
    leaf->setOffset(1, 1);
    // A null parent keeps the present one. The position becomes 5 - 1 = 4.
    leaf->moveTo(5, 5, nullptr);
    EXPECT_EQ(leaf->x, 4);
    EXPECT_EQ(leaf->parent, inner);
    Gump* next = make("next", 10, 10);
    next->push(0, 0, panel, 0);
    // Right of and below the sibling means its position plus its size plus the gap, in fractions
    // and without rounding.
    next->placeRelative(inner, 2, 3, PLACE_RIGHT | PLACE_BELOW, nullptr);
    EXPECT_EQ(next->x, 10.5f + 2 + 100);
    EXPECT_EQ(next->y, 20.25f + 3 + 100);
}

TEST_F(GumpTest, AnchoredGumpFollowsItsSquidAndClosesWithIt)
{
    defineType(GUMP_HOLDER, 0, 1, 1);
    MainSquid* s = static_cast<MainSquid*>(createSquid(GUMP_HOLDER, ALLOC_CLIENT));
    ASSERT_NE(s, nullptr);
    s->x = 10;
    s->y = 10;  // (160, 110) on the screen
    Gump* label = make("label", 20, 10);
    label->anchorToSquid(s->getSid());
    EXPECT_TRUE(label->flags & (GF_TRACKED | GF_ANCHORED));
    EXPECT_EQ(label->anchorSid, s->getSid());
    // For an anchored gump the position is an offset from the squid, so -20 is kept although other
    // children of the root are clamped to 0: 160 + 5 and 110 - 20.
    label->push(5, -20, root, 0);
    GumpPoint p = label->absolutePosition();
    EXPECT_EQ(p.x, 165);
    EXPECT_EQ(p.y, 90);
    Gump* child = make("child", 5, 5);
    child->push(1, 2, label, 0);
    EXPECT_EQ(child->absolutePosition().x, 166);

    GumpForm* form = gumpFormAt(label->trackerSid);
    ASSERT_NE(form, nullptr);
    // The tracker form knows its gump by table slot. Through this link the label dies with the
    // squid.
    EXPECT_EQ(form->getGumpId(), label->id);
    s->destroy(0);
    EXPECT_TRUE(label->isDead());
}

TEST_F(GumpTest, KillingATrackedGumpDestroysItsForm)
{
    defineType(GUMP_HOLDER, 0, 1, 1);
    Squid* s = createSquid(GUMP_HOLDER, ALLOC_CLIENT);
    Gump* g = make("g", 1, 1);
    g->attachToSquid(s->getSid());
    int tracker = g->trackerSid;
    ASSERT_NE(tracker, 0);
    g->kill();
    // Either state will do: the form may be marked dead or already be released.
    EXPECT_TRUE(squidAt(tracker)->isDead() || squidAt(tracker)->isFree());
    // The gump has been killed but not flushed, so it can still be called. A sid of 0 attaches it
    // to nothing.
    g->attachToSquid(0);  // nothing
}

TEST_F(GumpTest, FrontmostAndHitSearches)
{
    Gump* back = pushed("back", 0, 0, 200, 200, GF_CLICKS);
    Gump* front = pushed("front", 50, 50, 50, 50);
    front->depth = -70;
    Gump* deep = make("deep", 10, 10, GF_LOOK_TEXT);
    deep->push(0, 0, back, 0);
    // Set after the push, which would have derived the depth from the parent.
    deep->depth = -50;
    Gump* outside = make("outside", 10, 10);
    outside->push(300, 300, back, 0);
    EXPECT_EQ(Gump::gumpAt(55, 55, 0), front);
    EXPECT_EQ(Gump::gumpAt(5, 5, 0), deep);
    // The flags act as a filter: the front gump lacks GF_CLICKS, so the one behind it is found.
    EXPECT_EQ(Gump::gumpAt(55, 55, GF_CLICKS), back);
    EXPECT_EQ(Gump::gumpAt(305, 305, 0), nullptr);  // back lacks GF_CHILDREN_OUTSIDE
    back->flags |= GF_CHILDREN_OUTSIDE;
    EXPECT_EQ(Gump::gumpAt(305, 305, 0), outside);
    EXPECT_EQ(Gump::rootChildAt(55, 55), front);
    EXPECT_EQ(Gump::rootChildAt(5, 5), back);
    EXPECT_EQ(Gump::frontmost(back), deep);
    EXPECT_EQ(Gump::rootChildBySerial(front->serial), front);
    // Looks among the root's direct children only, while bySerial also finds deeper gumps.
    EXPECT_EQ(Gump::rootChildBySerial(deep->serial), nullptr);
    EXPECT_EQ(Gump::bySerial(deep->serial), deep);
    front->flags &= ~GF_SHOWN;
    EXPECT_EQ(Gump::gumpAt(55, 55, 0), back);
}

TEST_F(GumpTest, DrawCollection)
{
    Gump* a = pushed("a", 0, 0, 100, 100);
    Gump* aKid = pushed("aKid", 10, 10, 10, 10, 0, a);
    Gump* b = pushed("b", 300, 300, 50, 50);
    // -290 inside b is 10 on the screen, so this child covers 10 to 19, far from its parent.
    Gump* bKid = pushed("bKid", -290, -290, 10, 10, 0, b);  // outside b
    Gump* hidden = make("hidden", 50, 50);
    hidden->flags &= ~GF_SHOWN;
    hidden->push(0, 0, root, 0);
    Gump* empty = pushed("empty", 0, 0, 0, 0);
    (void)empty;

    // Returns the collected gumps in order and checks that each item carries its gump's depth. cap
    // limits how many are stored.
    auto collected = [](int x1, int y1, int x2, int y2, int cap) {
        DrawItem items[20];
        int n = Gump::collectDrawItems(x1, y1, x2, y2, items, cap);
        std::vector<Gump*> out;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(items[i].kind, DI_GUMP);
            out.push_back(static_cast<Gump*>(items[i].object));
            EXPECT_EQ(items[i].zOrder, out.back()->depth);
        }
        return out;
    };
    EXPECT_EQ(collected(0, 0, 50, 50, 20), (std::vector<Gump*>{a, aKid}));
    EXPECT_EQ(collected(0, 0, 50, 50, 1), (std::vector<Gump*>{a}));
    // The newest sibling comes first and a parent before its children. The hidden gump and the one
    // without a size are left out.
    EXPECT_EQ(collected(0, 0, 640, 480, 20), (std::vector<Gump*>{b, bKid, a, aKid}));
    EXPECT_EQ(collected(10, 10, 20, 20, 20), (std::vector<Gump*>{a, aKid}));  // b's subtree skipped
    b->flags |= GF_CHILDREN_OUTSIDE;
    // The flag lets the search enter b although b itself is outside the rectangle, so only its
    // child is added.
    EXPECT_EQ(collected(10, 10, 20, 20, 20), (std::vector<Gump*>{bKid, a, aKid}));
    a->setScreenOwner(1);
    b->setScreenOwner(1);  // one owner at a time: this clears it
    EXPECT_EQ(Gump::getScreenOwner(), nullptr);
    a->setScreenOwner(1);
    // While a gump owns the screen, only its subtree is collected.
    EXPECT_EQ(collected(0, 0, 640, 480, 20), (std::vector<Gump*>{a, aKid}));

    // Through the renderer's hooks.
    ASSERT_NE(rendererServices.collectGumpItems, nullptr);
    EXPECT_EQ(gumpOwnsScreenHook(), 1);
    rendererServices.drawGump(aKid);
    EXPECT_EQ(lines().back(), "aKid draw");
}

TEST_F(GumpTest, ClipDrawNarrowsTheClipAndRestoresIt)
{
    struct ClipSpy : RecordingGump {
        ClipSpy() : RecordingGump("spy", 100, 100, GF_CLIP_DRAW) {}
        // Notes the clip in force during the call, since it has been restored by the time drawGump
        // returns.
        void draw() override { seen = clipRect; }
        ScreenRect seen{};
    };
    setClipRect(0, 0, 640, 400);
    ClipSpy* spy = new ClipSpy;
    // Without PUSH_NO_ADJUST the position would be clamped and the gump would not cross the clip's
    // edges. It reaches to 690 by 450 and is cut to 640 by 400.
    spy->push(590, 350, root, PUSH_NO_ADJUST);
    Gump::drawGump(spy);
    EXPECT_EQ(spy->seen.x0, 590);
    EXPECT_EQ(spy->seen.y0, 350);
    EXPECT_EQ(spy->seen.x1, 640);
    EXPECT_EQ(spy->seen.y1, 400);
    EXPECT_EQ(clipRect.x1, 640);
    EXPECT_EQ(clipRect.y1, 400);
    {
        // With 0 as the last argument the clip is set as given and not cut to the old one, so -10
        // remains. The end of the block restores the old clip.
        ClipGuard g(-10, 5, 700, 600, 0);
        EXPECT_EQ(clipRect.x0, -10);
    }
    EXPECT_EQ(clipRect.x0, 0);
}

TEST_F(GumpTest, InvalidationMarksShownGumps)
{
    Gump* panel = pushed("panel", 100, 100, 50.7f, 20);
    EXPECT_EQ(theRenderer->dirtyCount, 1);
    EXPECT_EQ(theRenderer->dirtyRects[0].x0, 100);
    // The far edge is cut to a whole number: 100 + 50.7 gives 150.
    EXPECT_EQ(theRenderer->dirtyRects[0].x1, 150);
    theRenderer->dirtyCount = 0;
    Gump* kid = pushed("kid", 0, 0, 10, 10, 0, panel);
    theRenderer->dirtyCount = 0;
    panel->flags &= ~GF_SHOWN;
    kid->invalidate();  // an ancestor is hidden
    EXPECT_EQ(theRenderer->dirtyCount, 0);
    panel->flags |= GF_SHOWN;

    // GF_NO_CLAMP keeps y at 390, so the gump reaches to 420, past the board view.
    Gump* low = pushed("low", 0, 390, 30, 30, GF_NO_CLAMP);
    theRenderer->dirtyCount = 0;
    low->invalidateInView();  // clipped to the board view (bottom 400)
    ASSERT_EQ(theRenderer->dirtyCount, 1);
    EXPECT_EQ(theRenderer->dirtyRects[0].y1, 400);

    Gump* bar = pushed("bar", 500, 0, 10, 10, GF_NO_FULL_REDRAW);
    (void)bar;
    theRenderer->dirtyCount = 0;
    // Keeps the rectangles apart so that the count equals the number of gumps marked. The switch
    // is shared and must go back to 0.
    dirtyNoMerge = 1;
    Gump::invalidateAll();  // panel and low, not the bar, not the kid
    dirtyNoMerge = 0;
    EXPECT_EQ(theRenderer->dirtyCount, 2);
}

TEST_F(GumpTest, IdleAndDialogLists)
{
    RecordingGump* a = make("a", 1, 1);
    RecordingGump* b = make("b", 1, 1);
    b->setIdle(1);
    a->setIdle(1);
    a->setIdle(1);  // already idle
    Gump::runIdleGumps();
    // Idle gumps run in the order in which they were added, and adding one twice does not run it
    // twice.
    EXPECT_EQ(lines(), (std::vector<std::string>{"b idle", "a idle"}));
    b->setIdle(0);
    EXPECT_FALSE(b->flags & GF_IDLE);
    std::vector<Gump*> idlers;
    // Starts at 1 because a still holds a place. This fills the list.
    for (int i = 1; i < MAX_IDLING_GUMPS; ++i) {
        idlers.push_back(make("i", 1, 1));
        idlers.back()->setIdle(1);
    }
    EXPECT_TRUE(reports().empty());
    b->setIdle(1);
    EXPECT_TRUE(reported("i<MAX_IDLING_GUMPS"));
    // A refused gump must not carry the flag, which would claim a place it does not have.
    EXPECT_FALSE(b->flags & GF_IDLE);

    a->setDialog(1);
    EXPECT_EQ(Gump::dialogList[MAX_DIALOG_GUMPS - 1], a);  // highest empty slot
    // Adding a dialog that is already listed is reported, unlike the idle list, which accepts the
    // repeat silently.
    a->setDialog(1);
    EXPECT_TRUE(reported("found==-1 && free!=-1"));
    a->setDialog(0);
    EXPECT_FALSE(a->flags & GF_DIALOG);
    EXPECT_EQ(Gump::dialogList[MAX_DIALOG_GUMPS - 1], nullptr);
}

TEST_F(GumpTest, LookMessageAndHelpName)
{
    Gump* g = make("g", 1, 1);
    g->setLookMessage("%d ships", 3);
    ASSERT_NE(g->lookMessage, nullptr);
    EXPECT_STREQ(g->lookMessage, "3 ships");
    EXPECT_TRUE(g->flags & GF_LOOK_TEXT);
    g->setLookMessage("");
    EXPECT_EQ(g->lookMessage, nullptr);
    EXPECT_FALSE(g->flags & GF_LOOK_TEXT);
    char longText[300];
    memset(longText, 'x', sizeof longText - 1);
    longText[sizeof longText - 1] = 0;
    g->setLookMessage("%s", longText);
    // The 299 characters are cut to 99.
    EXPECT_EQ(strlen(g->lookMessage), 99u);

    g->setHelpName("Dock");
    EXPECT_STREQ(g->helpName, "Dock");
    // Setting a help name also makes the gump accept clicks, which the right-click help needs.
    EXPECT_TRUE(g->flags & GF_CLICKS);
    g->setHelpName("");
    EXPECT_EQ(g->helpName, nullptr);
    EXPECT_TRUE(g->flags & GF_CLICKS);  // left alone

    lastLookMessage = 0;
    g->setLookMessage("hi");
    EXPECT_EQ(g->showLookMessage(0, 1, 1), 1);
    // Showing the message stores the serial of the gump it opens, and 0 means none. The text is
    // searched for "hi", so it may hold more than that.
    ASSERT_NE(lastLookMessage, 0);
    EXPECT_NE(strstr(static_cast<LookGump*>(Gump::bySerial(lastLookMessage))->text, "hi"), nullptr);
}

TEST_F(GumpTest, SetRootKeepsOnlyTheNewRoot)
{
    Gump* old = root;
    Gump* kid = pushed("kid", 0, 0, 10, 10);
    Gump* fresh = new Gump(0, 640, 480, GF_SHOWN);
    // The constructor has put the new root into an ordinary slot. Emptying that slot keeps it from
    // being listed twice when setRoot places it in slot 0.
    Gump::gumpTable[fresh->id] = nullptr;  // the builder empties its slot
    // The child has to move to the new tree first, because setRoot keeps only what belongs to the
    // new root.
    kid->unlink();
    kid->push(0, 0, fresh, 0);
    Gump::setRoot(fresh);
    EXPECT_EQ(ROOT_PARENT, fresh);
    EXPECT_EQ(fresh->id, 0);
    EXPECT_FALSE(kid->isDead());
    EXPECT_NE(old, fresh);
    EXPECT_EQ(Gump::numGumps, 2);

    Gump::killAllButKind(11);
    EXPECT_TRUE(kid->isDead());
    EXPECT_FALSE(fresh->isDead());  // slot 0 is spared
}

TEST_F(GumpTest, TheMainLoopEntriesWork)
{
    Gump* g = pushed("g", 0, 0, 1, 1);
    g->setIdle(1);
    // These entries work on the same lists as the Gump functions of the same names.
    GumpTables::runIdleGumps();
    EXPECT_EQ(lines(), (std::vector<std::string>{"g idle"}));
    g->kill();
    GumpTables::flushKillList();
    EXPECT_EQ(gumpLog().deleted, 1);
    ASSERT_NE(formServices.closeGumpById, nullptr);
    Gump* h = make("h", 1, 1);
    // The hook takes a table slot and only kills, so the gump can still be read without a flush.
    formServices.closeGumpById(h->id, 0);
    EXPECT_TRUE(h->isDead());
}

// A gump pushed under itself (the root slot holds the gump when no root
// screen exists) stays off the screen instead of tying its parents in a loop.
TEST_F(GumpTest, AGumpIsNeverItsOwnParent)
{
    Gump* a = make("a", 10, 10);
    a->push(0, 0, a, 0);
    // The refused push leaves the gump void, and it can still be killed and flushed as usual.
    EXPECT_TRUE(a->flags & GF_VOID);
    EXPECT_NE(a->parent, a);
    a->kill();
    Gump::flushKillList();
}
