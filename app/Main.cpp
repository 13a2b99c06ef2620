// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PelloranApplication.h"

// Makes the program's entry point, which default-constructs the application, hence with the
// system's MIDI ports.
START_JUCE_APPLICATION (PelloranApplication)
