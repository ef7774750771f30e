// The island grids of the flood-fill fixture: tile letters, the island of
// each tile in the order a row-by-row scan meets them (scipy.ndimage.label
// per painted island), and each island's box.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FloodGrid {
    int size = 0, originX = 0, originY = 0, islands = 0;
    std::vector<std::string> letters;
    std::vector<std::vector<int>> expected;
    struct Box {
        int id, x0, y0, x1, y1, count;
    };
    std::vector<Box> boxes;
};

std::vector<FloodGrid> floodFixture()
{
    std::vector<FloodGrid> out;
    std::ifstream in(QM_TEST_DATA_DIR "/world/island_floods.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("grid ", 0) != 0)
            continue;
        FloodGrid g;
        std::istringstream(line.substr(5)) >> g.size >> g.originX >> g.originY >> g.islands;
        for (int y = 0; y < g.size && std::getline(in, line); ++y)
            g.letters.push_back(line);
        for (int y = 0; y < g.size && std::getline(in, line); ++y) {
            std::istringstream s(line);
            std::vector<int> row((size_t)g.size);
            for (int& v : row)
                s >> v;
            g.expected.push_back(row);
        }
        for (int i = 0; i < g.islands && std::getline(in, line); ++i) {
            FloodGrid::Box b;
            std::istringstream(line) >> b.id >> b.x0 >> b.y0 >> b.x1 >> b.y1 >> b.count;
            g.boxes.push_back(b);
        }
        out.push_back(g);
    }
    return out;
}

}  // namespace
