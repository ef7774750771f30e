/*
 * Shows pictures inside gumps, either one picture shrunk to its gump or a grid in which a click
 * selects one. Both classes do their geometry when pushed: the single picture derives its scale
 * from the gump's size, and the list derives its cells, then sizes and pushes its child gumps.
 * Adding or removing an entry therefore pushes a placed list again. Drawing and hit testing rely
 * on the scale and cell sizes left by the last push.
 */
#include "screens/imageGumps.h"

#include "display/Image.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "display/shape.h"
#include "screens/commandTable.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"

namespace {

const ShapeTable* shapeOf(const Image* image)
{
    if (!image || !image->shape || image->shapeSize <= 0)
        return nullptr;
    return reinterpret_cast<const ShapeTable*>(image->shape);
}

}  // namespace

// ------------------------------------------------------------------ ImageGump

ImageGump::ImageGump(const Image* picture)
    : Gump(GK_PLAIN, picture ? (float)picture->width + 1 : 0, picture ? (float)picture->height + 1 : 0, GF_SHOWN),
      image(picture)
{
}

ImageGump::~ImageGump() = default;

void ImageGump::setImage(const Image* picture)
{
    QM_ASSERT(picture != NULL);
    image = picture;
    invalidate();
}

void ImageGump::fitSize()
{
    if (image)
        setSize((float)image->width + 1, (float)image->height + 1);
}

// Sets the scale that draw uses. The larger ratio decides, so the whole picture fits and keeps its
// proportions: 100 by 50 in a gump of 50 by 50 gives ratios 2 and 1, hence 0.5. A picture that
// already fits stays at 1.
void ImageGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    Gump::push(px, py, newParent, pushFlags);
    imageScale = 1.0f;
    if (!image || width <= 0 || height <= 0)
        return;
    if (image->width > width || image->height > height) {
        float sx = (float)image->width / width, sy = (float)image->height / height;
        imageScale = 1.0f / (sx > sy ? sx : sy);
    }
}

void ImageGump::draw()
{
    const ShapeTable* t = shapeOf(image);
    if (!t || shapeTableCount(t) < 1)
        return;
    GumpRect r = screenRect();
    if (imageScale == 1.0f) {
        int hx = r.x1 + image->width - 1, hy = r.y1 + image->height - 1;
        if (shaded)
            drawShapeShaded(t, 0, hx, hy, dimTable);
        else
            drawShape(t, 0, hx, hy);
        return;
    }
    // The hot spot is the picture's bottom-right pixel: scaled, the picture
    // ends there, so it goes where the scaled picture's corner falls.
    int32_t s = (int32_t)(imageScale * 65536.0f);
    int hx = r.x1 + (int)((float)(image->width - 1) * imageScale);
    int hy = r.y1 + (int)((float)(image->height - 1) * imageScale);
    // Both axes get the same 16.16 fixed-point factor; a scale of 0.5 is 32768.
    drawShapeScaled(t, 0, hx, hy, 0, s, s);
}

// -------------------------------------------------------------- ImageListGump

ImageListGump::ImageListGump(float w, float h, int cols)
    : Gump(GK_PLAIN, w, h, GF_SHOWN | GF_CLICKS), columns(cols < 0 ? 0 : cols)
{
}

// The image gumps are children: they die with the list.
ImageListGump::~ImageListGump() = default;

// The new gump is pushed at 0, 0 merely to become a child; layout then gives it its cell. Without
// a parent, layout does nothing and the list's own push places the entry.
int ImageListGump::add(const Image* picture, int value)
{
    if (count >= IML_MAX_SLOTS)
        return 0;
    ImageGump* g = new ImageGump(picture);
    g->push(0, 0, this, PUSH_NO_ADJUST);
    images[count] = g;
    values[count] = value;
    ++count;
    layout();
    return 1;
}

int ImageListGump::remove(int index)
{
    QM_ASSERT(index >= 0 && index < IML_MAX_SLOTS);
    if (index < 0 || index >= count)
        return 0;
    if (images[index] && !images[index]->isDead())
        images[index]->kill();
    for (int i = index; i + 1 < count; ++i) {
        images[i] = images[i + 1];
        values[i] = values[i + 1];
    }
    --count;
    images[count] = nullptr;
    values[count] = 0;
    // Keeps the selection on the same entry after the shift: with 3 selected, removing 1 leaves 2
    // selected, and removing 3 itself clears it.
    if (selected == index)
        selected = -1;
    else if (selected > index)
        --selected;
    layout();
    return 1;
}

