/*
 * Moves process state between machines as zackets whose mask tells which fields follow. On the
 * sending side DataProcess::pack hands the form's sid and, when wanted, the parent's sid to
 * ProcessData::write, which emits the dirty fields and clears the mask. On the receiving side a
 * handler passes its layout and creator to receive, which checks the bytes, then either creates a
 * process from a full state or updates the one already tied to the form. The layout tables drive
 * both directions, so sender and receiver must agree on their field kinds and order.
 */
#include "core/ProcessData.h"
#include "shell/byteorder.h"

#include <cmath>
#include <cstring>

#include "core/Kernel.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/trace.h"

namespace {

constexpr uint32_t kClientPop = 0x10;
constexpr int kFirstServerSid = 6000;
// These two bits are tested in the flags that processSquids::flagsOf answers.
constexpr int kFreeFlag = 1;
constexpr int kDeadFlag = 2;


}  // namespace

// None has width 0, so the mask bit of an unused field adds no bytes. That lets a full mask of
// 0xFF serve layouts with fewer than seven fields.
int pdFieldWidth(PDField kind)
{
    switch (kind) {
    case PDField::I16:
    case PDField::U16:
        return 2;
    case PDField::I32:
    case PDField::U32:
    case PDField::F32:
        return 4;
    case PDField::F64:
    case PDField::Pair:
        return 8;
    case PDField::None:
        break;
    }
    return 0;
}

// For the flyer layout, mask 0x06 gives 9 + 2 + 2 = 13 bytes, and the full mask gives 9 + 4 + 2 +
// 2 + 4 + 4 + 4 + 8 + 8 = 45.
int ProcessDataLayout::lengthFor(int m) const
{
    int length = PD_HEADER_LENGTH + ((m & PD_EXTRA_BIT) ? PD_EXTRA_LENGTH : 0);
    for (int bit = 1; bit <= PD_MAX_FIELDS; ++bit)
        if (m & (1 << bit))
            length += pdFieldWidth(fields[bit]);
    return length;
}

int ProcessDataLayout::baseLength() const { return lengthFor(PD_FULL_MASK); }

int ProcessData::write(uint8_t* buffer, int sid, uint32_t extra, int full)
{
    if (full)
        mask = PD_FULL_MASK;
    // Works on a copy, because bit 0 of the sent mask follows extra and not what the record's mask
    // says. A full write with extra 0 therefore goes out as 0xFE, which a receiver doesn't take
    // for a full state.
    int m = mask;
    buffer[0] = (uint8_t)(layout_.version & 0x7F);
    buffer[1] = (uint8_t)layout_.zacketType;
    put32(buffer + 4, (uint32_t)sid);
    int pos = PD_HEADER_LENGTH;
    if (extra) {
        put32(buffer + pos, extra);
        m |= PD_EXTRA_BIT;
        pos += PD_EXTRA_LENGTH;
    } else {
        // Bit 0 announces the parent word: without one it must be clear, or a
        // reader would take the first field for the parent.
        m &= ~PD_EXTRA_BIT;
    }
    for (int bit = 1; bit <= PD_MAX_FIELDS; ++bit) {
        if (!(m & (1 << bit)))
            continue;
        const Slot& f = fields_[bit];
        uint8_t* out = buffer + pos;
        // The layout's kind picks the union member to read, so it has to be the same member that
        // the record's accessor for this bit stores.
        switch (layout_.fields[bit]) {
        case PDField::I16:
            put16(out, (uint16_t)f.i16);
            break;
        case PDField::U16:
            put16(out, f.u16);
            break;
        case PDField::I32:
            put32(out, (uint32_t)f.i32);
            break;
        case PDField::U32:
            put32(out, f.u32);
            break;
        case PDField::F32: {
            uint32_t v;
            // Copies the bit pattern; a cast would convert the number to an integer and lose its
            // fraction.
            memcpy(&v, &f.f32, 4);
            put32(out, v);
            break;
        }
        case PDField::F64: {
            uint64_t v;
            memcpy(&v, &f.f64, 8);
            put64(out, v);
            break;
        }
        case PDField::Pair:
            put32(out, f.pair.a);
            put32(out + 4, f.pair.b);
            break;
        case PDField::None:
            break;
        }
        pos += pdFieldWidth(layout_.fields[bit]);
    }
    // The length field is filled last because only the loop knows where the fields end.
    put16(buffer + 2, (uint32_t)pos);
    buffer[8] = (uint8_t)m;
    // The changes count as sent from here on. A second write without new changes holds no fields,
    // so several receivers have to share the bytes of one write.
    mask = 0;
    return pos;
}

