#pragma once
// The Ulysses bridge of editors before 3.2.0: the nested "documentTree" shape.
#include "Bridges/BasicUlyssesBridge.h"
#include "Sync/Ulysses/OVLegacyUlyssesManager.h"

class LegacyUlyssesBridge : public BasicUlyssesBridge<OVLegacyUlyssesManager> {
public:
    using BasicUlyssesBridge::BasicUlyssesBridge;
};
