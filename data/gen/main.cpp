// qmgen_tool <data dir>: writes the type files, "_shapes.shp" and the
// palettes of the game into the data folder.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/VeltType.h"
#include "data/gen/gen.h"
#include "display/shape.h"

namespace {

// Writes under a temporary name beside the target and renames it only after the write and the
// close have both succeeded, so data cut short never sits under the final name. After a failed
// write the .tmp file stays behind.
bool writeFile(const std::string& path, const void* data, size_t n)
{
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data, 1, n, f) == n;
    // fclose stands first in the condition so that the file is closed even when the write came up
    // short. Its result counts too, because buffered bytes may go out only at this point.
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Appends one frame as header, encoded shape and padding. The start is kept as an offset, not a
// pointer, because growing db can move its storage.
void appendShape(std::vector<uint8_t>& db, const Canvas& c)
{
    FrameHeader h;
    h.cellsWide = float(c.w) / 16.0f;
    h.cellsHigh = float(c.h) / 11.0f;
    h.pixelsHigh = float(c.h);
    h.width = int16_t(c.w);
    h.height = int16_t(c.h);
    h.hotX = int16_t(c.hx);
    h.hotY = int16_t(c.hy);
    h.anchorX = int16_t(c.ax);
    h.anchorY = int16_t(c.ay);
    size_t at = db.size();
    db.resize(at + FRAME_HEADER_SIZE);
    writeFrameHeader(db.data() + at, h);
    // The encoder runs twice with the same arguments: without an output buffer it yields only the
    // byte count, then it fills a table of that size. The far edges are inclusive, hence w - 1 and
    // h - 1.
    int32_t n = shapeEncodeWindow(c.px.data(), c.w - 1, c.h - 1, 0, 0, c.w - 1, c.h - 1, 0, c.hx, c.hy, nullptr,
                                  SHAPE_SEGMENTS_FOR_DRAWING);
    std::vector<uint8_t> table(size_t(n > 0 ? n : 0));
    shapeEncodeWindow(c.px.data(), c.w - 1, c.h - 1, 0, 0, c.w - 1, c.h - 1, 0, c.hx, c.hy, table.data(),
                      SHAPE_SEGMENTS_FOR_DRAWING);
    // The encoder's own table head is dropped, as main writes one head per type. Zero bytes then
    // round db up to a multiple of four, where the next append starts.
    db.insert(db.end(), table.begin() + SINGLE_SHAPE_TABLE_HEAD, table.end());
    while (db.size() % 4)
        db.push_back(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: qmgen_tool <data dir>\n");
        return 2;
    }
    std::string dir = argv[1];
    const Palette& pal = gamePalette();
    std::vector<TypeDef> types = buildTypes(pal);
    // The shape tables carry no names, only their order, so the list has to match worldTypeNames
    // entry by entry. Checking the count first keeps the name loop inside types.
    if (types.size() != NUM_WORLD_TYPES) {
        std::fprintf(stderr, "qmgen: %zu types defined, %d expected\n", types.size(), int(NUM_WORLD_TYPES));
        return 1;
    }
    for (int k = 0; k < NUM_WORLD_TYPES; ++k)
        if (types[size_t(k)].name != worldTypeNames[k]) {
            std::fprintf(stderr, "qmgen: type %d is %s, expected %s\n", k, types[size_t(k)].name.c_str(),
                         worldTypeNames[k]);
            return 1;
        }

    for (const TypeDef& t : types) {
        std::string text = t.text();
        if (!writeFile(dir + "/" + t.name + ".type", text.data(), text.size())) {
            std::fprintf(stderr, "qmgen: cannot write %s.type\n", t.name.c_str());
            return 1;
        }
    }

    // Every table head first, then the frames, so each mark lies close
    // behind the previous one.
    std::vector<uint8_t> db;
    std::vector<size_t> heads;
    for (const TypeDef& t : types) {
        size_t count = t.frames.size() * (t.shadows ? 2 : 1);
        heads.push_back(db.size());
        db.resize(db.size() + SHAPE_TABLE_HEAD + SHAPE_ENTRY_SIZE * count);
        shapeWriteU32(db.data() + heads.back(), SHAPE_TABLE_MARK);
        shapeWriteU32(db.data() + heads.back() + 4, uint32_t(count));
    }
    for (size_t k = 0; k < types.size(); ++k) {
        const TypeDef& t = types[k];
        size_t n = t.frames.size();
        for (size_t i = 0; i < n * (t.shadows ? 2 : 1); ++i) {
            const Canvas& c = i < n ? t.frames[i].pic : t.frames[i - n].shadow;
            size_t shapeAt = db.size() + FRAME_HEADER_SIZE;
            appendShape(db, c);
            // An entry holds the distance from its own type's head to the encoded shape, just past
            // the frame header. The address is taken from db.data() afresh, since appendShape may
            // have moved the buffer.
            shapeWriteU32(db.data() + heads[k] + SHAPE_TABLE_HEAD + SHAPE_ENTRY_SIZE * i,
                          uint32_t(shapeAt - heads[k]));
        }
    }
    if (!writeFile(dir + "/_shapes.shp", db.data(), db.size())) {
        std::fprintf(stderr, "qmgen: cannot write _shapes.shp\n");
        return 1;
    }

    std::vector<uint8_t> col = paletteFile(pal);
    // The title palettes come with the title pictures (data/res).
    for (const char* name : {"game.col", "windy.col", "rainy.col", "thundery.col", "sunny.col"})
        if (!writeFile(dir + "/" + name, col.data(), col.size())) {
            std::fprintf(stderr, "qmgen: cannot write %s\n", name);
            return 1;
        }
    std::string help = helpFileText(types);
    if (!writeFile(dir + "/help.htm", help.data(), help.size())) {
        std::fprintf(stderr, "qmgen: cannot write help.htm\n");
        return 1;
    }
    std::printf("qmgen: %zu types, %zu bytes of shapes\n", types.size(), db.size());
    return 0;
}
