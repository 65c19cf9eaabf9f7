#include "kit/gtk/UserAgentScript.h"

#include <json/json.h>

namespace kit::gtk {

std::string UserAgentScript(const std::string& userAgent) {
    // A JSON string is a valid script string literal.
    const std::string literal = Json::valueToQuotedString(userAgent.c_str());
    return "Object.defineProperty(Navigator.prototype, 'userAgent', {get: function () { return " + literal +
           "; }, configurable: true});";
}

}  // namespace kit::gtk
