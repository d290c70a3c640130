// Channel changes asked for faster than the box answers: the steps through the table, the
// merging of what is asked while a change is in flight, and the window controller under a
// flood of keys.
#include <gtest/gtest.h>

#include <set>

#include "Net/BoxControlProtocol.h"
#include "Net/NetCodes.h"
#include "tests/support/FakePorts.h"
#include "viewer/QdChannelSteps.h"
#include "viewer/ports/Codes.h"

namespace viewer::test {
namespace {

using Lines = std::vector<std::string>;
using Kind = ChannelRequest::Kind;

// Where the same number of single key presses would go.
std::optional<int> OneByOne(int from, int steps, const std::function<bool(int)>& inTable) {
  int at = from;
  for (int i = 0; i < std::abs(steps); ++i) {
    const auto next = boxctl::FindUpDownChannel(at, steps > 0, inTable);
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}

TEST(ChannelStepRule, ManyStepsLandWhereAsManySinglePressesWould) {
  const std::set<int> table = {1, 2, 7, 12, 40, 199};
  const std::set<int> withZeroAndHigh = {0, 5, 200, 230};  // outside the keys' usual range
  const struct {
    const std::set<int>* channels;
    int from;
  } tables[] = {{&table, 2}, {&table, 5}, {&table, 199}, {&table, 250}, {&withZeroAndHigh, 5}, {&withZeroAndHigh, 200}};
  for (const auto& t : tables) {
    auto inTable = [&t](int c) { return t.channels->count(c) > 0; };
    for (int steps : {-1000, -7, -6, -2, -1, 0, 1, 2, 5, 6, 7, 13, 999, 1000}) {
      SCOPED_TRACE(::testing::Message() << "from " << t.from << " steps " << steps);
      EXPECT_EQ(StepChannel(t.from, steps, inTable), OneByOne(t.from, steps, inTable));
    }
  }
  EXPECT_EQ(StepChannel(2, 3, [&table](int c) { return table.count(c) > 0; }), 40);
  EXPECT_EQ(StepChannel(2, -2, [&table](int c) { return table.count(c) > 0; }), 199);  // round the end
  EXPECT_EQ(StepChannel(2, 4, [](int) { return false; }), std::nullopt);
}

// Each row: what is asked while the first change is in flight, then what goes out once the
// box has answered it (the session is on channel 7 then, of a table 1 2 7 12 40).
TEST(ChannelStepRule, WhatIsAskedMeanwhileGoesOutAsOneChange) {
  const std::set<int> table = {1, 2, 7, 12, 40};
  auto inTable = [&table](int c) { return table.count(c) > 0; };
  struct Ask {
    bool step;
    int value;  // step: 1 up, 0 down; else the number
  };
  const Ask up{true, 1}, down{true, 0};
  auto number = [](int n) { return Ask{false, n}; };
  const struct {
    const char* name;
    std::vector<Ask> meanwhile;
    std::optional<ChannelRequest> then;
  } cases[] = {
      {"nothing", {}, std::nullopt},
      {"one more step", {up}, ChannelRequest{Kind::Step, 1}},
      {"one step down", {down}, ChannelRequest{Kind::Step, 0}},
      {"three steps", {up, up, up}, ChannelRequest{Kind::Number, 1}},  // 12, 40, round to 1
      {"up and down cancel", {up, down, up, down}, std::nullopt},
      {"once round the table", {up, up, up, up, up}, std::nullopt},
      {"the last number wins", {number(40), number(12)}, ChannelRequest{Kind::Number, 12}},
      {"steps after a number", {up, number(12), down, down}, ChannelRequest{Kind::Number, 2}},
      {"a number after steps", {up, up, number(1)}, ChannelRequest{Kind::Number, 1}},
      {"a number outside the table", {number(99)}, ChannelRequest{Kind::Number, 99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelSteps steps;
    EXPECT_EQ(steps.step(true), (ChannelRequest{Kind::Step, 1}));
    EXPECT_TRUE(steps.inFlight());
    for (const Ask& a : c.meanwhile) {
      EXPECT_EQ(a.step ? steps.step(a.value == 1) : steps.channel(a.value), std::nullopt);
    }
    EXPECT_EQ(steps.answered([] { return 7; }, inTable), c.then);
    EXPECT_EQ(steps.inFlight(), c.then.has_value());
    // Nothing is left merged: the answer to this one sends nothing more.
    EXPECT_EQ(steps.answered([] { return 7; }, inTable), std::nullopt);
    EXPECT_FALSE(steps.inFlight());
  }
  // A change the session refuses at once leaves nothing in flight.
  ChannelSteps steps;
  EXPECT_TRUE(steps.channel(99).has_value());
  steps.notSent();
  EXPECT_EQ(steps.step(false), (ChannelRequest{Kind::Step, 0}));
}

// A session with the box's table: it tunes as the box's command channel does, a change
// made current when it is sent.
class TunerSession : public FakeSession {
 public:
  using FakeSession::FakeSession;
  FrqTable GetFrqTable() override { return table; }
  int SetTunnerChn(int chn) override {
    FakeSession::SetTunnerChn(chn);
    if (!table.count(std::to_string(chn))) return 0;
    tuner.channel = chn;
    return 1;
  }
  int SetTunnerUpDown(int direction) override {
    FakeSession::SetTunnerUpDown(direction);
    if (auto next = boxctl::FindUpDownChannel(tuner.channel, direction == 1,
                                              [this](int c) { return table.count(std::to_string(c)) > 0; })) {
      tuner.channel = *next;
    }
    return tuner.channel;
  }
  FrqTable table = {{"1", "474000"}, {"2", "482000"}, {"7", "522000"}, {"12", "562000"}, {"40", "786000"}};
};

class KeyFlood : public ControllerTest {
 protected:
  void SetUp() override {
    settings.fastZap = FastZapMode::On;
    settings.channelReplyWait = std::chrono::milliseconds(700);
    ControllerTest::SetUp();
    controller.reset();
    timers.timers.clear();
    controller = std::make_unique<QdMainWindow>(
        QdMainWindow::Ports{tsession, properties, movie, window, loginView, alerts, timers, config}, settings);
    controller->windowDidLoad();
    tsession.user.video_source = 2;
    tsession.tuner.channel = 7;
    Login_Pm pm;
    CopyField(pm.SN, "qzG0012345");
    controller->startLogin(pm, 3);
    controller->handleNetNotify(NET_LOGIN_OK);
    controller->handleNetNotify(NET_START_PLAY);
    ASSERT_EQ(controller->getUiState(), kStateTv);
    log.clear();
  }
  Lines Changes() const {
    Lines out;
    for (const auto& l : log.lines) {
      if (l.rfind("session.SetTunner", 0) == 0) out.push_back(l);
    }
    return out;
  }
  std::size_t Reopens() const { return log.with("movie.open").size(); }
  TunerSession tsession{log};
};

// A thousand steps typed in a burst: one change goes to the box, then one more that lands
// where the thousand single steps would, and the movie starts again once per change.
TEST_F(KeyFlood, AThousandStepsAreOneChangeInFlightAndOneMergedChange) {
  const std::set<int> channels = {1, 2, 7, 12, 40};
  auto inTable = [&channels](int c) { return channels.count(c) > 0; };
  for (int i = 0; i < 1000; ++i) controller->onKeyDown(i % 4 == 3 ? key::kDownArrow : key::kUpArrow);
  EXPECT_EQ(Changes(), (Lines{"session.SetTunnerUpDown 1"}));
  EXPECT_EQ(Reopens(), 0U);

  log.clear();
  controller->handleNetNotify(NET_SET_CHANNEL_SUCCEEDED);  // the first change is done: on 12
  // 749 up and 250 down after the first: 499 steps up from 12.
  const int target = *OneByOne(12, 499, inTable);
  EXPECT_EQ(Changes(), (Lines{"session.SetTunnerChn " + S(target)}));
  EXPECT_EQ(Reopens(), 1U);

  log.clear();
  controller->handleNetNotify(NET_SET_CHANNEL_SUCCEEDED);
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(Reopens(), 1U);
  EXPECT_EQ(properties.channel, target);

  // With nothing in flight the next key goes out at once, as a single press always did.
  log.clear();
  controller->onKeyDown(key::kDownArrow);
  EXPECT_EQ(Changes(), (Lines{"session.SetTunnerUpDown 0"}));
}

// What is merged goes out when the box refuses the change in flight, or when it gives no
// answer within the wait; a number the session refuses at once holds nothing back.
TEST_F(KeyFlood, TheMergedChangeGoesOutAfterARefusalOrTheWait) {
  const struct {
    const char* name;
    int answer;  // 0: none, the wait runs out
  } cases[] = {{"refused", NET_SET_CHANNEL_FAILED}, {"not allowed", NET_OPERATION_NOTALLOW}, {"no answer", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    controller->tvPanelBtnClicked(button::kTvUp);
    controller->tvPanelBtnClicked(button::kTvDigit0 + 4);
    controller->tvPanelBtnClicked(button::kTvDigit0 + 0);  // "40", committed by the tick
    Tick();
    Tick();
    Tick();
    controller->tvPanelBtnClicked(button::kTvDown);
    EXPECT_EQ(Changes(), (Lines{"session.SetTunnerUpDown 1"}));
    log.clear();
    if (c.answer) {
      controller->handleNetNotify(c.answer);
    } else {
      std::size_t wait = timers.timers.size();
      for (std::size_t i = 0; i < timers.timers.size(); ++i) {
        if (timers.timers[i]->valid && timers.timers[i]->interval == settings.channelReplyWait) wait = i;
      }
      ASSERT_LT(wait, timers.timers.size());
      timers.fire(wait);
    }
    EXPECT_EQ(Changes(), (Lines{"session.SetTunnerChn 12"}));  // one down from 40
  }

  // A number not in the table is refused by the session at once: the next key goes out.
  TearDown();
  SetUp();
  for (int d : {9, 9}) controller->tvPanelBtnClicked(button::kTvDigit0 + d);
  for (int i = 0; i < 3; ++i) Tick();
  ASSERT_FALSE(log.with("window.channel").empty());
  EXPECT_EQ(log.with("window.channel").back(), "window.channel C" + S(properties.channel));
  controller->onKeyDown(key::kUpArrow);
  EXPECT_EQ(Changes(), (Lines{"session.SetTunnerChn 99", "session.SetTunnerUpDown 1"}));
}

}  // namespace
}  // namespace viewer::test
