// Synthesises the game's sound effects (d/sound/*.wav) and songs
// (d/music/*.mus): short mono 8-bit clips at 22050 Hz, drawn from a few
// recipes chosen by the name, so that every sound the game plays exists.
//
// usage: qmsound_gen <data directory>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paudio.h"

namespace {

constexpr int RATE = 22050;
constexpr double PI = 3.14159265358979323846;

// Each name is both the file name and the source of the sound: effect picks the recipe from words
// in it and the pitch from its hash, so a renamed entry can sound different.
const char* const effects[] = {
    // named by the type files
    "balloonCreak", "balloonDrop", "balloonMove", "balloonPickup", "batteryHum", "boltFire", "boltImpact",
    "bridgeDrop", "bulfMove", "cannonFire", "cannonImpact", "crabMove", "crossbowFire", "dudeStep",
    "fenceStop", "golemMove1", "golemStep", "iceCannonFire", "iceCannonImpact1", "manOWarLaunch",
    "priestStep", "rainFlyerZap", "shortZap", "spellCast", "spellHum", "sunArcherReady", "sunCannonFire",
    "sunDiscImpact", "sunDiscThrow", "sunFlyerBombDrop", "sunFlyerCry", "sunFlyerWings", "teleportHum",
    "templeRise", "thunderCannonFire", "thunderCannonImpact", "windFlyerCry", "windWalkerMove",
    "workshopDone",
    // played by name by the game
    "altarBurnCollapse", "apStart", "balloonFlame", "beamOver03", "bridgeCrack", "bridgeFall", "buildDone",
    "bulfHurt", "bulfWalk1", "bulfWalk2", "bulfWalk3", "bulfWalk4", "bulfWalk5", "button", "chainRattle23",
    "chainRattle27", "chalKickedoff", "collapse", "crabSteal", "dissolve", "droppiece", "eagleScream",
    "enemyIslandPreparing", "enemyPriestCaptured", "explodeSlot", "explosion", "forRain2", "forSun2",
    "forThunder2", "forVorm2", "forWind2", "getPiece", "geyserMined1", "geyserMined2", "geyserMined3",
    "geyserMined4", "geyserMined5", "geyserMined6", "golemMove2", "golemMove4", "golemMove5", "guy",
    "iceCannonImpact2", "iceCannonImpact3", "iceCannonImpact4", "influenceIcon", "islandFall", "islandRise",
    "islandUnderAttack", "itIsDone2", "kickedoff", "manOWarBuild", "newChatMessage", "newWarnMessage",
    "opengump", "openSubGump", "ourPriestCaptured", "ourPriestImmobile", "powerup", "preparingAscend",
    "priestFall", "priestForceField", "priestFree", "priestmove", "priestMove1", "priestMove3",
    "priestSacrifice2", "priestSacrifice4", "priestStruggleFade01", "priestStruggleFade03", "rotatepiece",
    "safired", "sarachet", "sasprung", "select", "selectTab", "sunCannonRaiseLower1", "sunCannonRaiseLower2",
    "sunCannonRaiseLower3", "sunCannonRaiseLower4", "sunCannonRaiseLower5", "sunCannonRaiseLower6",
    "sunCannonRaiseLower7", "sunCannonRaiseLower8", "sunCannonRaiseLower9", "sunDiscThrowerRatchet01",
    "sunDiscThrowerWhoosh", "templeAscend", "thunderCannonGrowl", "thunderCannonRoar", "thunderCrack",
    "thunderQuietDistant", "unitLost", "upgradeComplete", "upgradeDone", "vellBuild", "whale",
    "whirligigFire-1000",
};

// The eight steps repeat until seconds runs out: ser22 holds 6.0 / 0.375 = 16 beats, so its line
// plays twice.
struct Song {
    const char* name;
    double seconds;
    double baseHz;
    int steps[8];   // semitones above the base, one per beat
    double beat;    // seconds a note
};

const Song songs[] = {
    {"ser22", 6.0, 220.0, {0, 4, 7, 12, 7, 4, 0, -5}, 0.375},
    {"demo", 4.0, 196.0, {0, 7, 12, 7, 0, 7, 12, 7}, 0.25},
    {"wind22", 6.0, 261.6, {0, 2, 4, 7, 9, 7, 4, 2}, 0.375},
    {"rain22", 6.0, 174.6, {0, 3, 7, 10, 7, 3, 0, 3}, 0.5},
    {"thu22", 6.0, 110.0, {0, 0, 6, 0, 0, 6, 7, 6}, 0.25},
    {"sun22", 6.0, 293.7, {0, 4, 7, 11, 12, 11, 7, 4}, 0.375},
    {"anticipation", 5.0, 146.8, {0, 1, 0, 1, 0, 1, 3, 1}, 0.3125},
    {"sacrifice", 5.0, 130.8, {0, 3, 6, 3, 0, 3, 6, 9}, 0.5},
    {"fanfare", 3.0, 392.0, {0, 0, 0, 4, 7, 7, 12, 12}, 0.25},
    {"defeat", 3.0, 196.0, {7, 5, 3, 2, 0, 0, -5, -5}, 0.375},
};

// FNV-1a over the bytes of the name. The same name gives the same hash, and so the same pitch and
// noise on every run. The cast keeps characters above 127 from being sign-extended.
uint32_t hashOf(const char* s)
{
    uint32_t h = 2166136261u;
    for (; *s; ++s)
        h = (h ^ (uint8_t)*s) * 16777619u;
    return h;
}

bool has(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }

// A linear congruential generator. next advances state and takes 15 of its upper bits: 0 becomes
// -1, 32767 becomes 32767 / 16383.5 - 1 = 1.
struct Noise {
    uint32_t state;
    double next() { return ((state = state * 1103515245u + 12345u) >> 16 & 0x7FFF) / 16383.5 - 1.0; }
};

// Converts samples to unsigned 8-bit, where 128 is silence. Clamping to -1..1 first keeps the
// result within 8..248, so loud sums cannot wrap around; 0.5 becomes 188.
std::vector<uint8_t> toBytes(const std::vector<double>& v)
{
    std::vector<uint8_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        double s = std::fmax(-1.0, std::fmin(1.0, v[i]));
        out[i] = (uint8_t)std::lround(128 + s * 120);
    }
    return out;
}

