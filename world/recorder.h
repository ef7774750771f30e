// The build recorder: a developer tool that writes every piece the player
// drops, with its timing, into "d\<n>.rec", and plays the newest recording
// back by sending the same build requests to the game server at the same
// intervals.
#pragma once
#include <cstdint>

#include "core/BaseProcess.h"
#include "shell/BaseFile.h"

// One line of a recording: "%s (%f, %f) canon=%d rotation=%d delta=%f".
struct BuildEvent {
    char name[20];     // type name, or "RL" + label text
    float x, y;        // board position; a label carries invalidCoord
    int32_t canon;     // -1 for a label
    int32_t rotation;  // -1 for a label
    float delta;       // game seconds since the previous event
};
static_assert(sizeof(BuildEvent) == 40);

class BuildRecorder {
public:
    BuildRecorder();
    ~BuildRecorder();
    BuildRecorder(const BuildRecorder&) = delete;
    BuildRecorder& operator=(const BuildRecorder&) = delete;

    void startRecording();
    void stopRecording();
    // Names longer than the line format holds are cut; a blank ends them.
    void addEvent(const char* typeName, float x, float y, int canon, int rotation);
    void addLabel(const char* label);

    BaseFile file;
    float lastEventTime = 0;
};

// Selects the piece that a label of the recording stands for.
class ReplayListener {
public:
    virtual ~ReplayListener() = default;
    virtual void replayLabel(const char* label, int sid);
};

class BuildPlaybackProcess : public BaseProcess {
public:
    enum { NUM_EVENTS = 200 };
    // Reads the recording; the listener is owned by the process.
    BuildPlaybackProcess(const char* fileName, ReplayListener* listener);
    ~BuildPlaybackProcess() override;
    void run() override;

    BuildEvent events[NUM_EVENTS];
    ReplayListener* listener = nullptr;
    double lastPlayedTime = 0;
    int nextIndex = 0;
    int numEvents = 0;
};

extern BuildRecorder* buildRecorder;  // made by createBuildRecorder
extern int recording;                 // 1 while a record file is open
extern int replaying;                 // 1 while a playback process lives
extern BuildPlaybackProcess* buildPlayback;  // the live playback, or null

// Start-up: makes the one recorder (closed); a second call answers the same.
BuildRecorder* createBuildRecorder();
// Shut-down: closes and frees the recorder.
void destroyBuildRecorder();

// A placement line of the build recorder, while recording is on.
void recordPlacement(const char* typeName, float x, float y, int canon, int rotation);

// Plays the newest "d\<n>.rec" back; nothing when there is none.
void startBuildPlayback();
// A placed piece arrived during playback: hands the next label (or "") and
// the piece's sid to the listener.
void replayPlacementDone(int sid);
// 0 when the next event lies strictly inside the board, else 1.
int replayNextIsLabel();

// Parses one recording line (bounded; no terminator needed beyond `length`).
// Answers false when the line does not give all six fields or a value is out
// of range or not finite.
bool parseBuildEvent(const char* line, BuildEvent* out);
// The path "d\<n>.rec" of recording n (temporary string).
const char* recordingName(int n);

// Services of other modules (null = none).
// Selects a squid (the input pass's selection).
extern void (*replaySelectHook)(int sid);
// Sends a zacket to a link; null sends through the transceivers.
extern void (*recorderSendHook)(int linkId, const uint8_t* zacket);
