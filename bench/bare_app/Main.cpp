#include "BareApplication.h"

START_JUCE_APPLICATION (BareApplication)
