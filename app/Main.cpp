#include "app/PelloranApplication.h"

START_JUCE_APPLICATION (PelloranApplication)