// Builds one effect in three steps: the name picks kind and length, the kind's formula fills the
// samples, and a fade is laid over both ends. The first matching group wins, so the order of the
// tests matters: sunDiscThrowerRatchet01 contains both Ratchet and Throw and becomes a STEP, as
// that group is tested before ZAP.
std::vector<double> effect(const char* rawName)
{
    std::string name = rawName;
    uint32_t h = hashOf(rawName);
    Noise noise{h | 1};
    // 180 to 579 Hz; the recipes below scale it, for example by 1/3 for a HUM and by 3 at the
    // start of a ZAP.
    double pitch = 180.0 + (h % 400);
    double seconds;
    enum { BANG, HUM, STEP, ZAP, CRY, CHIME } kind;
    if (has(name, "Fire") || has(name, "Impact") || has(name, "xplo") || has(name, "Crack") ||
        has(name, "ollapse") || has(name, "Fall") || has(name, "Drop") || has(name, "Roar") ||
        has(name, "Distant") || has(name, "Bomb")) {
        kind = BANG;
        seconds = has(name, "Distant") ? 1.2 : 0.5;
    } else if (has(name, "Hum") || has(name, "Move") || has(name, "Wings") || has(name, "Growl") ||
               has(name, "Flame") || has(name, "Creak") || has(name, "Walk") || has(name, "Rise") ||
               has(name, "Rattle") || has(name, "ForceField")) {
        kind = HUM;
        seconds = 0.8;
    } else if (has(name, "Step") || has(name, "button") || has(name, "select") || has(name, "Tab") ||
               has(name, "piece") || has(name, "Piece") || has(name, "ratchet") || has(name, "Ratchet") ||
               has(name, "sprung") || has(name, "Stop")) {
        kind = STEP;
        seconds = 0.08;
    } else if (has(name, "Zap") || has(name, "zap") || has(name, "Whoosh") || has(name, "Throw") ||
               has(name, "Launch") || has(name, "Cast") || has(name, "dissolve") || has(name, "Lower")) {
        kind = ZAP;
        seconds = 0.3;
    } else if (has(name, "Cry") || has(name, "Scream") || has(name, "whale") || has(name, "guy") ||
               has(name, "Hurt") || has(name, "Struggle") || has(name, "Sacrifice")) {
        kind = CRY;
        seconds = has(name, "whale") ? 1.5 : 0.6;
    } else {
        kind = CHIME;
        seconds = 0.35;
    }
    size_t n = (size_t)(seconds * RATE);
    std::vector<double> v(n);
    // Both carry over from sample to sample: phase adds up the angle, so a gliding pitch has no
    // jumps, and low is the state of the BANG filter.
    double phase = 0, low = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = (double)i / RATE, u = t / seconds;
        double s = 0;
        switch (kind) {
        case BANG: {
            // A one-pole low-pass whose coefficient falls from 0.25 to 0.05, so the noise grows
            // duller as it dies away.
            low += (noise.next() - low) * (0.05 + 0.2 * (1 - u));
            s = low * 2.5 * std::exp(-5 * u) + 0.3 * std::sin(2 * PI * 55 * t) * std::exp(-8 * u);
            break;
        }
        case HUM:
            phase += 2 * PI * (pitch / 3) * (1 + 0.02 * std::sin(2 * PI * 6 * t)) / RATE;
            s = 0.45 * std::sin(phase) + 0.15 * std::sin(3 * phase) + 0.05 * noise.next();
            break;
        case STEP:
            // Very steep: after a tenth of the length, 8 ms, the level is e^-4, about 2 %.
            s = noise.next() * std::exp(-40 * u) * 0.9;
            break;
        case ZAP:
            // Glides down from 3 times the pitch to 0.9 times; the next line makes a square wave
            // of it that fades out evenly.
            phase += 2 * PI * pitch * 3 * (1 - 0.7 * u) / RATE;
            s = (std::fmod(phase, 2 * PI) < PI ? 0.5 : -0.5) * (1 - u);
            break;
        case CRY:
            // The pitch rises by 30 % to the middle and falls back, while the volume swells and
            // sinks with the same half sine.
            phase += 2 * PI * pitch * 1.5 * (1 + 0.3 * std::sin(PI * u)) / RATE;
            s = 0.6 * std::sin(phase) * std::sin(PI * u);
            break;
        case CHIME:
            phase += 2 * PI * pitch * 2 / RATE;
            s = 0.6 * (std::sin(phase) + 0.3 * std::sin(2 * phase)) * std::exp(-6 * u);
            break;
        }
        // A short fade at both ends keeps loops and cut-offs free of clicks.
        double edge = std::fmin(1.0, std::fmin(t, seconds - t) * 200);
        // edge climbs from 0 to 1 in 1/200 s, or 5 ms, some 110 samples.
        v[i] = s * edge;
    }
    return v;
}

