/*
 * Lets the player carry an island shape from a list onto a picture of the fort and drop it there.
 * rebuild copies the fort into chunkMap and fills the list; pickUp copies the chosen entry into
 * work and hangs its picture on the pointer; mouseMove snaps that picture to the grid, and drop
 * writes the territory to the player file and builds it in the world. Changes never touch chunkMap
 * directly: they set rebuildDue, and the next idle call copies the fort again. One window exists
 * at a time, and it holds the mouse while an island is carried.
 */
#include "screens/placeIslands.h"

#include <cmath>
#include <cstring>

#include "core/Player.h"
#include "core/template.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "gumps/ButtonGump.h"
#include "gumps/StyleText.h"
#include "net/ClientBoard.h"
#include "net/localFiles.h"
#include "net/state.h"
#include "display/Screen.h"
#include "screens/DialogGump.h"
#include "screens/UserInput.h"
#include "screens/commandTable.h"
#include "screens/minimap.h"
#include "screens/ui.h"
#include "shell/InputQueue.h"
#include "shell/memalloc.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/islandbuilder.h"

// Counts constructed windows, including one that is killed but not yet destroyed, so it is 0 or 1.
int PlaceNewIslandsGump::refCount = 0;

namespace {

constexpr float MARGIN = 8;
constexpr float FRAME_EXTRA = 32;
constexpr int DRAG_DEPTH = -100;

// Set by the constructor and cleared by the destructor. In between it may point to a window
// already marked dead, which is why placeNewIslandsWindow tests isDead.
PlaceNewIslandsGump* theWindow = nullptr;

bool isCommandEvent(uint32_t event, CommandId id)
{
    return (event & EVENT_COMMAND) && (event & EVENT_CODE_MASK) == (id & EVENT_CODE_MASK);
}

// My fort's player file, when one is open.
Template* myPlayerFile()
{
    int me = myPlayerId();
    // The range test has to come first, since me indexes templates. Null means no file is open,
    // and rebuild and drop then leave everything as it is.
    if (me < 0 || me >= TEMPLATE_SLOTS || !templates[me].isOpen())
        return nullptr;
    return &templates[me];
}

// A terrain picture as an Image (trimmed to its drawn part).
void takePicture(Image& into, TerrainImage picture, int trim)
{
    // Whatever into held goes first, so an empty picture leaves it without a shape; rebuild tests
    // shape to find that out.
    into.free();
    if (picture.pixels && picture.width > 0 && picture.height > 0) {
        size_t n = (size_t)picture.width * (size_t)picture.height;
        uint8_t* bits = static_cast<uint8_t*>(memAlloc(n));
        memcpy(bits, picture.pixels, n);
        into.setBits(bits, picture.width, picture.height, trim);
    }
    // The pixels were handed over with the TerrainImage and are released on both paths. The Image
    // keeps its own memAlloc copy, and deleting null is harmless.
    delete[] picture.pixels;
}

// The code canonFits reads: canon, rotation, chunk x and y.
uint32_t terrCode(const Terr& t, int cx, int cy)
{
    // The shape sits in the low 6 bits, the rotation from bit 6, chunk x in bits 16 to 19 and
    // chunk y in bits 20 to 23. Shape 5 with rotation 1 at chunk 3,9 gives 0x930045.
    return (uint32_t)(t.shape() | (t.rotation() << 6)) | ((uint32_t)(cx & 0xF) << 16) |
           ((uint32_t)(cy & 0xF) << 20);
}

}  // namespace

