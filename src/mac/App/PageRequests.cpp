/*
 * Passes a message to the document's script message handler, and drops it when there is none.
 */
#include "App/PageRequests.h"

#include "WebBridge/ScriptMessageHandler.h"

void SendToPage(const MacDocument& document, std::string_view name, std::string_view data) {
    if (const std::shared_ptr<ScriptMessageHandler>& handler = document.messageHandler()) {
        handler->sendMessageToJavascript(name, data);
    }
}
