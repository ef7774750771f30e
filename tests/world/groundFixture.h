// A squid world with island tiles and bridges whose frames carry every
// connector letter, the surface graphs switched on and the island list and
// chunk map emptied.
#pragma once
#include <map>
#include <set>
#include <vector>

#include "core/SquidHash.h"
#include "core/spot.h"
#include "tests/core/squidFixture.h"
#include "world/ChunkMap.h"
#include "world/graph.h"
#include "world/islandList.h"

class GroundTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        savedGraphsEnabled = graphsEnabled;
        graphsEnabled = 1;
        initGraphs();
        islandList.reset();
        worldChunkMap = ChunkMap();
        for (int type : {(int)TYPE_ISLE, (int)TYPE_BRIDGE}) {
            VeltType& t = defineType(type, type == TYPE_ISLE ? gISLAND : gBRIDGE, 1, 1);
            t.typeFlags = TYPE_FLAG_SURFACE;
            giveLetterFrames(t);
        }
    }
    void TearDown() override
    {
        squidServices = SquidServices();
        graphsEnabled = savedGraphsEnabled;
        islandList.reset();
        worldChunkMap = ChunkMap();
        SquidWorldTest::TearDown();
    }

    // Frames (letter, 'P', 0) and (letter, 'A', 0) for all 16 letters:
    // frame = mask * 2 + (orientation 'A').
    static void giveLetterFrames(VeltType& t)
    {
        delete[] t.frames;
        t.numFrames = 32;
        t.frames = new FrameDescriptor[32];
        for (int m = 0; m < 16; ++m) {
            t.frames[2 * m] = {connectivityLetter(m), 'P', 0, 0};
            t.frames[2 * m + 1] = {connectivityLetter(m), 'A', 0, 0};
        }
        t.computeSequences();
    }
    static int frameOf(char letter, char orientation = 'P')
    {
        return connectivityMask(letter) * 2 + (orientation == 'A' ? 1 : 0);
    }

    // A piece popped in cell (x, y) with the connector letters given.
    static int put(int type, int x, int y, char letter, char orientation = 'P', int owner = 0,
                   int alloc = ALLOC_SERVER)
    {
        MainSquid* m = static_cast<MainSquid*>(createSquid(type, alloc));
        if (!m)
            return 0;
        m->frame = (uint8_t)(type == TYPE_ISLE || type == TYPE_BRIDGE ? frameOf(letter, orientation) : 0);
        m->playerId = (uint8_t)owner;
        m->popAt((float)x, (float)y, pfFIRST_POP | pfDONT_TRANSMIT);
        return m->getSid();
    }
    static void removePiece(int sid) { mainSquidAt(sid)->destroy(pfDONT_TRANSMIT | pfNO_REFUND); }
    static int graphOf(int sid) { return mainSquidAt(sid)->getGraphNumber(); }

    // The graph of every surface on the board, by sid.
    static std::map<int, int> surfaceGraphs()
    {
        std::map<int, int> out;
        for (int sid = 2; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isVoid() && (s->getTypeFlags() & TYPE_FLAG_SURFACE))
                out[sid] = mainSquidAt(sid)->getGraphNumber();
        }
        return out;
    }
    // The same grouping of surfaces into graphs (numbers may differ), with
    // the same surfaces in no graph.
    static ::testing::AssertionResult samePartition(const std::map<int, int>& a, const std::map<int, int>& b)
    {
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << a.size() << " surfaces against " << b.size();
        std::map<int, int> ab, ba;
        for (const auto& [sid, ga] : a) {
            auto it = b.find(sid);
            if (it == b.end())
                return ::testing::AssertionFailure() << "sid " << sid << " missing";
            int gb = it->second;
            if ((ga == NO_GRAPH) != (gb == NO_GRAPH))
                return ::testing::AssertionFailure() << "sid " << sid << ": graph " << ga << " against " << gb;
            if (ga == NO_GRAPH)
                continue;
            if (ab.count(ga) && ab[ga] != gb)
                return ::testing::AssertionFailure() << "graph " << ga << " split (sid " << sid << ")";
            if (ba.count(gb) && ba[gb] != ga)
                return ::testing::AssertionFailure() << "graphs " << ga << " and " << ba[gb] << " merged (sid " << sid
                                                     << ")";
            ab[ga] = gb;
            ba[gb] = ga;
        }
        return ::testing::AssertionSuccess();
    }
    // Every graph that holds surfaces is in use and counts them exactly.
    static ::testing::AssertionResult countsMatch(const std::map<int, int>& graphsBySid)
    {
        std::map<int, int> members;
        for (const auto& [sid, g] : graphsBySid)
            if (g != NO_GRAPH)
                ++members[g];
        for (const auto& [g, n] : members) {
            Graph* r = graphRecord(g);
            if (!r || !r->inUse || r->numSurface != n)
                return ::testing::AssertionFailure()
                       << "graph " << g << " holds " << n << " surfaces but counts " << (r ? r->numSurface : -1)
                       << (r && r->inUse ? "" : " and is not in use");
        }
        return ::testing::AssertionSuccess();
    }

    int savedGraphsEnabled = 1;
};