PlaceNewIslandsGump::PlaceNewIslandsGump() : CornerFrameGump((float)PNI_WIDTH, (float)PNI_HEIGHT)
{
    // One window at a time: openPlaceNewIslands hands out the open one.
    QM_ASSERT(refCount == 0);
    ++refCount;
    theWindow = this;
    flags |= GF_COMMANDS | GF_CLICKS;
    setLookMessage("%s", translate("Place New Islands"));

    // 14 chunks of 16 pixels make 224, plus 32 for the frame is 256; the picture sits 16 in from
    // the frame's upper left corner.
    float side = (float)(PNI_CHUNKS * PNI_CHUNK_PIXELS) + FRAME_EXTRA;
    pictureFrame = new FrameGump(side, side, FS_EDGES, GF_SHOWN, defaultTextureType, 0);
    pictureFrame->push(MARGIN, 28, this, PUSH_NO_ADJUST);
    fortGump = new ImageGump(nullptr);
    fortGump->push(FRAME_EXTRA / 2, FRAME_EXTRA / 2, pictureFrame, PUSH_NO_ADJUST);

    title = new StyleTextGump((float)PNI_WIDTH - 2 * MARGIN, 16, 0, (int)colorWhite);
    title->flags |= GF_SHOWN;
    title->addMarkup(translate("Place New Islands\n"));
    title->push(MARGIN, 6, this, PUSH_NO_ADJUST);

    // With a 256 wide frame the list starts at 8 + 256 + 8 = 272 and is 432 - 272 - 8 = 152 wide.
    float listX = MARGIN + side + MARGIN;
    float listW = (float)PNI_WIDTH - listX - MARGIN;
    islandList = new ImageListGump(listW, 200, 4);
    islandList->push(listX, 28, this, PUSH_NO_ADJUST);

    TextContext style;
    style.shadowDx = style.shadowDy = 1;
    dismiss = new TextButtonGump(80, 20, translate("Dismiss"), 0, &style);
    dismiss->push(((float)PNI_WIDTH - 80) / 2, (float)PNI_HEIGHT - 20 - MARGIN, this, PUSH_NO_ADJUST);
}

PlaceNewIslandsGump::~PlaceNewIslandsGump()
{
    if (theWindow == this)
        theWindow = nullptr;
    // The capture is a plain pointer, so it must not outlive the window it names.
    if (Gump::mouseCapture == this)
        Gump::mouseCapture = nullptr;
    // The carried island hangs under the root, not under this window, so it does not go with the
    // window's children.
    if (ImageGump* d = dragIsland())
        d->kill();
    --refCount;
    // The list's image gumps die with it; the pictures they show are ours.
    fortPicture.free();
    for (Image& i : entryPictures)
        i.free();
}

void PlaceNewIslandsGump::layout()
{
    // Follows the real size of the fort picture, and takes the full 14 chunk grid until there is
    // one. A wide picture pushes the list right and narrows it, down to 40.
    float side = (fortPicture.width > 0 ? (float)fortPicture.width : (float)(PNI_CHUNKS * PNI_CHUNK_PIXELS)) +
                 FRAME_EXTRA;
    float sideY = (fortPicture.height > 0 ? (float)fortPicture.height : (float)(PNI_CHUNKS * PNI_CHUNK_PIXELS)) +
                  FRAME_EXTRA;
    pictureFrame->setSize(side, sideY);
    pictureFrame->moveTo(MARGIN, 28, nullptr);
    fortGump->fitSize();
    fortGump->moveTo(FRAME_EXTRA / 2, FRAME_EXTRA / 2, nullptr);
    float listX = MARGIN + side + MARGIN;
    float listW = (float)PNI_WIDTH - listX - MARGIN;
    if (listW < 40)
        listW = 40;
    // layout runs many times, so the list has to leave the tree before it is pushed again.
    if (!islandList->isVoid())
        islandList->unlink();
    islandList->setSize(listW, 200);
    islandList->push(listX, 28, this, PUSH_NO_ADJUST);
    if (auto* h = dynamic_cast<DialogGump*>(help())) {
        h->keepPosition = 1;
        h->moveTo(listX, 28 + 200 + MARGIN, nullptr);
    }
    title->moveTo(MARGIN, 6, nullptr);
    dismiss->moveTo(((float)PNI_WIDTH - dismiss->width) / 2, (float)PNI_HEIGHT - dismiss->height - MARGIN, nullptr);
}

void PlaceNewIslandsGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    CornerFrameGump::push(px, py, newParent, pushFlags);
    layout();
}

