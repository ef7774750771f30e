// Replicated process state.  A process whose state the other machines must
// see keeps it in a ProcessData record: a dirty mask and up to seven fields,
// each with its bit (bit 0 is never a field: it marks the parent sid in the
// zacket).  The owning process sets a field's bit when it changes the field;
// pack turns the record into a process-data zacket with the dirty fields, or
// with every field when a peer must create the process.
//
// Zacket layout (little-endian, packed):
//   0 u8 version, 1 u8 zacket type, 2 u16 total length,
//   4 u32 sid of the process's form, 8 u8 mask (0xFF = full state),
//   9 u32 parent sid, present only when mask bit 0 is set,
//   then the fields of the set bits in ascending bit order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BaseProcess.h"

// How a field is held; the zacket carries it bit for bit at its width.
enum class PDField : uint8_t { None, I16, U16, I32, U32, F32, F64, Pair };
int pdFieldWidth(PDField kind);

constexpr int PD_MAX_FIELDS = 7;      // bits 1..7
constexpr int PD_HEADER_LENGTH = 9;   // up to and with the mask
constexpr int PD_EXTRA_LENGTH = 4;    // the parent sid
constexpr uint8_t PD_FULL_MASK = 0xFF;
constexpr uint8_t PD_EXTRA_BIT = 1;

// The fixed description of one kind of record.
struct ProcessDataLayout {
    const char* module;
    int zacketType;
    int version;
    int processType;
    PDField fields[PD_MAX_FIELDS + 1];  // index = bit; [0] unused

    // 9 + 4 + the sum of all field widths: the registered base length.
    int baseLength() const;
    // The length of a zacket with this mask.
    int lengthFor(int mask) const;
};

// A 64-bit field that is two 32-bit words.
struct PDPair {
    uint32_t a;
    uint32_t b;
};

// The field storage of a record: each field at its slot, held natively;
// only write/read turn it into bytes.
class ProcessData {
public:
    explicit ProcessData(const ProcessDataLayout& layout) : layout_(layout) {}
    virtual ~ProcessData() = default;
    ProcessData(const ProcessData&) = delete;
    ProcessData& operator=(const ProcessData&) = delete;

    // The change operation: called by read with (mask, 1) before the fields
    // are stored and (mask, 0) after; records that notify override it.
    virtual void changed(int mask, int before) {}

    // Writes the zacket into buffer (at least baseLength() bytes): the
    // fields of the dirty bits, every field when full is set.  extra is the
    // parent sid (0 = none).  The record is clean afterwards.  Answers the
    // bytes written.
    int write(uint8_t* buffer, int sid, uint32_t extra, int full);
    // Stores the fields present in a zacket already checked by
    // checkProcessDataZacket; answers the parent sid (0 when bit 0 is clear).
    uint32_t read(const uint8_t* zacket);

    const ProcessDataLayout& layout() const { return layout_; }
    void markDirty(int bit) { mask |= (uint8_t)(1u << bit); }
    void markAll() { mask = PD_FULL_MASK; }

    uint8_t mask = 0;

protected:
    // Typed storage of bit n; the accessors of the derived records name them.
    union Slot {
        int16_t i16;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        float f32;
        double f64;
        PDPair pair;
    };
    Slot fields_[PD_MAX_FIELDS + 1] = {};

private:
    const ProcessDataLayout& layout_;
};

// Checks a zacket against a layout before anything reads it: its size, type,
// its length field against the mask; false (with the reason) when it fails.
bool checkProcessDataZacket(const ProcessDataLayout& layout, const uint8_t* zacket, size_t size,
                            const char** reason);
// The form sid (offset 4) and the mask (offset 8) of a checked zacket.
uint32_t processDataSid(const uint8_t* zacket);
int processDataMask(const uint8_t* zacket);

// ------------------------------------------------------------ the six records

#define PD_ACCESS(Name, bit, member, Type)                    \
    Type get##Name() const { return fields_[bit].member; }    \
    void set##Name(Type v)                                    \
    {                                                         \
        fields_[bit].member = v;                              \
        markDirty(bit);                                       \
    }

extern const ProcessDataLayout baseFlyerProcessDataLayout;
extern const ProcessDataLayout sunAviaryProcessDataLayout;
extern const ProcessDataLayout windAviaryProcessDataLayout;
extern const ProcessDataLayout rainAviaryProcessDataLayout;
extern const ProcessDataLayout rotateAnimProcessDataLayout;
extern const ProcessDataLayout fireAnimProcessDataLayout;
extern const ProcessDataLayout gunProcessDataLayout;

// Told of every change a received flyer zacket makes.
class ProcessDataListener {
public:
    virtual ~ProcessDataListener() = default;
    virtual void dataChanged(int mask, int before) = 0;
};

