#pragma once
// New random (version 4) GUIDs from the operating system's secure random
// source. Stateless: safe from any thread.
#include <string>

#include "Util/Guid.h"

class GuidFactory {
public:
    static Guid NewGuid();
    static std::string NewGuidString();
};
