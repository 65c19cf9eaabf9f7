#pragma once
// The maker's service addresses and the request-signing key from the
// program's settings ("accountServerUrl", "webSiteUrl", "requestSigningKey",
// and the test-only "allowLoopbackHttp": "1" or "true"), read anew for every
// request so that nothing is held longer than a request needs it.
#include "Update/AccountServerRequests.h"

AccountServerSettings ReadProgramServerSettings();
