// The kit's menu tree as GTK's menubar shows it: actions enabled and checked
// as the tree says, radio groups as one action, a menu refilled in place
// with its accelerators moved along, and activation reaching the responder.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "GtkTestBackends.h"
#include "kit/Application.h"
#include "kit/Menu.h"
#include "kit/gtk/MenuBackend.h"

namespace {

using kit::MenuItem;
using kit::gtk::FindMenubarEntry;

// An accelerator as GTK writes it back.
std::vector<std::string> Accels(const char* text) {
    // Parsing and writing back brings the test's spelling, such as <Primary>r, to the form GTK
    // reports, so the comparison does not depend on how the modifier was written. Text that does
    // not parse yields a marker word no real accelerator equals, and the expectation fails
    // visibly.
    guint key = 0;
    GdkModifierType mods{};
    if (!gtk_accelerator_parse(text, &key, &mods)) return {"unparsable"};
    gchar* name = gtk_accelerator_name(key, mods);
    std::vector<std::string> named{name};
    g_free(name);
    return named;
}

// Takes every action the test sends, enabled unless its tag is negative.
class Responder : public kit::ApplicationDelegate {
public:
    bool performAction(const std::string& action, long tag) override {
        // Action and tag are joined into one string, so Save with tag 4 is recorded as "save: 4"
        // and a test can compare the whole sequence at once.
        sent.push_back(action + " " + std::to_string(tag));
        return true;
    }
    std::optional<bool> validateMenuItem(MenuItem& item) override { return item.tag() >= 0; }
    std::vector<std::string> sent;
};

// GTK is set up once for the suite, while each test gets its own application and menu backend. The
// responder is a member too, so its record starts empty in every test.
class MenuBackendTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InstallGtkTestBackends("com.tindlewick.OstrelSendral.MenuTest"); }

    void SetUp() override {
        // A non-unique application does not look for another instance under the same id. It is
        // registered before the backend is used because GTK takes a menubar only on a registered
        // application.
        app_ = gtk_application_new("com.tindlewick.OstrelSendral.MenuTest", G_APPLICATION_NON_UNIQUE);
        ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
        kit::Application::shared()->setDelegate(responder_);
        backend_ = std::make_unique<kit::gtk::MenuBackend>(app_);
    }

    void TearDown() override {
        // The backend was built on app_ and goes first, while the application still exists. The
        // delegate is cleared next because the shared kit application outlives this test.
        backend_.reset();
        kit::Application::shared()->setDelegate(nullptr);
        g_object_unref(app_);
    }

    static std::shared_ptr<MenuItem> Holder(const std::string& title, const std::shared_ptr<kit::Menu>& menu) {
        auto item = std::make_shared<MenuItem>(title);
        item->setSubmenu(menu);
        return item;
    }

    kit::gtk::MenubarEntry Entry(const std::vector<std::string>& labels) {
        // A missing entry is reported under its last label, and an empty entry is returned, so the
        // remaining expectations still run instead of reading an empty optional.
        auto entry = FindMenubarEntry(app_, labels);
        EXPECT_TRUE(entry) << labels.back();
        return entry.value_or(kit::gtk::MenubarEntry{});
    }

    GtkApplication* app_ = nullptr;
    std::shared_ptr<Responder> responder_ = std::make_shared<Responder>();
    std::unique_ptr<kit::gtk::MenuBackend> backend_;
};