// Adds a plucked lead, one note a beat, to a steady bass an octave lower. Both keep a running
// phase, so a change of note bends the wave without a jump.
std::vector<double> song(const Song& sg)
{
    size_t n = (size_t)(sg.seconds * RATE);
    std::vector<double> v(n);
    double lead = 0, bass = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = (double)i / RATE;
        int beat = (int)(t / sg.beat);
        double inBeat = (t - beat * sg.beat) / sg.beat;
        // Twelve semitones double the frequency: step 12 on a base of 220 Hz gives 440 Hz.
        double hz = sg.baseHz * std::pow(2.0, sg.steps[beat % 8] / 12.0);
        // beat / 4 * 4 rounds down to a multiple of 4, so the bass holds steps[0] for four beats
        // and then steps[4] for four.
        double bassHz = sg.baseHz / 2 * std::pow(2.0, sg.steps[(beat / 4 * 4) % 8] / 12.0);
        lead += 2 * PI * hz / RATE;
        bass += 2 * PI * bassHz / RATE;
        double s = 0.35 * std::sin(lead) * std::exp(-3 * inBeat) + 0.25 * std::sin(bass);
        double edge = std::fmin(1.0, std::fmin(t, sg.seconds - t) * 100);
        v[i] = s * edge;
    }
    return v;
}

bool write(const std::string& path, const std::vector<double>& v)
{
    std::vector<uint8_t> bytes = toBytes(v);
    if (!plat::writeWave(path.c_str(), plat::AudioFormat{1, RATE, 8}, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data directory>\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    std::string soundDir = root + "/sound", musicDir = root + "/music";
    // mkdir makes one level at a time, so root comes first. Its result is not checked: a directory
    // that already exists is fine, and one that could not be made shows up when the first file
    // fails to write.
    mkdir(root.c_str(), 0777);
    mkdir(soundDir.c_str(), 0777);
    mkdir(musicDir.c_str(), 0777);
    for (const char* e : effects)
        if (!write(soundDir + "/" + e + ".wav", effect(e)))
            return 1;
    // Songs go through the same writer, so a .mus file holds wave data like the .wav files.
    for (const Song& s : songs)
        if (!write(musicDir + "/" + s.name + ".mus", song(s)))
            return 1;
    return 0;
}