// Walks the fields in the same order as write and does no bounds checks of its own, so the zacket
// must have passed checkProcessDataZacket. It leaves the record's own mask alone: received values
// don't become dirty and aren't echoed back.
uint32_t ProcessData::read(const uint8_t* zacket)
{
    int m = zacket[8];
    // Called while the old values are still in place, so a listener can compare them with the new
    // ones at the second call.
    changed(m, 1);
    int pos = PD_HEADER_LENGTH;
    uint32_t extra = 0;
    if (m & PD_EXTRA_BIT) {
        extra = get32(zacket + pos);
        pos += PD_EXTRA_LENGTH;
    }
    for (int bit = 1; bit <= PD_MAX_FIELDS; ++bit) {
        if (!(m & (1 << bit)))
            continue;
        Slot& f = fields_[bit];
        const uint8_t* in = zacket + pos;
        switch (layout_.fields[bit]) {
        case PDField::I16:
            f.i16 = (int16_t)get16(in);
            break;
        case PDField::U16:
            f.u16 = (uint16_t)get16(in);
            break;
        case PDField::I32:
            f.i32 = (int32_t)get32(in);
            break;
        case PDField::U32:
            f.u32 = get32(in);
            break;
        case PDField::F32: {
            uint32_t v = get32(in);
            memcpy(&f.f32, &v, 4);
            break;
        }
        case PDField::F64: {
            uint64_t v = get64(in);
            memcpy(&f.f64, &v, 8);
            break;
        }
        case PDField::Pair:
            f.pair.a = get32(in);
            f.pair.b = get32(in + 4);
            break;
        case PDField::None:
            break;
        }
        pos += pdFieldWidth(layout_.fields[bit]);
    }
    changed(m, 0);
    return extra;
}

namespace {
// Every float and double field present holds a finite number.
bool floatsAreFinite(const ProcessDataLayout& layout, const uint8_t* zacket)
{
    // Steps over fields by the mask, so it may run only once the length has been found to cover
    // them.
    int m = zacket[8];
    int pos = PD_HEADER_LENGTH + ((m & PD_EXTRA_BIT) ? PD_EXTRA_LENGTH : 0);
    for (int bit = 1; bit <= PD_MAX_FIELDS; ++bit) {
        if (!(m & (1 << bit)))
            continue;
        PDField kind = layout.fields[bit];
        if (kind == PDField::F32) {
            uint32_t v = get32(zacket + pos);
            float f;
            memcpy(&f, &v, 4);
            // A NaN or infinity would spread through later arithmetic and make comparisons on
            // times and distances fail, so one bad field rejects the zacket.
            if (!std::isfinite(f))
                return false;
        } else if (kind == PDField::F64) {
            uint64_t v = get64(zacket + pos);
            double d;
            memcpy(&d, &v, 8);
            if (!std::isfinite(d))
                return false;
        }
        pos += pdFieldWidth(kind);
    }
    return true;
}
}  // namespace

bool checkProcessDataZacket(const ProcessDataLayout& layout, const uint8_t* zacket, size_t size,
                            const char** reason)
{
    const char* why = nullptr;
    // The order of the tests matters: the header must be present before type, length and mask are
    // read, and the length must fit the received bytes before the floats are. Extra bytes after
    // the stated length are accepted.
    if (!zacket || size < (size_t)PD_HEADER_LENGTH)
        why = "shorter than its header";
    else if (Zacket::type(zacket) != layout.zacketType)
        why = "of another type";
    else if (Zacket::length(zacket) != layout.lengthFor(zacket[8]))
        why = "length does not match its mask";
    else if ((size_t)Zacket::length(zacket) > size)
        why = "longer than the bytes received";
    else if (!floatsAreFinite(layout, zacket))
        why = "a field is not a finite number";
    // On success the reason is set to null, so a caller's old text doesn't linger.
    if (reason)
        *reason = why;
    return why == nullptr;
}

uint32_t processDataSid(const uint8_t* zacket) { return get32(zacket + 4); }
int processDataMask(const uint8_t* zacket) { return zacket[8]; }

// ------------------------------------------------------------ layouts

#define PD_LAYOUT(var, module, type, ptype, f1, f2, f3, f4, f5, f6, f7) \
    const ProcessDataLayout var = {module, type, 1, ptype, {PDField::None, f1, f2, f3, f4, f5, f6, f7}}

using F = PDField;
// The kinds are listed from bit 1 upward; the macro puts None at index 0. Changing a kind or the
// order changes the bytes on the wire, and it must match the accessors of the record class.
PD_LAYOUT(baseFlyerProcessDataLayout, "_p_baseflyerprocessdata", ZBaseFlyerProcessData, baseFlyerProcessType, F::U16, F::U16, F::F32,
          F::F32, F::U32, F::F64, F::F64);
PD_LAYOUT(sunAviaryProcessDataLayout, "_p_sunaviaryprocessdata", ZSunAviaryProcessData, sunAviaryProcessType, F::F64, F::U32, F::None,
          F::None, F::None, F::None, F::None);
