/*
 * Passes each GUID from GuidFactory through ToNSString as platform text.
 */
#include "Foundation/GuidMaker.h"

#include "Util/GuidFactory.h"

PlatformString GuidMaker::newGuidString() { return ToNSString(GuidFactory::NewGuidString()); }
