/*
 * Gathers the settings through separate lookups, so an unset text becomes an empty string and an
 * unset flag leaves loopback HTTP off.
 */
#include "Services/ProgramServerSettings.h"

#include "Services/ProgramSettings.h"

AccountServerSettings ReadProgramServerSettings() {
    AccountServerSettings settings;
    settings.accountServerUrl = ProgramSettings::Value("accountServerUrl").value_or("");
    settings.webSiteUrl = ProgramSettings::Value("webSiteUrl").value_or("");
    settings.requestSigningKey = ProgramSettings::Value("requestSigningKey").value_or("");
    const std::string loopback = ProgramSettings::Value("allowLoopbackHttp").value_or("");
    // The match is exact: "TRUE" or "yes" leaves it off.
    settings.allowLoopbackHttp = loopback == "1" || loopback == "true";
    return settings;
}