PD_LAYOUT(windAviaryProcessDataLayout, "_p_windaviaryprocessdata", ZWindAviaryProcessData, windAviaryProcessType, F::F64, F::U32,
          F::F64, F::F64, F::U32, F::None, F::None);
PD_LAYOUT(rainAviaryProcessDataLayout, "_p_rainaviaryprocessdata", ZRainAviaryProcessData, rainAviaryProcessType, F::F64, F::U32,
          F::None, F::None, F::None, F::None, F::None);
PD_LAYOUT(rotateAnimProcessDataLayout, "_p_rotateanimprocessdata", ZRotateAnimProcessData, rotateAnimProcessType, F::U16, F::U16,
          F::F64, F::None, F::None, F::None, F::None);
PD_LAYOUT(fireAnimProcessDataLayout, "_p_fireanimprocessdata", ZFireAnimProcessData, fireAnimProcessType, F::U16, F::U16, F::F64,
          F::None, F::None, F::None, F::None);
// A full gun state takes 9 + 4 + 8 + 2 + 4 + 4 = 31 bytes; bits 5 to 7 are set in the mask but
// carry nothing.
PD_LAYOUT(gunProcessDataLayout, "_p_gunprocessdata", ZGunProcessData, gunProcessType, F::F64, F::U16, F::I32, F::I32, F::None,
          F::None, F::None);
#undef PD_LAYOUT

// ------------------------------------------------------------ processes

ProcessDataCreators processDataCreators;

int DataProcess::pack(uint8_t* buffer, int withParent, int full)
{
    // A full state asks for the parent even when withParent is 0, since a receiver can't create
    // the process without it. An attachToSid of 0 still means no parent word.
    uint32_t extra = (withParent || full) ? (uint32_t)attachToSid : 0;
    return processData().write(buffer, formSid, extra, full);
}

namespace {

void drop(const ProcessDataLayout& layout, const char* why, long value)
{
    trace(TRACE_ERROR, "ERROR in %s receive: %s (%ld)\n", layout.module, why, value);
}

// The receiving side of every kind: create the process under the sender's
// form sid, or update the one that exists.
void receive(const ProcessDataLayout& layout, DataProcessCreator create, int linkId, const uint8_t* zacket,
             size_t size, bool gameServerOnly = false)
{
    // Process state flows from server to clients; a machine acting as server ignores it, so its
    // own processes aren't overwritten.
    if (server) {
        drop(layout, "meant for clients, from link", linkId);
        return;
    }
    if (gameServerOnly && linkId != GAME_SERVER_ID) {
        drop(layout, "not from the game server, link", linkId);
        return;
    }
    const char* why = nullptr;
    // The handlers can also be called directly, so the check is made here too, and this one traces
    // the reason.
    if (!checkProcessDataZacket(layout, zacket, size, &why)) {
        drop(layout, why, (long)size);
        return;
    }
    uint32_t sid = processDataSid(zacket);
    int m = processDataMask(zacket);
    // Forms that travel live in the server's ranges; client sids are this
    // machine's own.
    int flags = sid >= (uint32_t)kFirstServerSid && sid < 0xFFFF ? processSquids::flagsOf((int)sid) : -1;
    // The value -1 covers a sid outside the accepted range as well as a negative answer from
    // flagsOf.
    if (flags < 0) {
        drop(layout, "form sid outside the list", (long)sid);
        return;
    }

    if (flags & kFreeFlag) {
        // The process does not exist here yet: only a full state makes it.
        if (m != PD_FULL_MASK) {
            drop(layout, "update for a form that is not here, mask", m);
            return;
        }
        // The mask is 0xFF here, so bit 0 is set and the checked length includes the parent word
        // right behind the header.
        uint32_t parent = get32(zacket + PD_HEADER_LENGTH);
        int parentFlags = parent < 0xFFFF ? processSquids::flagsOf((int)parent) : -1;
        int parentType = parentFlags >= 0 ? processSquids::typeOf((int)parent) : 0;
        // The parent has to be neither free nor dead and of a world type; otherwise the new
        // process would be attached to an empty slot or to another form.
        if (parent == 0 || parentFlags < 0 || (parentFlags & (kFreeFlag | kDeadFlag)) ||
            parentType < FIRST_WORLD_TYPE) {
            drop(layout, "parent is no live squid", (long)parent);
            return;
        }
        if (!create) {
            drop(layout, "no process class for the kind, form", (long)sid);
            return;
        }
        int theme = typeTable && parentType < NUM_TYPES ? typeTable[parentType].theme : THEME_NONE;
        DataProcess* p = create((int)parent, theme);
        if (!p) {
            drop(layout, "process not made, form", (long)sid);
            return;
        }
        // Layouts are compared by address, as each kind has one global object. With another
        // layout, read would step through the bytes with the wrong field widths.
        if (&p->processData().layout() != &layout) {
            delete p;
            drop(layout, "process class keeps another record, form", (long)sid);
            return;
        }
        // The state is stored before init runs, so init already finds the received values.
        p->processData().read(zacket);
        p->init(layout.processType, (int)parent, (int)sid, kClientPop);
        // A pid of 0 means the process wasn't taken on, so it is still owned here and has to be
        // deleted.
        if (Kernel::pidOf(p) == 0)
            delete p;  // the kernel refused it
        return;
    }

    // An update must come without the parent word, whichever fields it carries: bit 0 alone is
    // enough to refuse it.
    if (m & PD_EXTRA_BIT) {
        drop(layout, "full state for a form that exists", (long)sid);
        return;
    }
    int formType = processSquids::typeOf((int)sid);
    if (formType != layout.processType) {
        drop(layout, "form holds another process type", formType);
        return;
    }
    int pid = processSquidServices.formPid ? processSquidServices.formPid((int)sid) : 0;
    DataProcess* p = dynamic_cast<DataProcess*>(Kernel::getProcess(pid));
    // The pid may lead to nothing or to another kind of process, so the form sid and the layout
    // must both agree before fields are stored.
    if (!p || p->formSid != (int32_t)sid || &p->processData().layout() != &layout) {
        drop(layout, "no live process for form", (long)sid);
        return;
    }
    p->processData().read(zacket);
}

}  // namespace

