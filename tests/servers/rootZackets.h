// The zackets a lobby client sends to quellmar-root, built as raw bytes
// (their own framing code, so that they do not share the zacket layer that
// the server's tests check), and the little-endian fields they hold.  Used
// by the root server's tests and by the lobby benchmark.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rootpeer {

using Bytes = std::vector<uint8_t>;

inline uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }
inline void set16(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void set32(uint8_t* p, uint32_t v)
{
    set16(p, v & 0xFFFF);
    set16(p + 2, v >> 16);
}

// A zacket of `length` zero bytes with its header (version 1).
inline Bytes zacket(int type, size_t length)
{
    Bytes z(length, 0);
    z[0] = 1;
    z[1] = (uint8_t)type;
    set16(z.data() + 2, (uint32_t)length);
    return z;
}

// ---- the zackets a client sends -----------------------------------------

inline Bytes rootRequest(int numFriends, const std::vector<uint32_t>& keys)
{
    Bytes z = zacket(22, 14 + 4 * keys.size());
    z[5] = (uint8_t)numFriends;
    for (size_t i = 0; i < keys.size(); ++i)
        set32(z.data() + 14 + 4 * i, keys[i]);
    return z;
}

// nameLen is the count field; the name bytes follow as given (a text's
// zero must be part of them).
inline Bytes chalLogin(const Bytes& nameBytes, int nameLen, uint32_t ownSubId = 0xFFFFFFFF)
{
    Bytes z = zacket(28, 46 + nameBytes.size());
    set16(z.data() + 4, 10);
    set16(z.data() + 6, 62);
    set16(z.data() + 8, 62);
    set32(z.data() + 11, ownSubId);
    z[19] = 1;
    z[20] = 5;  // a territory entry: island 5, valid
    z[21] = 0x3;
    z[23] = 77;
    z[45] = (uint8_t)nameLen;
    memcpy(z.data() + 46, nameBytes.data(), nameBytes.size());
    return z;
}

inline Bytes chalLogin(const std::string& name, uint32_t ownSubId = 0xFFFFFFFF)
{
    Bytes bytes(name.begin(), name.end());
    bytes.push_back(0);
    return chalLogin(bytes, (int)bytes.size(), ownSubId);
}

inline Bytes playerMove(float x, float y, int battle, int seat)
{
    Bytes z = zacket(30, 14);
    uint32_t bits;
    memcpy(&bits, &x, 4);
    set32(z.data() + 4, bits);
    memcpy(&bits, &y, 4);
    set32(z.data() + 8, bits);
    z[12] = (uint8_t)battle;
    z[13] = (uint8_t)seat;
    return z;
}

// A chat line from `sender` (as the zacket claims) to the listed ids.
inline Bytes chat(uint32_t sender, const std::string& name, const std::string& text,
                  const std::vector<uint32_t>& to)
{
    size_t nameLen = name.size() + 1, bufferLen = text.size() + 1;
    Bytes z = zacket(65, 15 + nameLen + bufferLen + 4 * to.size());
    z[0] = 3;
    z[5] = 1;
    set32(z.data() + 6, sender);
    set16(z.data() + 10, (uint32_t)nameLen);
    set16(z.data() + 12, (uint32_t)bufferLen);
    z[14] = (uint8_t)to.size();
    memcpy(z.data() + 15, name.c_str(), nameLen);
    memcpy(z.data() + 15 + nameLen, text.c_str(), bufferLen);
    for (size_t i = 0; i < to.size(); ++i)
        set32(z.data() + 15 + nameLen + bufferLen + 4 * i, to[i]);
    return z;
}

}  // namespace rootpeer
