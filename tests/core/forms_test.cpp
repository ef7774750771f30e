// Form squids: ordered contents, dependency pairs, process forms, iterators
// and the two form state zackets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/BaseProcess.h"
#include "core/Kernel.h"
#include "core/ProcessData.h"
#include "core/regular.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "net/zacket/zacket.h"
#include "squidFixture.h"

namespace {

// HOLDER serves as whatever carries forms: a container, a gun, a target or an aviary. WATCHER
// differs in having its own factory, which builds a squid that records what it hears.
constexpr int HOLDER = 130;
constexpr int WATCHER = 131;
constexpr int ITEM = 140;
constexpr int OTHER_ITEM = 141;

struct Heard {
    int watched, form;
};
// A static list, because the squids that write to it are built by a factory and know nothing of
// the fixture. SetUp empties it, as it does the notices and the sent zackets.
std::vector<Heard>& heard()
{
    static std::vector<Heard> list;
    return list;
}

// Records the watched sid and the form sid, so a test can check both that the event came and how
// often.
struct WatchingSquid : MainSquid {
    void watchedEvent(int watchedSid, int dependFormSid) override { heard().push_back({watchedSid, dependFormSid}); }
};

struct Notice {
    int event, a, b;
};
std::vector<Notice>& notices()
{
    static std::vector<Notice> list;
    return list;
}
int kills = 0;

// Records its notices and counts its kills. Its zacket is 10 bytes of kind 99 with the two pack
// arguments in bytes 4 and 5, so a test can tell from the sent bytes how pack was called.
class TestProcess : public BaseProcess {
public:
    void notify(int event, int a, int b) override { notices().push_back({event, a, b}); }
    void onKill(uint32_t) override { ++kills; }
    int pack(uint8_t* buffer, int withParent, int full) override
    {
        Zacket::initHeader(99, 10, 1, 0, buffer);
        buffer[4] = (uint8_t)withParent;
        buffer[5] = (uint8_t)full;
        return 10;
    }
};

std::vector<std::vector<uint8_t>>& sent()
{
    static std::vector<std::vector<uint8_t>> list;
    return list;
}

// Builds a squid world with four plain types and fresh form services, and catches outgoing zackets
// instead of sending them. Tests hang contents, dependencies and processes on squids, then destroy
// one side and check what became of the other.
class FormsTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        Kernel::reset();
        heard().clear();
        notices().clear();
        sent().clear();
        kills = 0;
        // Drops the hooks set by an earlier test, such as the ones for money and gumps.
        formServices = FormServices();
        // Copies the bytes, as many as the zacket's own header says, because the buffer belongs to
        // the sender.
        squidServices.send = [](int, const uint8_t* z) { sent().emplace_back(z, z + Zacket::length(z)); };
        defineType(HOLDER, 0, 1, 1);
        defineType(WATCHER, 0, 1, 1).factory = &squidFactory<WatchingSquid>;
        defineType(ITEM, 0, 1, 1);
        defineType(OTHER_ITEM, 0, 1, 1);
        initForms();
    }
    void TearDown() override
    {
        // Ends the processes the tests made with new before the base class tears down the world
        // that holds their forms.
        Kernel::killAll();
        SquidWorldTest::TearDown();
    }

    int make(int type, float x = 20.5f, float y = 20.5f, int alloc = ALLOC_SERVER)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, alloc));
        s->popAt(x, y, 0);
        return s->getSid();
    }
    // The contents of a squid in list order, as (type, order) pairs.
    std::vector<std::pair<int, int>> contents(int sid)
    {
        std::vector<std::pair<int, int>> list;
        // Contents alone are visited; process and dependency forms on the same squid are passed
        // over.
        ContentIterator it;
        for (it.first(sid); it.sid; it.next())
            list.push_back({it.getContent()->getContentType(), it.getContent()->getOrder()});
        return list;
    }
    int forms(int sid)
    {
        int n = 0;
        FormIterator it;
        for (it.first(sid); it.sid; it.next())
            ++n;
        return n;
    }
};

using P = std::pair<int, int>;

}  // namespace