void receiveBaseFlyerProcessData(int linkId, const uint8_t* zacket, size_t size)
{
    receive(baseFlyerProcessDataLayout, processDataCreators.baseFlyer, linkId, zacket, size);
}
void receiveSunAviaryProcessData(int linkId, const uint8_t* zacket, size_t size)
{
    receive(sunAviaryProcessDataLayout, processDataCreators.sunAviary, linkId, zacket, size);
}
void receiveWindAviaryProcessData(int linkId, const uint8_t* zacket, size_t size)
{
    receive(windAviaryProcessDataLayout, processDataCreators.windAviary, linkId, zacket, size);
}
void receiveRainAviaryProcessData(int linkId, const uint8_t* zacket, size_t size)
{
    receive(rainAviaryProcessDataLayout, processDataCreators.rainAviary, linkId, zacket, size);
}
// The final true ties this kind to the game server's link. The flyer and aviary handlers leave the
// argument at false and take the zacket from whichever link brought it.
void receiveRotateAnimProcessData(int linkId, const uint8_t* zacket, size_t size)
{
    receive(rotateAnimProcessDataLayout, processDataCreators.rotateAnim, linkId, zacket, size, true);
}
void receiveFireAnimProcessData(int linkId, const uint8_t* zacket, size_t size)
{
    receive(fireAnimProcessDataLayout, processDataCreators.fireAnim, linkId, zacket, size, true);
}

void handleGunProcessData(int linkId, const uint8_t* zacket, size_t size)
{
    receive(gunProcessDataLayout, processDataCreators.gun, linkId, zacket, size, true);
}

namespace {

// A received record passes its layout's check before its handler runs.
template <const ProcessDataLayout& Layout>
bool processDataCheck(const uint8_t* z, size_t size)
{
    // The reason is discarded because the registry wants only yes or no. Taking the layout as a
    // template argument gives each kind its own plain function pointer with no extra parameter.
    const char* reason = nullptr;
    return checkProcessDataZacket(Layout, z, size, &reason);
}

}  // namespace

// Type, handler and check in each call must belong to the same layout. The check compares the
// zacket's type with its layout, so a mixed pair would reject every zacket of that type.
void registerProcessDataZackets()
{
    registerZacketHandler(ZGunProcessData, 1, handleGunProcessData, &processDataCheck<gunProcessDataLayout>);
    registerZacketHandler(ZBaseFlyerProcessData, 1, receiveBaseFlyerProcessData,
                          &processDataCheck<baseFlyerProcessDataLayout>);
    registerZacketHandler(ZSunAviaryProcessData, 1, receiveSunAviaryProcessData,
                          &processDataCheck<sunAviaryProcessDataLayout>);
    registerZacketHandler(ZWindAviaryProcessData, 1, receiveWindAviaryProcessData,
                          &processDataCheck<windAviaryProcessDataLayout>);
    registerZacketHandler(ZRainAviaryProcessData, 1, receiveRainAviaryProcessData,
                          &processDataCheck<rainAviaryProcessDataLayout>);
    registerZacketHandler(ZRotateAnimProcessData, 1, receiveRotateAnimProcessData,
                          &processDataCheck<rotateAnimProcessDataLayout>);
    registerZacketHandler(ZFireAnimProcessData, 1, receiveFireAnimProcessData,
                          &processDataCheck<fireAnimProcessDataLayout>);
}
