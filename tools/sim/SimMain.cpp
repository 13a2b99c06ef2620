// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedEnvironment.h"

#include "app/PelloranApplication.h"

/** Pelloran with the simulated device; the environment is built first, as a base,
    so its ports exist before the application hands them on. */
class PelloranSimApplication : private SimulatedEnvironment,
                               public PelloranApplication
{
public:
    PelloranSimApplication() : PelloranApplication (ports) {}
};

START_JUCE_APPLICATION (PelloranSimApplication)
