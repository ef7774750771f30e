// A fresh squid world per test, with the trace captured so that assertion
// reports can be checked.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/guide.h"
#include "core/squid.h"
#include "net/state.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/graph.h"

// Resets the process-wide world state around each test. A derived SetUp calls this one first and
// builds on the result; a derived TearDown calls it last, since it frees the types and the capture
// buffer.
class SquidWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = 1;
        boss = 1;
        inMetamapMode = inBattleMode = inFortMode = inEditorMode = 0;
        sendingBoard = duringLoad = 0;
        missionMode = 0;
        graphsEnabled = 0;
        squidServices = SquidServices();
        cs = 1;
        typeFlagPlacementInfluence = 0;
        initEmptyTypeTable();
        // Tests register factories of their own; the ones they replace come back.
        for (int t = 0; t < NUM_TYPES; ++t)
            savedFactories[t] = registeredTypeFactory(t);
        // The table has eight columns, so the frame is masked: frame 9 reads column 1.
        squidFrameExtentHook = [](int typeNum, int frame) { return extents()[typeNum][frame & 7]; };
        for (auto& row : extents())
            for (float& e : row)
                e = 1.0f;
        static bool allocated = false;
        // The first call allocates the slots; later ones pass 0, which resets them in place.
        initSquidWorld(allocated ? 0 : NUM_SQUIDS);
        allocated = true;
        curDestroy = curPostDestroy = curPostPop = 0;
        // The stream brings captureText and captureSize up to date only on a flush or close, so
        // readers of either must call fflush first.
        captured = open_memstream(&captureText, &captureSize);
        traceStream = captured;
        reports().clear();
        assertDialogHook = [](const char*, const char*, const char* report) {
            // the report opens with 'expression' in file ...
            std::string r = report ? report : "";
            // The substring drops the opening quote: for '0' in file, end is 2 and the result is
            // 0.
            size_t end = r.find("' in file");
            reports().push_back(r.size() > 1 && end != std::string::npos ? r.substr(1, end - 1) : r);
        };
    }

    static std::vector<std::string>& reports()
    {
        static std::vector<std::string> list;
        return list;
    }

    void TearDown() override
    {
        // Detach the stream before closing it, so that no later trace call writes to it.
        traceStream = nullptr;
        assertDialogHook = nullptr;
        fclose(captured);
        // The buffer belongs to the caller once the stream is closed.
        free(captureText);
        squidServices = SquidServices();
        squidFrameExtentHook = nullptr;
        cs = 1;
        missionMode = 0;
        for (int t = 0; t < NUM_TYPES; ++t)
            registerTypeFactory(t, savedFactories[t]);
        freeTypes();
    }

    std::string traced()
    {
        fflush(captured);
        return std::string(captureText + mark, captureSize - mark);
    }
    bool reported(const char* expression)
    {
        for (const std::string& r : reports())
            if (r == expression)
                return true;
        return false;
    }
    void clearTrace()
    {
        fflush(captured);
        // Moves the start of what traced() returns; the captured text itself is kept.
        mark = captureSize;
        reports().clear();
    }

    // A world type with a footprint and a frame extent in cells.
    static VeltType& defineType(int typeNum, uint32_t genus, int footX, int footY, float extent = 1.0f)
    {
        // Sets only the fields below and returns the entry, so callers can set more. typeNum must
        // be below NUM_TYPES.
        VeltType& t = *getType(typeNum);
        snprintf(t.name, sizeof t.name, "type%d", typeNum);
        t.genus = genus;
        t.footX = footX;
        t.footY = footY;
        t.numFrames = 1;
        for (float& e : extents()[typeNum])
            e = extent;
        return t;
    }
    // The larger extent in cells of frames 0..7 of each type.
    static float (&extents())[NUM_TYPES][8]
    {
        static float table[NUM_TYPES][8];
        return table;
    }

    TypeFactory savedFactories[NUM_TYPES] = {};
    FILE* captured = nullptr;
    char* captureText = nullptr;
    size_t captureSize = 0;
    size_t mark = 0;
};
