// Little-endian reads from an entry's bytes, whatever the host. Callers
// check the bounds first.
#pragma once

#include <cstdint>

namespace preview {

inline unsigned U16(const std::uint8_t *p) { return p[0] | (p[1] << 8); }
inline int S16(const std::uint8_t *p) { return static_cast<std::int16_t>(U16(p)); }
inline std::uint32_t U32(const std::uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t U32BigEndian(const std::uint8_t *p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

} // namespace preview