// _p_baseflyerprocessdata, zacket 57.
class BaseFlyerProcessData : public ProcessData {
public:
    BaseFlyerProcessData() : ProcessData(baseFlyerProcessDataLayout) {}
    void changed(int mask, int before) override
    {
        if (listener)
            listener->dataChanged(mask, before);
    }
    PD_ACCESS(HomeSid, 1, u16, uint16_t)
    PD_ACCESS(TargetSid, 2, u16, uint16_t)
    PD_ACCESS(Speed, 3, f32, float)
    PD_ACCESS(AttackDistance, 4, f32, float)
    PD_ACCESS(Reserved, 5, u32, uint32_t)
    PD_ACCESS(LastUpdateTime, 6, f64, double)
    PD_ACCESS(ReturnTime, 7, f64, double)
    ProcessDataListener* listener = nullptr;
};

// _p_sunaviaryprocessdata (56) and _p_rainaviaryprocessdata (115).
class AviaryProcessData : public ProcessData {
public:
    using ProcessData::ProcessData;
    PD_ACCESS(DueTime, 1, f64, double)
    PD_ACCESS(AviaryState, 2, u32, uint32_t)
};
class SunAviaryProcessData : public AviaryProcessData {
public:
    SunAviaryProcessData() : AviaryProcessData(sunAviaryProcessDataLayout) {}
};
class RainAviaryProcessData : public AviaryProcessData {
public:
    RainAviaryProcessData() : AviaryProcessData(rainAviaryProcessDataLayout) {}
};

// _p_windaviaryprocessdata, zacket 116.
class WindAviaryProcessData : public ProcessData {
public:
    WindAviaryProcessData() : ProcessData(windAviaryProcessDataLayout) {}
    PD_ACCESS(DueTime, 1, f64, double)
    PD_ACCESS(AviaryState, 2, u32, uint32_t)
    PD_ACCESS(SpinFrameTime, 3, f64, double)
    PD_ACCESS(CycleStart, 4, f64, double)
    PD_ACCESS(FlyerSid, 5, u32, uint32_t)
};

// _p_rotateanimprocessdata (60) and _p_fireanimprocessdata (59).
class GunAnimProcessData : public ProcessData {
public:
    using ProcessData::ProcessData;
    PD_ACCESS(GunFormSid, 1, u16, uint16_t)
    PD_ACCESS(Target, 2, u16, uint16_t)
    PD_ACCESS(NextTime, 3, f64, double)
};
class RotateAnimProcessData : public GunAnimProcessData {
public:
    RotateAnimProcessData() : GunAnimProcessData(rotateAnimProcessDataLayout) {}
};
class FireAnimProcessData : public GunAnimProcessData {
public:
    FireAnimProcessData() : GunAnimProcessData(fireAnimProcessDataLayout) {}
};

// _p_gunprocessdata, zacket 58: a gun's firing cycle.
class GunProcessData : public ProcessData {
public:
    GunProcessData() : ProcessData(gunProcessDataLayout) {}
    void changed(int mask, int before) override
    {
        if (listener)
            listener->dataChanged(mask, before);
    }
    PD_ACCESS(NextTime, 1, f64, double)
    PD_ACCESS(Target, 2, u16, uint16_t)
    PD_ACCESS(State, 3, i32, int32_t)
    PD_ACCESS(Group, 4, i32, int32_t)
    ProcessDataListener* listener = nullptr;
};

#undef PD_ACCESS

// ------------------------------------------------------------ processes

// A process that keeps its replicated state in a record.
class DataProcess : public BaseProcess {
public:
    virtual ProcessData& processData() = 0;
    // write (buffer, formSid, attachToSid when either flag is set, else 0,
    // full): a full state always carries the parent so a peer can create it.
    int pack(uint8_t* buffer, int withParent, int full) override;
};

// The classes a peer creates for a kind; the game world installs them.  A
// creator makes the object only (init runs afterwards); theme is the
// parent's element (the flyer class follows it).  Null: the zacket is
// dropped.
using DataProcessCreator = DataProcess* (*)(int parentSid, int parentTheme);
struct ProcessDataCreators {
    DataProcessCreator baseFlyer = nullptr;
    DataProcessCreator sunAviary = nullptr;
    DataProcessCreator windAviary = nullptr;
    DataProcessCreator rainAviary = nullptr;
    DataProcessCreator rotateAnim = nullptr;   // createRotateAnimProcess
    DataProcessCreator fireAnim = nullptr;     // createFireAnimProcess
    DataProcessCreator gun = nullptr;          // the gun process
};
extern ProcessDataCreators processDataCreators;

// The receiving handlers of the seven kinds.
void receiveBaseFlyerProcessData(int linkId, const uint8_t* zacket, size_t size);
void receiveSunAviaryProcessData(int linkId, const uint8_t* zacket, size_t size);
void receiveWindAviaryProcessData(int linkId, const uint8_t* zacket, size_t size);
void receiveRainAviaryProcessData(int linkId, const uint8_t* zacket, size_t size);
void receiveRotateAnimProcessData(int linkId, const uint8_t* zacket, size_t size);
void receiveFireAnimProcessData(int linkId, const uint8_t* zacket, size_t size);
void handleGunProcessData(int linkId, const uint8_t* zacket, size_t size);
// Binds the seven handlers to their zacket types.
void registerProcessDataZackets();