TEST_F(MenuBackendTest, ActionsShowWhatTheTreeSays) {
    auto view = std::make_shared<kit::Menu>("View");
    auto ruler = std::make_shared<MenuItem>("Ruler", "ruler:", 0, "<Primary>r", true);
    auto small = MenuItem::radio("Small", "small:", 12, "size");
    auto large = MenuItem::radio("Large", "large:", 15, "size", "<Primary>l");
    auto zoom = std::make_shared<kit::Menu>("Zoom");
    zoom->addItem(std::make_shared<MenuItem>("In", "zoomIn:", 10, "<Primary>plus"));
    for (const auto& item : {ruler, MenuItem::separator(), small, large}) view->addItem(item);
    view->addItem(Holder("Zoom", zoom));
    auto main = std::make_shared<kit::Menu>("Main");
    main->addItem(Holder("View", view));
    backend_->show(main);

    EXPECT_EQ(Entry({"View", "Ruler"}).checked, false);
    EXPECT_EQ(Entry({"View", "Ruler"}).accelerators, Accels("<Primary>r"));
    EXPECT_EQ(Entry({"View", "Zoom", "In"}).accelerators, Accels("<Primary>plus"));
    EXPECT_FALSE(Entry({"View", "Zoom", "In"}).checked);
    EXPECT_FALSE(FindMenubarEntry(app_, {"View", "Missing"}));
    // One action for the group; each item its own target.
    EXPECT_EQ(Entry({"View", "Small"}).detailedAction.substr(0, 6), Entry({"View", "Large"}).detailedAction.substr(0, 6));
    // Six characters reach past the four of "app." into the action's own name, which both items
    // share. The whole strings must still differ, or choosing one item could not be told from
    // choosing the other.
    EXPECT_NE(Entry({"View", "Small"}).detailedAction, Entry({"View", "Large"}).detailedAction);
    EXPECT_EQ(Entry({"View", "Large"}).accelerators, Accels("<Primary>l"));

    // The tree is changed after show and show is not called again, so these expectations also
    // check that a change to an item reaches the menubar by itself.
    ruler->setState(true);
    large->setState(true);
    EXPECT_EQ(Entry({"View", "Ruler"}).checked, true);
    EXPECT_EQ(Entry({"View", "Small"}).checked, false);
    EXPECT_EQ(Entry({"View", "Large"}).checked, true);
    // Nothing here sets Large to false. Its mark goes because the group has one state, which now
    // names Small.
    small->setState(true);
    EXPECT_EQ(Entry({"View", "Large"}).checked, false);
    EXPECT_EQ(Entry({"View", "Small"}).checked, true);
    // Clearing the marked item is allowed and leaves Small unmarked, so a group need not have a
    // choice.
    small->setState(false);
    EXPECT_EQ(Entry({"View", "Small"}).checked, false);

    ruler->setEnabled(false);
    EXPECT_FALSE(Entry({"View", "Ruler"}).enabled);
    // A group is enabled while one of its items is.
    small->setEnabled(false);
    EXPECT_TRUE(Entry({"View", "Small"}).enabled);
    // Small was disabled above and still showed as enabled, since both items read the shared
    // action. Now that neither item is enabled, the action goes grey.
    large->setEnabled(false);
    EXPECT_FALSE(Entry({"View", "Large"}).enabled);
}

TEST_F(MenuBackendTest, TitlesShowAsWrittenUnderscoresToo) {
    auto file = std::make_shared<kit::Menu>("File");
    file->addItem(std::make_shared<MenuItem>("my_plan.ostrel", "open:", 0));
    auto main = std::make_shared<kit::Menu>("Main");
    main->addItem(Holder("File", file));
    backend_->show(main);
    // GTK takes a single underscore for the mark of a mnemonic.
    GMenuModel* submenu = g_menu_model_get_item_link(gtk_application_get_menubar(app_), 0, G_MENU_LINK_SUBMENU);
    // The link comes back as a new reference, or null when the item has no submenu, and is
    // released below. Index 0 is File, the one item in the main menu.
    ASSERT_NE(submenu, nullptr);
    gchar* label = nullptr;
    ASSERT_TRUE(g_menu_model_get_item_attribute(submenu, 0, G_MENU_ATTRIBUTE_LABEL, "s", &label));
    EXPECT_STREQ(label, "my__plan.ostrel");
    g_free(label);
    g_object_unref(submenu);
    // Lookup takes the title as the tree has it, with the single underscore, although the model
    // stores two.
    EXPECT_TRUE(FindMenubarEntry(app_, {"File", "my_plan.ostrel"}));
}