void PlaceNewIslandsGump::rebuild()
{
    // rebuildDue stays set when no player file is open or the fort gives no picture, so idle keeps
    // trying until a rebuild goes through.
    if (!rebuildDue || !myPlayerFile())
        return;
    IslandBuilder builder;
    // copyMyFort gets the same chunkMap that fitsAt tests, so the picture and the fitting test are
    // renewed together.
    takePicture(fortPicture, builder.copyMyFort(&chunkMap), 0);
    if (!fortPicture.shape) {
        trace(TRACE_ERROR, "ERROR in PlaceNewIslandsGump: no picture of the fort\n");
        return;
    }
    fortGump->setImage(&fortPicture);
    // The list refers to entryPictures, so it is emptied before takePicture frees and refills
    // them. Removing from the end leaves the remaining indices unchanged.
    while (islandList->count > 0)
        islandList->remove(islandList->count - 1);
    islandList->select(-1);
    for (int i = 0; i < PNI_SHAPES; ++i) {
        // An entry is set up once and then kept across rebuilds; drop clears the flag of the one
        // it used so that it is made anew here.
        if (!entryValid[i]) {
            entries[i].clear();
            initTerritoryEntry(entries[i].bytes, i);
            entryValid[i] = true;
        }
        takePicture(entryPictures[i], makeTerritoryImage(entries[i]), 1);
        // A shape without a picture is left out, so a list index can differ from the entry number.
        // If entry 2 is missing, entry 3 sits at index 2, with 3 as its value.
        if (entryPictures[i].shape)
            islandList->add(&entryPictures[i], i);
    }
    layout();
    invalidate();
    rebuildDue = 0;
}

void PlaceNewIslandsGump::idle()
{
    rebuild();
}

void PlaceNewIslandsGump::pickUp(int index)
{
    const Image* picture = islandList->imageAt(index);
    int value = islandList->valueAt(index);
    if (!picture || value < 0 || value >= PNI_SHAPES)
        return;
    // Drops any island still carried. It also sets workEntry to -1, so it must run before the new
    // entry is stored.
    endDrag();
    workEntry = value;
    // A copy: the list's entry stays untouched if the drag is cancelled.
    work = entries[value];
    auto* d = new ImageGump(picture);
    dragSerial = d->serial;
    // Centred on the pointer, which cellUnder relies on when it subtracts half the size. Under the
    // root the picture can be drawn outside this window.
    d->push((float)inputPass.pointerX - d->width / 2, (float)inputPass.pointerY - d->height / 2, ROOT_PARENT,
            PUSH_NO_ADJUST);
    d->setDepth(DRAG_DEPTH);
    // Move events and the capture belong together: the window has to follow the pointer beyond its
    // own edges. endDrag takes both back.
    flags |= GF_MOUSE_MOVE;
    captureMouse();
}

void PlaceNewIslandsGump::endDrag()
{
    // Also runs when nothing is carried, and then just resets the fields. The list selection is
    // left to the caller.
    if (ImageGump* d = dragIsland())
        d->kill();
    dragSerial = 0;
    workEntry = -1;
    flags &= ~GF_MOUSE_MOVE;
    if (Gump::mouseCapture == this)
        Gump::mouseCapture = nullptr;
}

void PlaceNewIslandsGump::cancelDrag()
{
    endDrag();
    islandList->select(-1);
}

void PlaceNewIslandsGump::cellUnder(int sx, int sy, int* cx, int* cy)
{
    ImageGump* d = dragIsland();
    float w = d ? d->width : 0, h = d ? d->height : 0;
    // The pointer is at the island's centre, so half the size comes off first. A 48 wide island
    // with the pointer at 130 over a picture starting at 50 gives (130 - 24 - 50) / 16 = 3.5, so
    // cell 3. floor matters left of and above the picture: -1 pixel becomes cell -1, where a cast
    // would give 0 and pass for a valid cell.
    GumpRect r = fortGump->screenRect();
    *cx = (int)std::floor(((float)sx - w / 2 - (float)r.x1) / PNI_CHUNK_PIXELS);
    *cy = (int)std::floor(((float)sy - h / 2 - (float)r.y1) / PNI_CHUNK_PIXELS);
}

ImageGump* PlaceNewIslandsGump::dragIsland()
{
    // Looked up by serial each time, so a gump destroyed elsewhere gives null and not a stale
    // pointer. The cast relies on pickUp storing the serial of an ImageGump.
    Gump* g = dragSerial ? Gump::bySerial(dragSerial) : nullptr;
    return g && !g->isDead() ? static_cast<ImageGump*>(g) : nullptr;
}

