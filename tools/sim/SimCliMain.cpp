// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedEnvironment.h"

#include "cli/CommandLineProgram.h"
#include "cli/Console.h"

/** pelloran-cli with the simulated device behind its ports, configured by the same
    PELLORAN_SIM_* settings as PelloranSim. */
int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI framework;
    SimulatedEnvironment environment;
    const Console::Utf8Output utf8;
    return CommandLineProgram (environment.ports, Console::outputIsTerminal()).run (Console::arguments (argc, argv));
}
