// What the SDL2 backend's mouse polls report of a button, from the presses
// and releases between them and the state at each poll.
#include <gtest/gtest.h>

#include <string>

#include "platform/sdl/button_presses.h"

namespace {

// Each row: what happens to button 0, one step a character: 'p' a press,
// 'r' a release, then at '|' a poll, which sees the button down when the
// last event before it was a press; what the polls must report, a
// character each, 'D' down and 'u' up; and after each poll whether the next
// one is due to report a change ('!'), which keeps an idle editor from
// waiting for input that has come already.
struct Sequence {
  const char* name;
  const char* events;
  const char* reported;
  const char* due;
};

constexpr Sequence kSequences[] = {
    {"TapBetweenTwoPollsIsDownThenUp", "|pr|||", "uDuu", ".!.."},
    {"PressHeldAcrossPollsIsDownAtEach", "|p|||r|", "uDDDu", ".!!!."},
    {"ReleaseAndPressBetweenPollsIsUpThenDown", "p||rp||r|", "DDuDu", "!!!!."},
    {"TapWhileAnotherIsOwedIsNotLost", "|pr|pr|||", "uDuDu", ".!!!."},
    {"TwoTapsBetweenTwoPollsAreOneClick", "|prpr|||", "uDuu", ".!.."},
};

class ButtonPressesTest : public testing::TestWithParam<Sequence> {};

TEST_P(ButtonPressesTest, Reports) {
  const Sequence& row = GetParam();
  ButtonPresses presses{};
  bool down = false;
  std::string reported;
  std::string due;
  for (const char* c = row.events; *c != '\0'; ++c) {
    if (*c == 'p') {
      NoteButtonPress(&presses, 0);
      down = true;
    } else if (*c == 'r') {
      NoteButtonRelease(&presses, 0);
      down = false;
    } else {
      reported += (PollButtons(&presses, down ? 1u : 0u) & 1u) != 0 ? 'D' : 'u';
      due += ButtonChangeDue(&presses) ? '!' : '.';
    }
  }
  EXPECT_EQ(reported, row.reported);
  EXPECT_EQ(due, row.due);
}

INSTANTIATE_TEST_SUITE_P(SdlButtons, ButtonPressesTest, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<Sequence>& info) { return info.param.name; });

// Buttons change each on its own: a tap of one while another is held. Where
// no change is owed, the state at the poll counts, also one that came with
// no event (a window's buttons count only over its picture).
TEST(SdlButtons, EachButtonOnItsOwnAndTheStateWhereNoChangeIsOwed) {
  ButtonPresses presses{};
  NoteButtonPress(&presses, 1);
  EXPECT_EQ(PollButtons(&presses, 0b10), 0b10u);
  NoteButtonPress(&presses, 0);
  NoteButtonRelease(&presses, 0);
  EXPECT_EQ(PollButtons(&presses, 0b10), 0b11u);
  EXPECT_EQ(PollButtons(&presses, 0b10), 0b10u);
  EXPECT_EQ(PollButtons(&presses, 0b00), 0b00u);
  EXPECT_EQ(PollButtons(&presses, 0b10), 0b10u);
  // Forgotten, as when the window loses the focus.
  NoteButtonPress(&presses, 0);
  NoteButtonRelease(&presses, 0);
  ForgetButtonChanges(&presses);
  EXPECT_EQ(PollButtons(&presses, 0b10), 0b10u);
}

}  // namespace
