// The real menubar of the program's window, run in this process on the GTK
// backend: its actions enable, disable and check as the page's reports say,
// and a menu item, chosen or pressed on the keyboard, reaches the page.
#include <cstdlib>

#include <gtest/gtest.h>
#include <json/json.h>

#include "e2e/support/InstalledProgram.h"
#include "e2e/support/WindowHarness.h"
#include "kit/gtk/ApplicationBackend.h"
#include "kit/gtk/MenuBackend.h"

namespace {

using e2e::RunMainLoopUntil;
using e2e::WindowHarness;
using Path = std::vector<std::string>;

std::optional<kit::gtk::MenubarEntry> Entry(const Path& labels) {
    return kit::gtk::FindMenubarEntry(kit::gtk::RunningGtkApplication(), labels);
}

// Waits until the menubar shows the item enabled (or not).
bool ShowsEnabled(const Path& labels, bool enabled) {
    return RunMainLoopUntil([&] {
        const auto entry = Entry(labels);
        return entry && entry->enabled == enabled;
    });
}

bool ShowsChecked(const Path& labels, bool checked) {
    return RunMainLoopUntil([&] {
        const auto entry = Entry(labels);
        return entry && entry->checked == checked;
    });
}

std::string Literal(const std::string& text) { return Json::valueToQuotedString(text.c_str()); }

class Page {
public:
    Page(WindowHarness& harness, const MacDocument& document) : h_(harness), document_(document) {}

    void send(const std::string& name, const std::string& fieldsJson = "{}") {
        ASSERT_TRUE(h_.evaluate(document_, "standIn.send(" + Literal(name) + ", " + fieldsJson + ")"));
    }

    // Whether the page has received the message with that data. Scripts run
    // in the order they are sent, so what the program sent before is there.
    bool received(const std::string& name, const std::string& data) {
        const std::string token = ask(name, data);
        return h_.log().waitFor("JS log: " + token + " true");
    }

    // The same, for what a key press brings in its own time: asks again each
    // time the page answers no.
    bool receivesAfterKeys(const std::string& name, const std::string& data) {
        std::string token = ask(name, data);
        return RunMainLoopUntil([&] {
            if (h_.log().contains("JS log: " + token + " true")) return true;
            if (h_.log().contains("JS log: " + token + " false")) token = ask(name, data);
            return false;
        });
    }

private:
    std::string ask(const std::string& name, const std::string& data) {
        const std::string token = "received-" + std::to_string(++asks_);
        document_.webView()->evaluateJavaScript("standIn.log(" + Literal(token) + " + ' ' + standIn.received.some(m => m.name === " +
                                                    Literal(name) + " && m.data === " + Literal(data) + "))",
                                                nullptr);
        return token;
    }

