/*
 * Writes placements as text lines and later turns those lines back into build requests for the
 * game server. addEvent stamps a piece with the time since the previous one; startBuildPlayback
 * picks a file and starts a process that parses it in its constructor, then sends at most one
 * request per run call. writeLine and parseBuildEvent share one line format and must change
 * together. The globals recording, replaying and buildPlayback carry the state between calls.
 * Pieces that arrive during playback go through replayPlacementDone to the listener, which selects
 * them.
 */
#include "world/recorder.h"
#include "shell/byteorder.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/BoardCoord.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/VeltType.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/FullTime.h"
#include "shell/exceptions.h"
#include "shell/statstr.h"
#include "shell/trace.h"

BuildRecorder* buildRecorder = nullptr;
int recording = 0;
int replaying = 0;
BuildPlaybackProcess* buildPlayback = nullptr;
void (*replaySelectHook)(int sid) = nullptr;
void (*recorderSendHook)(int linkId, const uint8_t* zacket) = nullptr;

namespace {

constexpr int BUILD_REQUEST_LENGTH = 25;
constexpr int NAME_CHARS = 19;   // the name field without its NUL
// Two characters of "RL", 17 of text and the NUL fill the 20 bytes of BuildEvent::name exactly.
constexpr int LABEL_CHARS = 17;  // after "RL"


// Copies at most `limit` characters of `text` up to its first blank.
void copyWord(char* dest, const char* text, int limit)
{
    // The parser ends a name at its first blank, so a blank written here would make the line
    // unreadable; "Big Tower" is stored as "Big". Null text gives an empty word, and dest needs
    // limit + 1 bytes.
    int n = 0;
    if (text)
        while (n < limit && text[n] && text[n] != ' ' && text[n] != '\t' && text[n] != '\r' && text[n] != '\n')
            ++n;
    memcpy(dest, text, (size_t)n);
    dest[n] = 0;
}

void writeLine(BaseFile& file, const BuildEvent& e)
{
    char line[160];
    int n = snprintf(line, sizeof line, "%s (%f, %f) canon=%d rotation=%d delta=%f\n", e.name, (double)e.x,
                     (double)e.y, e.canon, e.rotation, (double)e.delta);
    // A line that does not fit the buffer is dropped whole, since a cut one would stop the
    // playback when it is read.
    if (n > 0 && n < (int)sizeof line)
        file.write(line, (size_t)n);
}

// Strict on both sides: a position of exactly 0 or boardSize counts as outside. Playback sends no
// request for such an event.
bool insideBoard(const BuildEvent& e) { return e.x > 0 && e.x < boardSize && e.y > 0 && e.y < boardSize; }

bool skip(const char*& p, const char* text)
{
    size_t n = strlen(text);
    // On a mismatch p stays where it was; it moves only past text that matched.
    if (strncmp(p, text, n) != 0)
        return false;
    p += n;
    return true;
}

bool readFloat(const char*& p, float* out)
{
    char* end = nullptr;
    errno = 0;
    double v = strtod(p, &end);
    // Rejects text without a number, infinities and NaN. The 1e30 limit keeps the value well
    // within float range for the cast.
    if (end == p || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > 1e30)
        return false;
    *out = (float)v;
    p = end;
    return true;
}

bool readInt(const char*& p, int32_t* out)
{
    char* end = nullptr;
    errno = 0;
    // Parsed as long long so that a value beyond 32 bits is seen and refused instead of being
    // narrowed.
    long long v = strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = (int32_t)v;
    p = end;
    return true;
}

void sendToServer(const uint8_t* z)
{
    if (recorderSendHook)
        recorderSendHook(GAME_SERVER_ID, z);
    else
        sendZacket(GAME_SERVER_ID, z);
}

void sendBuildRequest(const BuildEvent& e)
{
    int type = findTypeNum(e.name);
    // The request carries the type in one byte, so a number above 255 cannot be sent.
    if (type <= 0 || type > 255) {
        trace(TRACE_GENERAL, "playback: no type named %s\n", e.name);
        return;
    }
    uint8_t z[BUILD_REQUEST_LENGTH];
    memset(z, 0, sizeof z);
    Zacket::initHeader(ZBuildRequest, BUILD_REQUEST_LENGTH, 1, 0, z);
    z[4] = (uint8_t)type;
    putFloat(z + 5, e.x);
    putFloat(z + 9, e.y);
    // canon goes out low byte first: 300 becomes 44 in z[13] and 1 in z[14]. Only the low 16 bits
    // travel.
    z[13] = (uint8_t)(e.canon & 0xFF);
    z[14] = (uint8_t)((e.canon >> 8) & 0xFF);
    z[15] = (uint8_t)e.rotation;
    sendToServer(z);
}

}  // namespace

