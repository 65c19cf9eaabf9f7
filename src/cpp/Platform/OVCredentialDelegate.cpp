/*
 * Holds the process-wide store pointer, null by constant initialization before any dynamic
 * initializer runs.
 */
#include "Platform/OVCredentialDelegate.h"

OVCredentialDelegate* gCredentialDelegate = nullptr;

OVCredentialDelegate::~OVCredentialDelegate() = default;
