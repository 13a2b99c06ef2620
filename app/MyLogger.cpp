// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MyLogger.h"

#include <iostream>

void MyLogger::logMessage (const juce::String& message)
{
    // Flushed per line so a pipe or file sees each line as soon as it is logged.
    std::cout << message.toStdString() << std::endl;
}
