// SPDX-License-Identifier: GPL-3.0-or-later
#include "BareApplication.h"

// Makes the entry point that creates and runs the bare application.
START_JUCE_APPLICATION (BareApplication)