const char* recordingName(int n) { return formatStaticString(32, "d\\%d.rec", n); }

bool parseBuildEvent(const char* line, BuildEvent* out)
{
    if (!line || !out)
        return false;
    // Fields are gathered in a local event, so the caller's one is untouched when any part of the
    // line fails.
    BuildEvent e{};
    const char* p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    int n = 0;
    while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\r' && p[n] != '\n')
        ++n;
    if (n == 0 || n > NAME_CHARS)
        return false;
    memcpy(e.name, p, (size_t)n);
    e.name[n] = 0;
    p += n;
    if (!skip(p, " (") || !readFloat(p, &e.x) || !skip(p, ", ") || !readFloat(p, &e.y) ||
        !skip(p, ") canon=") || !readInt(p, &e.canon) || !skip(p, " rotation=") || !readInt(p, &e.rotation) ||
        !skip(p, " delta=") || !readFloat(p, &e.delta))
        return false;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    if (*p)
        return false;
    *out = e;
    return true;
}

// ---------------------------------------------------------------------------

BuildRecorder::BuildRecorder() = default;

BuildRecorder::~BuildRecorder()
{
    // Only a recorder that still has its file open clears the flag.
    if (file.isOpen()) {
        file.close();
        recording = 0;
    }
}

void BuildRecorder::startRecording()
{
    // A recording in progress is closed first, so a restart goes on in a new file.
    if (file.isOpen())
        stopRecording();
    lastEventTime = (float)frameGameTime;
    int n = 0;
    // Takes the first free number, so no earlier recording is overwritten: with 0 and 1 present,
    // the new file is number 2.
    while (whereIsFile(recordingName(n)) != FILE_MISSING)
        ++n;
    const char* name = recordingName(n);
    try {
        file.open(name, BF_WRITE);
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        trace(TRACE_GENERAL, "unable to open record file %s\n", name);
        recording = 0;
        return;
    }
    const char* base = getBasePath();
    if (base && *base)
        trace(TRACE_GENERAL, "recording to %s\\%s\n", base, name);
    else
        trace(TRACE_GENERAL, "recording to %s\n", name);
    recording = 1;
}

void BuildRecorder::stopRecording()
{
    trace(TRACE_GENERAL, "closing record file\n");
    file.close();
    recording = 0;
}

void BuildRecorder::addEvent(const char* typeName, float x, float y, int canon, int rotation)
{
    if (!file.isOpen())
        return;
    BuildEvent e{};
    copyWord(e.name, typeName, NAME_CHARS);
    // An event without a name is skipped before lastEventTime moves, so the next piece's delta
    // also covers this gap.
    if (!e.name[0])
        return;
    e.x = x;
    e.y = y;
    e.canon = canon;
    e.rotation = rotation;
    // With recording started at 100.0, a piece at 103.5 gets delta 3.5 and the next at 104.0 gets
    // 0.5.
    e.delta = (float)frameGameTime - lastEventTime;
    writeLine(file, e);
    lastEventTime = (float)frameGameTime;
}

void BuildRecorder::addLabel(const char* label)
{
    if (!file.isOpen())
        return;
    BuildEvent e{};
    e.name[0] = 'R';
    e.name[1] = 'L';
    copyWord(e.name + 2, label, LABEL_CHARS);
    e.x = invalidCoord.x;
    e.y = invalidCoord.y;
    e.canon = -1;
    e.rotation = -1;
    // A label takes no time of its own: lastEventTime stays, and the next piece is still timed
    // from the last piece.
    e.delta = 0;
    writeLine(file, e);
}

BuildRecorder* createBuildRecorder()
{
    if (!buildRecorder)
        buildRecorder = new BuildRecorder;
    return buildRecorder;
}

void destroyBuildRecorder()
{
    delete buildRecorder;
    buildRecorder = nullptr;
}

// ---------------------------------------------------------------------------

void ReplayListener::replayLabel(const char*, int sid)
{
    // The label text is not used here. An invalid sid skips the highlight, but the hook below is
    // called all the same.
    if (MainSquid* s = isValidSid(sid) ? mainSquidAt(sid) : nullptr) {
        s->displayFlags |= DF_SELECTED;
        s->registerDisplay();
    }
    if (replaySelectHook)
        replaySelectHook(sid);
}

