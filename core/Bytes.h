// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

/** Bytes as the protocol core takes and gives them: whole MIDI messages, payloads. */
using Bytes = std::vector<std::uint8_t>;

/** Bytes held read-only and shared: a payload that lies inside an image read once into
    memory is sent from there by every update that sends it, and never copied. */
class SharedBytes
{
public:
    SharedBytes() = default;
    /** Bytes of their own. */
    SharedBytes (Bytes bytes)
        : holder (std::make_shared<const Bytes> (std::move (bytes))), length (holder->size()) {}
    /** `size` bytes from `offset` of bytes held elsewhere; they must lie inside them. */
    SharedBytes (std::shared_ptr<const Bytes> held, std::size_t offset, std::size_t size)
        : holder (std::move (held)), start (offset), length (size) {}

    const std::uint8_t* data() const noexcept { return holder != nullptr ? holder->data() + start : nullptr; }
    std::size_t size() const noexcept { return length; }
    bool empty() const noexcept { return length == 0; }

private:
    std::shared_ptr<const Bytes> holder;
    std::size_t start = 0, length = 0;
};
