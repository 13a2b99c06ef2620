// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** The record of the last call into the core: little-endian figures, byte strings and
    texts each after their length, as core-api.js reads them. JavaScript copies it out
    before the next call. */
namespace byte_record
{
inline std::vector<std::uint8_t>& current()
{
    static std::vector<std::uint8_t> record;
    return record;
}

/** A new record, for the call now made. */
inline void clear() { current().clear(); }

/** Where the record is, for JavaScript to read; its size is pelloran_report_size(). */
inline const std::uint8_t* data() { return current().data(); }

inline void put8 (std::uint32_t value) { current().push_back (static_cast<std::uint8_t> (value)); }

inline void put32 (std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        put8 (value >> shift);
}

inline void putBytes (const std::uint8_t* bytes, std::size_t size)
{
    put32 (static_cast<std::uint32_t> (size));
    current().insert (current().end(), bytes, bytes + size);
}

inline void putText (const std::string& text)
{
    putBytes (reinterpret_cast<const std::uint8_t*> (text.data()), text.size());
}
} // namespace byte_record
