#pragma once
// The program's own settings: the addresses of the maker's services and the
// keys and identifiers they need. None is built in; where a setting is
// missing, the feature that needs it stays off.
//
// Each key is read at every call, first from the environment
// (OSTREL_<KEY IN UPPER SNAKE CASE>: "accountServerUrl" is
// OSTREL_ACCOUNT_SERVER_URL), then from the JSON object of texts in
// "$XDG_CONFIG_HOME/ostrel-sendral/settings.json". That file may hold
// secrets, so it is read only when it is a regular file of the user's that
// nobody else may read or write (mode 0600 or stricter); otherwise it is
// ignored with a log line. Values are never logged.
#include <optional>
#include <string>
#include <string_view>

namespace ProgramSettings {

// The setting's text; nothing when unset or empty.
std::optional<std::string> Value(std::string_view key);
// Where the settings file is looked for; "" without a home folder.
std::string FilePath();
// "accountServerUrl" -> "OSTREL_ACCOUNT_SERVER_URL".
std::string EnvironmentName(std::string_view key);

}  // namespace ProgramSettings
