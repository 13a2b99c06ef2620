// SPDX-License-Identifier: GPL-3.0-or-later
#include "bindings/ImageBytes.h"

#include "core/ImageHeader.h"

// Parses the bytes again on each call and keeps no copy, so the methods built on it follow the
// current bytes and size.
ImageHeader ImageBytes::header() const noexcept
{
    return image_file::parseHeader (bytes, size);
}

std::uint32_t ImageBytes::payloadLength() const noexcept
{
    return header().payloadLength;
}

std::string ImageBytes::deviceNameText() const
{
    return image_file::deviceNameText (header());
}

ImageVerdict ImageBytes::verdict() const noexcept
{
    return image_file::judgeBytes (bytes, size);
}

bool ImageBytes::isValid() const noexcept
{
    return verdict() == ImageVerdict::valid;
}

std::string ImageBytes::description() const
{
    return image_file::description (deviceNameText(), header());
}

StartRequest ImageBytes::startRequest() const
{
    const auto read = header();
    auto request = StartRequest::fromHeader (read, image_file::deviceNameText (read));
    request.payloadRead = image_file::payloadFits (read, size);
    if (request.payloadRead)
        request.payload = Bytes (bytes + image_file::headerSize, bytes + image_file::headerSize + read.payloadLength);
    return request;
}