TEST_F(MenuBackendTest, AMenuIsRefilledInPlaceWithItsAccelerators) {
    auto add = std::make_shared<kit::Menu>("Add");
    add->addItem(std::make_shared<MenuItem>("Event", "addItem:", 0, "<Primary>n"));
    auto item = std::make_shared<kit::Menu>("Item");
    item->addItem(Holder("Add", add));
    item->addItem(std::make_shared<MenuItem>("Delete", "delete:", 0, "<Primary>d"));
    auto main = std::make_shared<kit::Menu>("Main");
    main->addItem(Holder("Item", item));
    backend_->show(main);
    const std::string deleteAction = Entry({"Item", "Delete"}).detailedAction;
    // Both names are noted before the refill. This one is later looked up in the application's
    // action group, which knows its actions without the "app." prefix, hence the four characters
    // cut off there.
    const std::string eventAction = Entry({"Item", "Add", "Event"}).detailedAction;

    // The new Event has the old one's title and action but no accelerator, and Era takes over
    // <Primary>n. Matching old and new items by title would leave the key on the wrong one.
    add->setItems({std::make_shared<MenuItem>("Era", "addItem:", 0, "<Primary>n"),
                   std::make_shared<MenuItem>("Event", "addItem:", 0, "")});
    EXPECT_EQ(Entry({"Item", "Delete"}).detailedAction, deleteAction);  // the rest of the menubar stays
    EXPECT_EQ(Entry({"Item", "Add", "Era"}).accelerators, Accels("<Primary>n"));
    EXPECT_TRUE(Entry({"Item", "Add", "Event"}).accelerators.empty());
    // The old item's action and accelerator are gone.
    EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(app_), eventAction.substr(4).c_str()));
    // Asking from the key's side catches a leftover that the entries cannot show: had the old
    // action kept <Primary>n, two names would come back. The array is the caller's to free.
    gchar** actions = gtk_application_get_actions_for_accel(app_, "<Primary>n");
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(g_strv_length(actions), 1u);
    EXPECT_EQ(actions[0], Entry({"Item", "Add", "Era"}).detailedAction);
    g_strfreev(actions);
}

TEST_F(MenuBackendTest, ActivatingAnItemSendsItsActionWhileItValidates) {
    auto file = std::make_shared<kit::Menu>("File");
    auto save = std::make_shared<MenuItem>("Save", "save:", 4);
    auto ruler = std::make_shared<MenuItem>("Ruler", "ruler:", 0, "", true);
    auto refused = std::make_shared<MenuItem>("Refused", "refused:", -1);
    auto zoom = MenuItem::radio("150%", "zoom:", 150, "zoom");
    // The 100% item exists to give 150% a partner in its group. It is not activated, so its tag
    // does not appear in the record.
    for (const auto& item : {save, ruler, refused, MenuItem::radio("100%", "zoom:", 100, "zoom"), zoom}) file->addItem(item);
    auto main = std::make_shared<kit::Menu>("Main");
    main->addItem(Holder("File", file));
    backend_->show(main);

    // The result tells that the entry was found and activated, not that anything was sent: it is
    // true for Refused and for the disabled Save below as well.
    EXPECT_TRUE(kit::gtk::ActivateMenubarEntry(app_, {"File", "Save"}));
    EXPECT_TRUE(kit::gtk::ActivateMenubarEntry(app_, {"File", "150%"}));
    EXPECT_TRUE(kit::gtk::ActivateMenubarEntry(app_, {"File", "Ruler"}));
    // The owner of a check item sets its mark; the action does not toggle by itself.
    EXPECT_EQ(Entry({"File", "Ruler"}).checked, false);
    // Asked again on activation: an item that no longer validates sends nothing and shows so.
    EXPECT_TRUE(kit::gtk::ActivateMenubarEntry(app_, {"File", "Refused"}));
    EXPECT_FALSE(Entry({"File", "Refused"}).enabled);
    // Save's tag of 4 would still pass validation, so here it is the disabled state that holds the
    // action back.
    save->setEnabled(false);
    EXPECT_TRUE(kit::gtk::ActivateMenubarEntry(app_, {"File", "Save"}));
    // Five activations leave three records, in the order they were made: the refused item and the
    // second Save add nothing.
    EXPECT_EQ(responder_->sent, (std::vector<std::string>{"save: 4", "zoom: 150", "ruler: 0"}));
}

}  // namespace
