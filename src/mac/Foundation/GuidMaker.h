#pragma once
// New GUID texts for the shell.
#include "Foundation/PlatformText.h"

class GuidMaker {
public:
    static PlatformString newGuidString();
};
