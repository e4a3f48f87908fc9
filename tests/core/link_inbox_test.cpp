/*
 * Runs LinkInbox on a loop that turns when the test says so and checks in what order its work
 * comes out. Links go in through deliver and the start-up question through requestStartupLink;
 * both are served later, by tasks on the ManualLoop. Callbacks and recorders write to one log, so
 * a single comparison covers the answer, the links and their order across listeners.
 */
#include "widgets/link_inbox.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace qav {
namespace {

using namespace qav::test_support;

// Writes down what it hears into a log shared with the test.
class Recorder : public UrlSchemeListener {
 public:
  Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void onLinkDelivered(const std::string& link) override {
    log_.push_back(name_ + ":" + link);
    // Runs after the entry is written, so a hook that removes this very listener still leaves the
    // link it was called for in the log.
    if (onLink) onLink(link);
  }
  std::function<void(const std::string&)> onLink;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

class LinkInboxTest : public ::testing::Test {
 protected:
  void askStartup() {
    inbox.requestStartupLink([this](std::optional<std::string> link) {
      log.push_back("startup:" + link.value_or("<unknown>"));
    });
  }

  ManualLoop loop;
  LinkInbox inbox{loop};
  std::vector<std::string> log;
  Recorder first{"a", log};
  Recorder second{"b", log};
};

TEST_F(LinkInboxTest, TheStartupLinkComesFirstAndLinksKeepTheirOrder) {
  // Every order in which the start-up question, the listener and the links
  // may meet: the answer always comes first, the links follow in order.
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "ask", "listen", "run", or a link
  };
  const std::vector<Case> cases = {
      {"links before anything", {"one", "two", "ask", "listen", "run"}},
      {"links before the answer", {"listen", "one", "ask", "two", "run"}},
      {"answered before a listener", {"ask", "one", "run", "two", "run", "listen", "run"}},
      {"listener between links", {"ask", "run", "one", "run", "listen", "two", "run"}},
      {"everything settled first", {"listen", "ask", "run", "one", "two", "run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // A loop and inbox of its own keep the links, listeners and tasks of one case out of the next;
    // the log is shared, hence the clear above.
    ManualLoop caseLoop;
    LinkInbox caseInbox{caseLoop};
    caseInbox.setStartupLink("qav://start");
    for (const std::string& step : c.steps) {
      if (step == "ask") {
        caseInbox.requestStartupLink([this](std::optional<std::string> link) {
          log.push_back("startup:" + link.value_or("<unknown>"));
        });
      } else if (step == "listen") {
        caseInbox.addListener(&first);
      } else if (step == "run") {
        caseLoop.runAll();
      } else {
        caseInbox.deliver(step);
      }
    }
    // In the third case the answer is logged at the first run, "one" and "two" are held through
    // two runs without a listener, and both come out at the run after "listen".
    EXPECT_EQ(log, (std::vector<std::string>{"startup:qav://start", "a:one", "a:two"}));
    EXPECT_FALSE(caseInbox.deliveriesPending());
  }
}

TEST_F(LinkInboxTest, AnswersWhatWasKnownWhenAskedThroughTheLoop) {
  askStartup();
  // Set between the two questions: the first still gets nullopt, though both answers run
  // afterwards. An empty link is a known answer and differs from nullopt.
  inbox.setStartupLink("");
  askStartup();
  EXPECT_TRUE(log.empty()) << "answered before the loop turned";
  loop.runAll();
  EXPECT_EQ(log, (std::vector<std::string>{"startup:<unknown>", "startup:"}));
}

TEST_F(LinkInboxTest, HandsEveryListenerTheLinkByteForByte) {
  const char bytes[] = "qav://x y\"\\%00\xc3\xa9\0end";
  // The length is passed because the bytes hold a NUL: 20 bytes go in, while construction from the
  // pointer alone would stop after 16. The -1 drops just the closing terminator.
  const std::string raw(bytes, sizeof bytes - 1);
  inbox.addListener(&first);
  inbox.addListener(&second);
  askStartup();
  inbox.deliver(raw);
  EXPECT_TRUE(inbox.deliveriesPending());
  loop.runAll();
  EXPECT_EQ(log, (std::vector<std::string>{"startup:<unknown>", "a:" + raw, "b:" + raw}));
  EXPECT_FALSE(inbox.deliveriesPending());
}

TEST_F(LinkInboxTest, AListenerThatLeavesDuringTheFanOutHearsNoMore) {
  inbox.addListener(&first);
  inbox.addListener(&second);
  // The removal happens while "one" is being handed out, before the second recorder's turn; "two"
  // then repeats it for a listener already gone.
  first.onLink = [this](const std::string&) { inbox.removeListener(&second); };
  askStartup();
  inbox.deliver("one");
  inbox.deliver("two");
  loop.runAll();
  EXPECT_EQ(log, (std::vector<std::string>{"startup:<unknown>", "a:one", "a:two"}));
}

TEST_F(LinkInboxTest, LinksWaitForTheNextListenerWhenTheOnlyOneLeaves) {
  inbox.addListener(&first);
  first.onLink = [this](const std::string&) { inbox.removeListener(&first); };
  inbox.deliver("one");
  inbox.deliver("two");
  askStartup();
  loop.runAll();
  EXPECT_EQ(log, (std::vector<std::string>{"startup:<unknown>", "a:one"}));
  EXPECT_TRUE(inbox.deliveriesPending()) << "the second link is still owed";

  inbox.addListener(&second);
  loop.runAll();
  EXPECT_EQ(log.back(), "b:two");
  EXPECT_FALSE(inbox.deliveriesPending());
}

TEST_F(LinkInboxTest, TheWrapperRunsAroundEachFanOut) {
  inbox.addListener(&first);
  inbox.setDeliveryWrapper([this](const std::string& link, const std::function<void()>& deliver) {
    log.push_back("before " + link);
    // The hand-out happens inside this call, so "a:one" lands between the two entries. The
    // start-up answer is no delivery and stays outside the wrapper.
    deliver();
    log.push_back("after " + link);
  });
  askStartup();
  inbox.deliver("one");
  loop.runAll();
  EXPECT_EQ(log,
            (std::vector<std::string>{"startup:<unknown>", "before one", "a:one", "after one"}));
}

TEST(LinkInbox, DropsQueuedWorkOnceGone) {
  ManualLoop loop;
  std::vector<std::string> log;
  Recorder listener{"a", log};
  {
    LinkInbox inbox{loop};
    inbox.addListener(&listener);
    inbox.requestStartupLink([&](std::optional<std::string>) { log.push_back("answered"); });
    inbox.deliver("one");
  }
  // One task for the answer and one for the delivery stay in the loop after the inbox is
  // destroyed, so they have to notice that it is gone and do nothing.
  EXPECT_EQ(loop.pending(), 2U);
  loop.runAll();  // under the sanitizers, a task that still used the inbox fails here
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace qav