Gump* PlaceNewIslandsGump::help()
{
    Gump* g = helpSerial ? Gump::bySerial(helpSerial) : nullptr;
    // A page that was moved to another parent no longer counts as this window's help, so layout
    // leaves it alone.
    return g && !g->isDead() && g->parent == this ? g : nullptr;
}

bool PlaceNewIslandsGump::fitsAt(int cx, int cy)
{
    // Must come before terrCode, which keeps 4 bits of each coordinate: -1 would turn into 15 and
    // 17 into 1.
    if (cx < 0 || cy < 0 || cx >= PNI_CHUNKS || cy >= PNI_CHUNKS)
        return false;
    IslandBuilder builder;
    builder.init(&chunkMap, 0, 0, PNI_CHUNKS, PNI_CHUNKS, myPlayerId());
    return builder.canonFits(terrCode(work, cx, cy));
}

void PlaceNewIslandsGump::mouseMove(uint32_t, int mx, int my)
{
    ImageGump* d = dragIsland();
    if (!d)
        return;
    int cx, cy;
    cellUnder(mx, my, &cx, &cy);
    GumpRect r = fortGump->screenRect();
    // Invalidated before and after the move, so that both the old and the new place are repainted.
    d->invalidate();
    // Cells off the grid are followed too, in 16 pixel steps; fitsAt refuses them, so the island
    // is shaded there.
    d->moveTo((float)(r.x1 + cx * PNI_CHUNK_PIXELS), (float)(r.y1 + cy * PNI_CHUNK_PIXELS), nullptr);
    d->shaded = fitsAt(cx, cy) ? 0 : 1;
    d->invalidate();
}

int PlaceNewIslandsGump::drop(int sx, int sy)
{
    GumpRect list = islandList->screenRect();
    // The list is tested first: a press there puts the island back. Right and lower edges are
    // outside.
    if (sx >= list.x1 && sx < list.x2 && sy >= list.y1 && sy < list.y2) {
        cancelDrag();
        return 1;
    }
    GumpRect pic = fortGump->screenRect();
    if (sx < pic.x1 || sx >= pic.x2 || sy < pic.y1 || sy >= pic.y2)
        return 0;
    int cx, cy;
    cellUnder(sx, sy, &cx, &cy);
    if (cx < 0 || cy < 0 || cx >= PNI_CHUNKS || cy >= PNI_CHUNKS)
        return 1;  // swallowed: the island stays on the pointer
    Template* file = myPlayerFile();
    // A place that does not fit leaves the drag running, so the player can try another cell.
    if (!fitsAt(cx, cy) || !file || !inFortMode)
        return 0;
    Terr list20[TERRITORY_COUNT];
    if (!file->readTerritory(list20))
        return 0;
    // A free entry, else a spare one (held but laid nowhere in the fort: the
    // editor keeps its unused entries so).
    int slot = -1;
    for (int i = 0; i < TERRITORY_COUNT && slot < 0; ++i)
        if (!list20[i].exists())
            slot = i;
    // Runs when the first loop found nothing, since both stop as soon as slot is set. The :: is
    // needed: a plain islandList would be this window's list gump, not the world's islands.
    for (int i = 0; i < TERRITORY_COUNT && slot < 0; ++i)
        if ((list20[i].bytes[1] & TERR_BUILT) && ::islandList.findTerritory(myPlayerId(), i) == NO_ISLAND)
            slot = i;
    if (slot < 0) {
        trace(TRACE_GENERAL, "The fort holds %d islands: no room for another\n", TERRITORY_COUNT);
        return 0;
    }
    Terr placed = work;
    // Replaces the whole byte, so no other flag of the list entry comes along.
    placed.bytes[1] = TERR_EXISTS;
    // Chunk x goes in the low half and y in the high half: chunk 3,9 is stored as 0x93.
    placed.bytes[2] = (uint8_t)((cx & 0xF) | ((cy & 0xF) << 4));
    list20[slot] = placed;
    file->writeTerritory(list20);
    IslandBuilder builder;
    // Builds in the live world map, not in chunkMap, which is this window's copy and catches up at
    // the rebuild requested below.
    builder.init(&worldChunkMap, 0, 0, CHUNK_GRID, CHUNK_GRID, myPlayerId());
    builder.buildFort(placed, slot);
    trace(TRACE_GENERAL, "New island of shape %d placed at chunk %d,%d as territory %d\n", placed.shape(), cx, cy,
          slot);
    centerViewOnHome();

    // endDrag resets workEntry to -1, so the entry number is saved first.
    int used = workEntry;
    endDrag();
    // Searched by value, because list indices shift as shapes are removed.
    for (int i = 0; i < islandList->count; ++i)
        if (islandList->valueAt(i) == used) {
            islandList->remove(i);
            break;
        }
    islandList->select(-1);
    // The shape comes back with a new tag at the next rebuild.
    if (used >= 0 && used < PNI_SHAPES)
        entryValid[used] = false;
    rebuildDue = 1;
    // The minimap is redrawn as a whole at its next update, as the new island may cover many
    // blocks.
    minimapFullRebuild = 1;
    return 1;
}

int PlaceNewIslandsGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    if (isCommandEvent(event, Cmd::FortChanged)) {
        rebuildDue = 1;
        return 0;  // every fort view hears it
    }
    if (isCommandEvent(event, Cmd::ImageSlotClicked)) {
        // A click on the list while an island is carried puts it back.
        if (dragIsland())
            cancelDrag();
        else if (ey == 1)
            pickUp((int)ex);
        return 1;
    }
    if (isCommandEvent(event, Cmd::ButtonPress) && dismiss && ex == dismiss->serial) {
        // The destructor would also end the drag, but it runs later, when dead gumps are flushed;
        // until then the island and the mouse capture would linger.
        cancelDrag();
        kill();
        return 1;
    }
    // Strips the modifier keys, so a press with Shift, Ctrl or Alt held still drops the island.
    uint32_t code = event & EVENT_CODE_MASK & ~(uint32_t)(EVENT_ALT | EVENT_CTRL | EVENT_SHIFT);
    if (dragIsland() && !(event & EVENT_COMMAND) && code == EVENT_LEFT_BUTTON) {
        if (event & EVENT_RELEASE)
            return 0;  // the press that picked it up ends: the mouse stays held
        return drop((int)ex, (int)ey);
    }
    return CornerFrameGump::handleEvent(event, ex, ey);
}

PlaceNewIslandsGump* placeNewIslandsWindow() { return theWindow && !theWindow->isDead() ? theWindow : nullptr; }

PlaceNewIslandsGump* openPlaceNewIslands()
{
    if (!ROOT_PARENT)
        return nullptr;
    if (PlaceNewIslandsGump* open = placeNewIslandsWindow()) {
        open->setDepth(zoUBERGUMP - 1);
        open->invalidate();
        return open;
    }
    // A second window made now would fail the refCount assertion in the constructor.
    if (theWindow)
        return nullptr;  // dying: it goes at the next flush
    auto* w = new PlaceNewIslandsGump();
    // Centred, but never off the left or top edge: a 640 by 480 screen gives 104,34, while a width
    // of 400 would give -16 and becomes 0.
    float px = (float)((drawWidth > 0 ? drawWidth : 640) - PNI_WIDTH) / 2;
    float py = (float)((drawHeight > 0 ? drawHeight : 480) - PNI_HEIGHT) / 2;
    w->push(px > 0 ? px : 0, py > 0 ? py : 0, ROOT_PARENT, PUSH_NO_ADJUST);
    w->setIdle(1);
    // The page's help inside the window, no longer modal.
    if (int serial = tell("PlacingIslands")) {
        auto* d = dynamic_cast<DialogGump*>(Gump::bySerial(serial));
        if (d && !d->isDead()) {
            // tell opens the page as a window of its own. It is made non-modal so this window can
            // be used, then unlinked and pushed again as a child; helpSerial lets layout find it
            // later.
            d->setModal(0);
            d->keepPosition = 1;
            d->unlink();
            w->helpSerial = d->serial;
            GumpRect list = w->islandList->screenRect();
            GumpRect me = w->screenRect();
            // Child positions count from the parent's corner, so the window's own screen position
            // is subtracted.
            d->push((float)(list.x1 - me.x1), (float)(list.y2 - me.y1) + MARGIN, w, PUSH_NO_ADJUST);
        }
    }
    // Fills the list at once when a player file is open; otherwise idle does it later.
    w->rebuild();
    trace(TRACE_GENERAL, "Place New Islands opened with %d shapes\n", w->islandList->count);
    return w;
}
