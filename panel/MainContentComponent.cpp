#include "panel/MainContentComponent.h"

MainContentComponent::MainContentComponent()
{
    setSize (400, 200);
}