BuildPlaybackProcess::BuildPlaybackProcess(const char* fileName, ReplayListener* l) : listener(l)
{
    memset(events, 0, sizeof events);
    // Registered before the file is opened; the destructor undoes both settings, so deleting the
    // process is enough to clean up.
    buildPlayback = this;
    replaying = 1;
    BaseFile f;
    try {
        f.open(fileName, BF_READ);
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        // With no events loaded, the first run call ends the process.
        trace(TRACE_GENERAL, "unable to open record file %s\n", fileName);
        return;
    }
    char line[256];
    int lineNo = 0;
    while (!f.eof()) {
        // Clearing the buffer and reading at most 255 characters keeps the line terminated.
        memset(line, 0, sizeof line);
        f.readLine(line, (int)sizeof line - 1);
        if (!line[0])
            break;
        ++lineNo;
        // A line without a newline counts as whole only at the end of the file; elsewhere it was
        // longer than the buffer.
        bool whole = strchr(line, '\n') != nullptr || f.eof();
        BuildEvent e;
        if (!whole || !parseBuildEvent(line, &e)) {
            // The rest of the recording is not read past a line it cannot use.
            trace(TRACE_GENERAL, "%s line %d: bad build event, rest of the recording ignored\n", fileName,
                  lineNo);
            break;
        }
        if (numEvents >= NUM_EVENTS) {
            trace(TRACE_GENERAL, "%s: more than %d build events, rest of the recording ignored\n", fileName,
                  NUM_EVENTS);
            break;
        }
        events[numEvents++] = e;
    }
}

BuildPlaybackProcess::~BuildPlaybackProcess()
{
    // Only the registered process may clear the globals.
    if (buildPlayback == this) {
        buildPlayback = nullptr;
        replaying = 0;
    }
    delete listener;
}

void BuildPlaybackProcess::run()
{
    if (nextIndex >= numEvents) {
        // buildPlayback stays set until the destructor runs, so startBuildPlayback refuses a new
        // playback until then.
        replaying = 0;
        kill(0);
        return;
    }
    const BuildEvent& e = events[nextIndex];
    // The wait must be exceeded, not just reached: with delta 2.0 after an event at 10.0, a frame
    // at 12.0 still waits. Even a delta of 0 needs a later frame time.
    if (!(frameGameTime - lastPlayedTime > (double)e.delta))
        return;
    lastPlayedTime = frameGameTime;
    ++nextIndex;
    // An event outside the board still uses up its turn and restarts the wait, but sends nothing.
    if (insideBoard(e))
        sendBuildRequest(e);
}

void startBuildPlayback()
{
    int count = 0;
    // Counts up to the first gap in the numbers, as startRecording does, so count - 1 is the
    // newest file of an unbroken series.
    while (whereIsFile(recordingName(count)) != FILE_MISSING)
        ++count;
    if (count == 0)
        return;
    if (buildPlayback) {
        trace(TRACE_GENERAL, "playback already running\n");
        return;
    }
    int parent = 0;
    // The process hangs under the player's own squid, so that squid must exist and be alive.
    if (const Player* me = getPlayer(myPlayerId()))
        parent = me->playerSquidSid;
    if (parent <= 0 || processSquids::isFree(parent) || processSquids::isDead(parent)) {
        trace(TRACE_GENERAL, "playback needs the local player's squid\n");
        return;
    }
    auto* p = new BuildPlaybackProcess(recordingName(count - 1), new ReplayListener);
    p->nextIndex = 0;
    // The first delta counts from this moment, as recording counted it from its start.
    p->lastPlayedTime = frameGameTime;
    p->init(buildPlaybackProcessType, parent, 0, pfCLIENT_POP);
    if (Kernel::pidOf(p) == 0)
        delete p;  // refused by a full kernel
}

void recordPlacement(const char* typeName, float x, float y, int canon, int rotation)
{
    // Does nothing while no recording is on, so callers need not test for it.
    if (recording && buildRecorder && typeName)
        buildRecorder->addEvent(typeName, x, y, canon, rotation);
}

void replayPlacementDone(int sid)
{
    BuildPlaybackProcess* p = buildPlayback;
    if (!p || !p->listener)
        return;
    const char* label = "";
    // Looks at the coming event without using it up; moving on is left to run.
    if (p->nextIndex < p->numEvents) {
        const BuildEvent& e = p->events[p->nextIndex];
        if (e.name[0] == 'R' && e.name[1] == 'L')
            label = e.name + 2;
    }
    p->listener->replayLabel(label, sid);
}

int replayNextIsLabel()
{
    BuildPlaybackProcess* p = buildPlayback;
    // Having no playback, or no events left, also answers 1.
    if (!p || p->nextIndex >= p->numEvents)
        return 1;
    return insideBoard(p->events[p->nextIndex]) ? 0 : 1;
}
