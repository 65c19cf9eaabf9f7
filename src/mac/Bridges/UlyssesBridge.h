#pragma once
// The Ulysses bridge of editors from 3.2.0 on: the current representation.
#include "Bridges/BasicUlyssesBridge.h"
#include "Sync/Ulysses/OVUlyssesManager.h"

class UlyssesBridge : public BasicUlyssesBridge<OVUlyssesManager> {
public:
    using BasicUlyssesBridge::BasicUlyssesBridge;
};
