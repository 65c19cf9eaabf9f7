// The page's tutorial records live in the user defaults: completed steps are
// appended and announced, the silenced switch is stored as it came.
#include <gtest/gtest.h>

#include <string>

#include "BridgeFixture.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"

namespace bridge_test {
namespace {

// Starts each test with both records absent and counts in `posted` how often a change of the
// completed steps is announced.
class TutorialRecordsTest : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        defaults().removeObjectForKey("completedTutorialSteps");
        defaults().removeObjectForKey("tutorialSilenced");
        observer_ = kit::NotificationCenter::defaultCenter().addObserver("COMPLETED_TUTORIAL_STEPS_CHANGED",
                                                                         [this](const kit::Notification&) { ++posted; });
    }
    void TearDown() override {
        // The observer's lambda holds `this`, so it has to go before the fixture does.
        kit::NotificationCenter::defaultCenter().removeObserver(observer_);
        defaults().removeObjectForKey("completedTutorialSteps");
        defaults().removeObjectForKey("tutorialSilenced");
        BridgeFixture::TearDown();
    }
    static kit::UserDefaults& defaults() { return *kit::UserDefaults::standard(); }
    // stepIds is pasted in as raw JSON: a text needs its own quotes, and a number, list or null
    // can be passed too.
    void Mark(const std::string& stepIds) {
        Post(R"({"msg":"nativeBroadcast:MARK_TUTORIAL_STEPS_COMPLETE","stepIds":)" + stepIds + "}");
    }

    int posted = 0;

private:
    kit::NotificationCenter::Token observer_ = 0;
};

// The first step lands in an absent record and gets no comma; the later ones are joined with one.
TEST_F(TutorialRecordsTest, StepsAreAppendedAndEachMarkIsAnnounced) {
    Mark(R"("a")");
    Mark(R"("b")");
    Mark(R"("a")");  // duplicates are kept
    EXPECT_EQ(defaults().stringForKey("completedTutorialSteps"), "a,b,a");
    EXPECT_EQ(posted, 3);
}

TEST_F(TutorialRecordsTest, AnEmptyStoredListGainsALeadingComma) {
    // An empty record is not an absent one: "" plus "," plus "b" gives ",b", while an absent
    // record would give "b".
    defaults().setString("", "completedTutorialSteps");
    Mark(R"("b")");
    EXPECT_EQ(defaults().stringForKey("completedTutorialSteps"), ",b");
}

TEST_F(TutorialRecordsTest, StepsThatAreNoTextChangeNothing) {
    defaults().setString("a", "completedTutorialSteps");
    // Here the member is missing altogether; the three marks after it send a number, a list and
    // null. None may append or announce.
    Post(R"({"msg":"nativeBroadcast:MARK_TUTORIAL_STEPS_COMPLETE"})");
    Mark("7");
    Mark(R"(["b"])");
    Mark("null");
    EXPECT_EQ(defaults().stringForKey("completedTutorialSteps"), "a");
    EXPECT_EQ(posted, 0);
}

TEST_F(TutorialRecordsTest, SilencedIsStoredAsItCameAndRemovedWhenAbsent) {
    Post(R"({"msg":"nativeBroadcast:SILENCE_TUTORIAL","silenced":true})");
    // The JSON type is kept: true stays a boolean and "yes" a text, with no conversion between
    // them.
    EXPECT_EQ(defaults().objectForKey("tutorialSilenced"), Json::Value(true));
    Post(R"({"msg":"nativeBroadcast:SILENCE_TUTORIAL","silenced":"yes"})");
    EXPECT_EQ(defaults().objectForKey("tutorialSilenced"), Json::Value("yes"));
    Post(R"({"msg":"nativeBroadcast:SILENCE_TUTORIAL"})");
    EXPECT_EQ(defaults().objectForKey("tutorialSilenced"), std::nullopt);
    // Stores a value first, so that the null after it has something to remove; null counts as
    // absent.
    Post(R"({"msg":"nativeBroadcast:SILENCE_TUTORIAL","silenced":false})");
    Post(R"({"msg":"nativeBroadcast:SILENCE_TUTORIAL","silenced":null})");
    EXPECT_EQ(defaults().objectForKey("tutorialSilenced"), std::nullopt);
    // The observer listens for the steps' notification alone, and silencing must not post that
    // one.
    EXPECT_EQ(posted, 0);
}

TEST_F(TutorialRecordsTest, RecordsNeedNoDelegate) {
    // Marking must work from the defaults and the notification alone, with the delegate gone.
    delegate.reset();
    Mark(R"("a")");
    EXPECT_EQ(defaults().stringForKey("completedTutorialSteps"), "a");
    EXPECT_EQ(posted, 1);
}

}  // namespace
}  // namespace bridge_test
