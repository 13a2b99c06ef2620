// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the image validity test on one file, for timing it from the shell.
#include "driver/FirmwareImage.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: pelloran_image_check <image>" << std::endl;
        return 2;
    }

    const auto valid = isFirmwareValid (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    std::cout << (valid ? "valid" : "invalid") << std::endl;
    return valid ? 0 : 1;
}