    WindowHarness& h_;
    const MacDocument& document_;
    int asks_ = 0;
};

TEST(MenubarTest, TheMenubarFollowsThePageAndItsItemsReachThePage) {
    WindowHarness harness;
    const std::string file = harness.desktop().home() + "/plan.ostrel";
    ostrel::test::WriteWholeFile(file, e2e::VeradureDocumentBytes("{\"fileVersion\":11}"));
    harness.run(
        [](WindowHarness& h) {
            const auto document = h.firstPage();
            ASSERT_NE(document, nullptr);
            ASSERT_TRUE(RunMainLoopUntil([&] { return document->mainWindow()->isActive(); }));
            Page page(h, *document);

            // Nothing selected yet; the items without a counterpart here never enable.
            EXPECT_TRUE(ShowsEnabled({"Item", "Make Consecutive"}, false));
            EXPECT_TRUE(ShowsEnabled({"File", "Print…"}, false));
            EXPECT_TRUE(ShowsEnabled({"View", "Veradure"}, true));
            for (const Path& never : {Path{"File", "Lock"}, Path{"File", "Export as PDF…"},
                                      Path{"File", "Revert To", "Browse All Versions…"}}) {
                EXPECT_TRUE(ShowsEnabled(never, false)) << never.back();
            }

            page.send("APP_STATE_CHANGED", R"({"selectedItemCount":2,"selectedItemsAreUnlocked":true,
                "activeViewIsPrintable":true,"isInspectorOpen":true,"activeViewType":"SPREADSHEET_VIEW",
                "storeRelativePaths":true,"fontPercentage":150})");
            EXPECT_TRUE(ShowsEnabled({"Item", "Make Consecutive"}, true));
            EXPECT_TRUE(ShowsEnabled({"File", "Print…"}, true));
            EXPECT_TRUE(ShowsEnabled({"View", "Expand All Groups"}, false));
            EXPECT_TRUE(ShowsChecked({"File", "Store Links as Relative Paths"}, true));
            EXPECT_TRUE(ShowsChecked({"File", "Store Links as Absolute Paths"}, false));
            EXPECT_TRUE(ShowsChecked({"View", "Workview Zoom", "150%"}, true));
            EXPECT_TRUE(ShowsChecked({"View", "Workview Zoom", "100%"}, false));

            page.send("UPDATE_INSPECTOR_BEHAVIOR", R"({"inspectorBehavior":"Manual","rightPanelMode":"ITEM_INSPECTOR_PANEL"})");
            EXPECT_TRUE(ShowsChecked({"View", "Inspector", "Always Shown"}, true));
            EXPECT_TRUE(ShowsChecked({"View", "Inspector", "Show Upon Selection"}, false));

            // A modal panel of the page disables its set, the application's panels too.
            page.send("SETTINGS_OPENED");
            EXPECT_TRUE(ShowsEnabled({"View", "Veradure"}, false));
            EXPECT_TRUE(ShowsEnabled({"Ostrel Sendral", "Preferences…"}, false));
            page.send("SETTINGS_CLOSED");
            EXPECT_TRUE(ShowsEnabled({"View", "Veradure"}, true));

            // The page's types become Add items, enabled as the page allows.
            page.send("PUSH_TYPES_TO_NATIVE", R"({"types":[{"id":"T-EVENT","label":"Event","showOnSidebar":true},
                {"id":"T-ERA","label":"Era","showOnSidebar":false}]})");
            page.send("UPDATE_NATIVE_MENUS", R"({"enabledAddTypes":["T-EVENT"]})");
            EXPECT_TRUE(ShowsEnabled({"Item", "Add", "Event"}, true));
            EXPECT_TRUE(ShowsEnabled({"Item", "Add", "Era"}, false));
            EXPECT_TRUE(Entry({"View", "Show Item List", "Event"}));
            EXPECT_FALSE(Entry({"View", "Show Item List", "Era"}));

            // Chosen from the menubar.
            EXPECT_TRUE(kit::gtk::ActivateMenubarEntry(kit::gtk::RunningGtkApplication(), {"View", "Spreadsheet"}));
            EXPECT_TRUE(page.received("nativeComms:SHOW_SPREADSHEET", ""));
            EXPECT_TRUE(kit::gtk::ActivateMenubarEntry(kit::gtk::RunningGtkApplication(), {"View", "Workview Zoom", "75%"}));
            EXPECT_TRUE(page.received("nativeComms:SET_FONT_PERCENTAGE", "75"));

            // Pressed on the keyboard: Ctrl+N is the first Add item's, and opens no window.
            const auto add = Entry({"Item", "Add", "Event"});
            ASSERT_TRUE(add);
            EXPECT_FALSE(add->accelerators.empty());
            ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+n"), 0);
            EXPECT_TRUE(page.receivesAfterKeys("nativeComms:ADD_ITEM", "T-EVENT"));
            ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+3"), 0);
            EXPECT_TRUE(page.receivesAfterKeys("nativeComms:SHOW_NARRATIVE", ""));
            EXPECT_EQ(h.documents().size(), 1u);
        },
        {file});
}

}  // namespace