TEST_F(FormsTest, ContentsTakeTheFirstFreeOrderOfTheirList)
{
    int holder = make(HOLDER);
    int a = addContent(holder, ITEM, 1, 0, 0, 0);
    int b = addContent(holder, ITEM, 2, 0, 0, 0);
    int c = addContent(holder, ITEM, 3, 0, 0, 0);
    // The teleport list numbers its contents separately, so this one starts at order 0 again.
    int t = addContent(holder, OTHER_ITEM, 1, CFF_TELEPORT, 0, 0);
    ASSERT_TRUE(a && b && c && t);
    // Flags of 0 put a content in the default list.
    EXPECT_EQ(contentFormAt(a)->getListFlags(), CFF_DEFAULT);
    EXPECT_EQ(contents(holder), (std::vector<P>{{ITEM, 0}, {ITEM, 1}, {ITEM, 2}, {OTHER_ITEM, 0}}));

    squidAt(b)->destroy(0);
    // Destroying a content leaves its order free; the others are not renumbered.
    EXPECT_EQ(contents(holder), (std::vector<P>{{ITEM, 0}, {ITEM, 2}, {OTHER_ITEM, 0}}));
    int d = addContent(holder, OTHER_ITEM, 5, 0, 0, 0);
    // Types share the numbering of their list, so the other type takes the freed order 1 between
    // the two items.
    EXPECT_EQ(contentFormAt(d)->getOrder(), 1);
    EXPECT_EQ(contents(holder), (std::vector<P>{{ITEM, 0}, {OTHER_ITEM, 1}, {ITEM, 2}, {OTHER_ITEM, 0}}));
    // The re-sort bit does not make another list.
    int e = addContent(holder, ITEM, 1, CFF_DEFAULT | CFF_RESORT, 0, 0);
    EXPECT_EQ(contentFormAt(e)->getOrder(), 3);

    // The last argument counts matches, not orders: c is the second ITEM although its order is 2.
    // A type of 0 matches all types.
    EXPECT_EQ(findContained(holder, 0, ITEM, 1), c);
    EXPECT_EQ(findContained(holder, 0, 0, 1), d);
    EXPECT_EQ(findContained(holder, CFF_TELEPORT, 0, 0), t);
    EXPECT_EQ(findContained(holder, CFF_TELEPORT, 0, 1), 0);
    EXPECT_EQ(findContained(holder, 0, 99, 0), 0);
    EXPECT_EQ(findContainedType(holder, CFF_TELEPORT, 0, 0), OTHER_ITEM);
    EXPECT_EQ(countContained(holder, 0, ITEM), 3);
    EXPECT_EQ(countContained(holder, CFF_DEFAULT, 0), 4);
    getType(OTHER_ITEM)->genus = gBOMB | gFLYER;
    // Flags of 0 search both lists, so match 0 is d in the default list and match 1 is t.
    EXPECT_EQ(findContainedGenus(holder, 0, gBOMB | gFLYER, 1), t);
    // The type is a bomb but no walker: all the genus bits asked for must be present.
    EXPECT_EQ(findContainedGenus(holder, 0, gBOMB | gWALKER, 0), 0);
    EXPECT_EQ(findContent(holder, OTHER_ITEM, 1, 0), t);

    destroyContentsWithFlags(holder, CFF_TELEPORT);
    EXPECT_EQ(countContained(holder, 0, OTHER_ITEM), 1);
    EXPECT_EQ(findContent(holder, OTHER_ITEM, 0, 1), 0);
    // The search just before returned 0, yet the content is gone: with 1 as its last argument,
    // findContent destroys what it finds.
    EXPECT_EQ(countContained(holder, 0, OTHER_ITEM), 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(FormsTest, ResortPutsAContentBackAtTheFirstFreeOrder)
{
    int holder = make(HOLDER);
    int a = addContent(holder, ITEM, 1, 0, 0, 0);
    addContent(holder, ITEM, 1, 0, 0, 0);
    squidAt(a)->destroy(0);
    int c = addContent(holder, ITEM, 1, 0, 0, 0);  // takes order 0 again
    int d = addContent(holder, ITEM, 1, 0, 0, 0);
    EXPECT_EQ(contentFormAt(d)->getOrder(), 2);
    // Frees order 0 while d has order 2, so a re-sort has a place to move it to.
    squidAt(c)->destroy(0);
    ContentForm* f = contentFormAt(d);
    f->setListFlags(f->getListFlags() | CFF_RESORT);
    // With 0 as the second argument nothing is re-sorted and the given time comes back unchanged.
    EXPECT_EQ(f->regularUpdate(0, 0, 0.5f), 0.5f);
    // With 1 the content moves from order 2 to 0, loses the re-sort bit and asks for no further
    // update.
    EXPECT_EQ(f->regularUpdate(0, 1, 0.5f), 0.0f);
    EXPECT_EQ(f->getOrder(), 0);
    EXPECT_EQ(f->getListFlags(), CFF_DEFAULT);
    // The form was relinked as well: it now heads the holder's list, before the content of order
    // 1.
    EXPECT_EQ(squidAt(holder)->getHead(), d);
}

TEST_F(FormsTest, IteratorsSurviveDestroyingTheCurrentItem)
{
    int holder = make(HOLDER);
    for (int i = 0; i < 5; ++i)
        addContent(holder, ITEM, i, 0, 0, 0);
    int p = 0;
    auto* process = new TestProcess;
    process->init(regularProcessType, holder, 0, 0);
    p = process->formSid;
    ASSERT_NE(p, 0);
    int seen = 0;
    ContentIterator it;
    // The current form is gone by the time next runs, so the iterator can't rely on that form's
    // links to go on.
    for (it.first(holder); it.sid; it.next()) {
        ++seen;
        squidAt(it.sid)->destroy(0);
    }
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(countContained(holder, 0, 0), 0);
    EXPECT_EQ(squidAt(holder)->getHead(), p);  // the process form stays

    // A filter that destroys what it is shown.
    struct Eater : FormIterator {
        // Here the form dies even earlier, before the iterator has accepted it, and returning 1
        // still makes it the current sid.
        int filter(int s) override
        {
            squidAt(s)->destroy(0);
            return 1;
        }
    } eater;
    for (int i = 0; i < 3; ++i)
        addContent(holder, ITEM, i, 0, 0, 0);
    int eaten = 0;
    for (eater.first(holder); eater.sid; eater.next())
        ++eaten;
    // Three contents plus the process form, which a plain FormIterator does visit.
    EXPECT_EQ(eaten, 4);
    EXPECT_EQ(squidAt(holder)->getHead(), 0);
    // Destroying a process form ends its process.
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(Kernel::countProcesses(), 0);
}

TEST_F(FormsTest, WatchedDeathIsHeardOnceAndBothFormsGo)
{
    int watcher = make(WATCHER, 10.5f, 10.5f);
    int watched = make(HOLDER, 30.5f, 30.5f);
    // Makes a pair of forms and returns the one on the watched squid. Its partner hangs on the
    // watcher, and the two lead to each other.
    int b = addDependency(watched, watcher);
    ASSERT_NE(b, 0);
    int a = dependFormAt(b)->getWatcherFid();
    EXPECT_EQ(squidAt(a)->getParentSid(), watcher);
    EXPECT_EQ(dependFormAt(b)->getWatcherSid(), watcher);
    EXPECT_EQ(hasDependency(watched, watcher), 1);
    // A dependency has a direction: the watched squid comes first, the watcher second.
    EXPECT_EQ(hasDependency(watcher, watched), 0);

    squidAt(watched)->destroy(0);
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(heard()[0].watched, watched);
    // The watcher is told the sid of the form on the watched side, not of its own.
    EXPECT_EQ(heard()[0].form, b);
    EXPECT_TRUE(squidAt(a)->isFree());
    EXPECT_TRUE(squidAt(b)->isFree());
    // The watcher's form goes too, so nothing on it points at a dead squid.
    EXPECT_EQ(squidAt(watcher)->getHead(), 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(FormsTest, WatcherDyingFirstTellsNobody)
{
    int watcher = make(WATCHER, 10.5f, 10.5f);
    int watched = make(HOLDER, 30.5f, 30.5f);
    int b = addDependency(watched, watcher);
    int a = dependFormAt(b)->getWatcherFid();
    // The form on the watcher takes its partner on the watched squid with it, so the later death
    // finds nobody to tell.
    squidAt(watcher)->destroy(0);
    EXPECT_TRUE(squidAt(a)->isFree());
    EXPECT_TRUE(squidAt(b)->isFree());
    EXPECT_EQ(squidAt(watched)->getHead(), 0);
    squidAt(watched)->destroy(0);
    EXPECT_TRUE(heard().empty());

    // removeDependency takes one watcher's pairs away, and only those.
    int w1 = make(WATCHER, 11.5f, 10.5f);
    int w2 = make(WATCHER, 12.5f, 10.5f);
    int target = make(HOLDER, 31.5f, 30.5f);
    addDependency(target, w1);
    addDependency(target, w2);
    // The argument order is the reverse of addDependency: the watcher comes first, then the
    // watched squid.
    removeDependency(w1, target, 0);
    EXPECT_EQ(hasDependency(target, w1), 0);
    EXPECT_EQ(hasDependency(target, w2), 1);
    EXPECT_EQ(squidAt(w1)->getHead(), 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(FormsTest, ProcessFormsCarryTheProcessAndHearDependencies)
{
    int gun = make(HOLDER, 40.5f, 40.5f);
    int target = make(HOLDER, 44.5f, 40.5f);
    auto* p = new TestProcess;
    // init makes the form on the gun and leaves its sid in formSid; the process lives on until its
    // form or the kernel ends it.
    p->init(gunProcessType, gun, 0, 0);
    int form = p->formSid;
    ProcessForm* f = processFormAt(form);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getType(), gunProcessType);
    EXPECT_EQ(f->getProcess(), p);
    EXPECT_EQ(f->getParentSid(), gun);
    // On the server the new form's move sent the full state of the process.
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().back()[1], 99);
    // Bytes 4 and 5 are the pack arguments: the state was sent with its parent and in full, as a
    // receiver that doesn't know the process needs it.
    EXPECT_EQ(sent().back()[4], 1);
    EXPECT_EQ(sent().back()[5], 1);

    int b = addProcessDependency(target, p);
    EXPECT_EQ(hasProcessDependency(target, p), 1);
    squidAt(target)->destroy(0);
    ASSERT_EQ(notices().size(), 1u);
    // A process hears of the death through notify, as event 2 with the form sid and then the sid
    // of the dead squid.
    EXPECT_EQ(notices()[0].event, 2);
    EXPECT_EQ(notices()[0].a, b);
    EXPECT_EQ(notices()[0].b, target);

    // findProcess counts live forms in list order; killProcesses ends them.
    auto* q = new TestProcess;
    q->init(gunProcessType, gun, 0, 0);
    int second = q->formSid;
    EXPECT_EQ(findProcess(gun, gunProcessType, 0, 0), second);  // newest first in the list
    EXPECT_EQ(findProcess(gun, gunProcessType, 1, 0), form);
    // Marks the form dead without unlinking it, to show that findProcess passes over it and counts
    // on from the next.
    squidAt(second)->flags |= SF_DEAD;
    EXPECT_EQ(findProcess(gun, gunProcessType, 0, 0), form);
    EXPECT_EQ(findProcess(gun, gunProcessType, 1, 0), 0);
    // The complement is an int, so it is cast back to the width of the flags. Both processes are
    // live again for the kills below.
    squidAt(second)->flags &= (uint8_t)~SF_DEAD;
    killProcesses(gun, rotateAnimProcessType);
    // Neither process is of the type named above, so both remain; type 0 in the next call ends
    // them all.
    EXPECT_EQ(Kernel::countProcesses(), 2);
    killProcesses(gun, 0);
    EXPECT_EQ(Kernel::countProcesses(), 0);
    EXPECT_EQ(kills, 2);
    EXPECT_EQ(squidAt(gun)->getHead(), 0);
}

TEST_F(FormsTest, ContentAndDependStateZackets)
{
    int holder = make(HOLDER, 50.5f, 50.5f);
    // Forgets what making the holder sent, so the check below sees the new content's zacket.
    sent().clear();
    int c = addContent(holder, ITEM, 7, CFF_TELEPORT, 0, 3);
    contentFormAt(c)->setExtra(0x1234);
    ASSERT_FALSE(sent().empty());  // the server announced the new content
    uint8_t z[64];
    ASSERT_EQ(squidAt(c)->writeState(z), CONTENT_STATE_LENGTH);
    // Numbers of two bytes go low byte first: the extra 0x1234 is written as 0x34, 0x12, and the
    // sids follow the same order.
    std::vector<uint8_t> want = {1, 45, 18, 0, (uint8_t)c, (uint8_t)(c >> 8), 7, 0, ITEM, 0, 8, 0, 0x34, 0x12,
                                 (uint8_t)holder, (uint8_t)(holder >> 8), 0, SF_CONTAINED};
    EXPECT_EQ(std::vector<uint8_t>(z, z + 18), want);
    ContentState cs;
    ASSERT_TRUE(readContentState(z, 18, cs));
    EXPECT_EQ(cs.parentSid, holder);
    EXPECT_EQ(cs.extra, 0x1234);
    // One byte short of the full length is refused.
    EXPECT_FALSE(readContentState(z, 17, cs));

    int watcher = make(WATCHER, 52.5f, 50.5f);
    int b = addDependency(holder, watcher);
    int a = dependFormAt(b)->getWatcherFid();
    ASSERT_EQ(squidAt(b)->writeState(z), DEPEND_STATE_LENGTH);
    want = {1, 101, 13, 0, (uint8_t)b, (uint8_t)(b >> 8), (uint8_t)holder, (uint8_t)(holder >> 8), SF_CONTAINED,
            (uint8_t)a, (uint8_t)(a >> 8), 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(z, z + 13), want);
    DependState ds;
    ASSERT_TRUE(readDependState(z, 13, ds));
    EXPECT_EQ(ds.watcherFid, a);
    // Turns the kind byte into that of a content state; the length is still right, so the kind
    // alone must make the reader refuse it.
    z[1] = 45;
    EXPECT_FALSE(readDependState(z, 13, ds));

    // A content in the teleport list is not saved.
    EXPECT_TRUE(contentFormAt(c)->isSaveable() == false);
    contentFormAt(c)->setListFlags(CFF_DEFAULT | CFF_WORLD);
    // Called for its assertion, not its answer: the world flag must not be set on a content that
    // is asked this.
    contentFormAt(c)->isSaveable();
    EXPECT_TRUE(reported("!(getListFlags() & CFF_WORLD)"));
}

TEST_F(FormsTest, GumpFormClosesItsGumpWithTheSquid)
{
    static int closed[2];
    // Static because the hook captures nothing, and cleared by hand because statics outlive the
    // test.
    closed[0] = closed[1] = 0;
    formServices.closeGumpById = [](int id, int reason) {
        closed[0] = id;
        closed[1] = reason;
    };
    int holder = make(HOLDER);
    Squid* s = createSquid(gumpFormType, ALLOC_CLIENT);
    GumpForm* g = gumpFormAt(s->getSid());
    ASSERT_NE(g, nullptr);
    g->setGumpId(77);
    // The form is made loose and belongs to the holder from here on, so the holder's death reaches
    // it.
    g->moveTo(holder, pfCLIENT_POP);
    squidAt(holder)->destroy(0);
    EXPECT_EQ(closed[0], 77);
    // The reason passed on is the sid of the squid that died.
    EXPECT_EQ(closed[1], holder);
}

TEST_F(FormsTest, EatenNuggetPaysTheContainersOwner)
{
    static double paid = 0;
    static int paidTo = 0;
    // The statics keep their values between runs of the test, so both start from 0 here.
    paid = 0;
    paidTo = 0;
    formServices.addMoney = [](int player, double amount) {
        paidTo = player;
        paid += amount;
    };
    getType(TYPE_NUGGET)->cost = 150;
    int holder = make(HOLDER);
    mainSquidAt(holder)->setPlayerId(3);
    int n = addContent(holder, TYPE_NUGGET, 1, 0, 0, 0);
    squidAt(n)->destroy(0);
    // The money goes to player 3, who owns the container; the nugget itself was given no owner.
    EXPECT_EQ(paidTo, 3);
    EXPECT_EQ(paid, 150);
    // A nugget that goes down with its container pays nothing.
    addContent(holder, TYPE_NUGGET, 1, 0, 0, 0);
    squidAt(holder)->destroy(0);
    // Still 150: a second payment would have made it 300.
    EXPECT_EQ(paid, 150);
}

TEST_F(FormsTest, RegularProcessesAreFoundByTheirParameter)
{
    int holder = make(HOLDER);
    auto* a = new RegularProcess(0x1201, holder, 1.0f);
    auto* b = new RegularProcess(0x3402, holder, 1.0f);
    EXPECT_EQ(findRegularProcess(holder, 0x3402), b);
    // An exact search compares the whole parameter, so 0x3403 does not match 0x3402.
    EXPECT_EQ(findRegularProcess(holder, 0x3403), nullptr);
    // The mask is applied before comparing: 0x1201 & 0xFF is 0x01, while 0x3402 gives 0x02.
    EXPECT_EQ(findRegularProcessMasked(holder, 0xFF, 0x01), a);
    EXPECT_EQ(findRegularProcessMasked(holder, 0xFF00, 0x3400), b);
}

namespace {
// Supplies the data object that a received state is read into, so the test can look at the values
// afterwards.
class AviaryProcess : public DataProcess {
public:
    SunAviaryProcessData data;
    ProcessData& processData() override { return data; }
};
}  // namespace

TEST_F(FormsTest, ProcessDataBuildsTheProcessInTheAnnouncedFormSlot)
{
    int aviary = make(HOLDER, 60.5f, 60.5f);
    // The game acts as a plain client here, the side that builds processes from received states.
    server = 0;
    boss = 0;
    processDataCreators = ProcessDataCreators();
    processDataCreators.sunAviary = [](int, int) -> DataProcess* { return new AviaryProcess; };
    SunAviaryProcessData d;
    d.setDueTime(4.5);
    d.setAviaryState(1);
    uint8_t z[64];
    // A full state names its form slot, 7000, and its parent, so the receiver can make the form in
    // that very slot and hang it on the aviary.
    int n = d.write(z, 7000, (uint32_t)aviary, 1);
    receiveSunAviaryProcessData(1, z, (size_t)n);
    ProcessForm* f = processFormAt(7000);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getType(), sunAviaryProcessType);
    EXPECT_EQ(f->getParentSid(), aviary);
    EXPECT_EQ(squidAt(aviary)->getHead(), 7000);
    auto* p = dynamic_cast<AviaryProcess*>(f->getProcess());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->formSid, 7000);
    EXPECT_EQ(p->data.getDueTime(), 4.5);

    d.setAviaryState(9);
    // A short state carries no parent and is not full; it must update the process already in slot
    // 7000 rather than make another.
    n = d.write(z, 7000, 0, 0);
    receiveSunAviaryProcessData(1, z, (size_t)n);
    EXPECT_EQ(p->data.getAviaryState(), 9u);
    EXPECT_EQ(Kernel::countProcesses(), 1);
    // A full state for a slot of another kind is refused.
    int content = addContent(aviary, ITEM, 1, 0, pfCLIENT_POP, 0);
    n = d.write(z, content, (uint32_t)aviary, 1);
    receiveSunAviaryProcessData(1, z, (size_t)n);
    // The slot named in the zacket holds a content form, so no process is built over it and the
    // count stays at 1.
    EXPECT_EQ(Kernel::countProcesses(), 1);
    EXPECT_TRUE(reports().empty());
    // The creators are global, so the test's own is taken out again for the tests that follow.
    processDataCreators = ProcessDataCreators();
}