int ImageListGump::valueAt(int index) const
{
    QM_ASSERT(index >= 0 && index < IML_MAX_SLOTS);
    return index >= 0 && index < count ? values[index] : 0;
}

const Image* ImageListGump::imageAt(int index) const
{
    QM_ASSERT(index >= 0 && index < IML_MAX_SLOTS);
    return index >= 0 && index < count && images[index] ? images[index]->image : nullptr;
}

void ImageListGump::select(int index)
{
    selected = index >= 0 && index < count ? index : -1;
    invalidate();
}

// Pushing the list again at its own position makes push recompute the cells. The parent is held in
// a local because it is needed after unlink.
void ImageListGump::layout()
{
    if (isVoid() || !parent)
        return;
    Gump* under = parent;
    unlink();
    push(x, y, under, PUSH_NO_ADJUST);
}

void ImageListGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    Gump::push(px, py, newParent, pushFlags);
    cellWidth = cellHeight = 0;
    if (count <= 0)
        return;
    int rows = 1;
    if (columns <= 0) {
        cellWidth = width / (float)count;
        cellHeight = cellWidth < height ? cellWidth : height;
    } else {
        // Rounded up so that a part-filled last row gets its height: 7 entries in 3 columns need 3
        // rows.
        rows = (count + columns - 1) / columns;
        cellWidth = width / (float)columns;
        cellHeight = height / (float)rows;
    }
    int perRow = columns <= 0 ? count : columns;
    for (int i = 0; i < count; ++i) {
        ImageGump* g = images[i];
        if (!g || g->isDead())
            continue;
        // A child placed earlier is unlinked before it is pushed again. Its size must be set
        // before that push, because ImageGump::push derives the scale from it.
        if (!g->isVoid())
            g->unlink();
        g->setSize(cellWidth, cellHeight);
        g->push((float)(i % perRow) * cellWidth, (float)(i / perRow) * cellHeight, this, 0);
    }
}

void ImageListGump::draw()
{
    if (selected < 0 || selected >= count)
        return;
    int perRow = columns <= 0 ? count : columns;
    GumpRect r = screenRect();
    int x1 = r.x1 + (int)((float)(selected % perRow) * cellWidth);
    int y1 = r.y1 + (int)((float)(selected / perRow) * cellHeight);
    drawRectOutline(x1, y1, x1 + (int)cellWidth, y1 + (int)cellHeight, colorYellow);
}

// Must mirror the cell layout of push. In a single row 200 wide with 4 entries, an x offset of 120
// gives 120 * 4 / 200 = 2. Points below that row, or in unfilled cells of a grid's last row, give
// -1.
int ImageListGump::indexAt(int sx, int sy)
{
    GumpRect r = screenRect();
    if (sx < r.x1 || sx >= r.x2 || sy < r.y1 || sy >= r.y2 || count <= 0 || width <= 0)
        return -1;
    float lx = (float)(sx - r.x1), ly = (float)(sy - r.y1);
    int index;
    if (columns <= 0) {
        index = (int)(lx * (float)count / width);
        if (ly >= cellHeight)
            return -1;
    } else {
        if (cellWidth <= 0 || cellHeight <= 0)
            return -1;
        int col = (int)(lx / cellWidth), row = (int)(ly / cellHeight);
        if (col >= columns)
            return -1;
        index = row * columns + col;
    }
    return index >= 0 && index < count ? index : -1;
}

int ImageListGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK & ~(uint32_t)(EVENT_ALT | EVENT_CTRL | EVENT_SHIFT);
    if (code != EVENT_LEFT_BUTTON || (event & EVENT_RELEASE) || (event & EVENT_COMMAND))
        return Gump::handleEvent(event, ex, ey);
    int index = indexAt((int)ex, (int)ey);
    if (index < 0)
        return Gump::handleEvent(event, ex, ey);
    // Clicking the selected entry again clears it, so the message's last value is 1 for a new
    // selection and 0 for a cleared one.
    select(selected == index ? -1 : index);
    bubbleEvent(Cmd::ImageSlotClicked, index, selected == index ? 1 : 0);
    return 1;
}
