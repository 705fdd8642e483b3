// A menu opened by a click drops that double click's second click, and nothing else.
#include "double_click_guard.h"
#include "test_support.h"

#include <cstdint>
#include <vector>

namespace {

// Wine's and Windows' defaults: 500 ms, a rectangle of 4 by 4 pixels around the first click.
constexpr DoubleClickLimits kLimits{500, 4, 4};
constexpr TMouseClick kOpening{{300, 200}, 10'000};

struct Message {
    ButtonMessage kind;
    std::uint32_t time;
    TPoint point;
    bool dropped;
};

constexpr Message Press(std::uint32_t time, int x, int y, bool dropped) {
    return {ButtonMessage::Press, time, {x, y}, dropped};
}
constexpr Message Release(std::uint32_t time, int x, int y, bool dropped) {
    return {ButtonMessage::Release, time, {x, y}, dropped};
}

// An odd size and a rectangle that is not square: half of each either way, rounded down.
TEST(DoubleClickGuard, RectangleOfOtherSizes) {
    const struct {
        DoubleClickLimits limits;
        TPoint point;
        bool dropped;
    } cases[] = {
        {{500, 5, 5}, {302, 202}, true},   {{500, 5, 5}, {303, 200}, false},
        {{500, 5, 5}, {297, 200}, false},  {{500, 10, 4}, {305, 202}, true},
        {{500, 10, 4}, {306, 200}, false}, {{500, 10, 4}, {300, 203}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limits.width << "x" << c.limits.height << " at "
                                        << c.point.x << "," << c.point.y);
        DoubleClickGuard guard(kOpening, c.limits);
        EXPECT_EQ(guard.Drops(ButtonMessage::Press, 10'100, c.point), c.dropped);
    }
}

TEST(DoubleClickGuard, DropsOnlyTheSecondClickAndItsRelease) {
    const struct {
        const char* name;
        TMouseClick opening;
        std::vector<Message> messages;
    } cases[] = {
        {"second click on the spot",
         kOpening,
         {Press(10'100, 300, 200, true), Release(10'150, 300, 200, true)}},
        {"at the time limit", kOpening, {Press(10'500, 300, 200, true)}},
        {"just past the time limit",
         kOpening,
         {Press(10'501, 300, 200, false), Release(10'550, 300, 200, false)}},
        // The rectangle is 4 by 4 pixels centred on the click: 2 either way, no more.
        {"at the rectangle's left and right edges",
         kOpening,
         {Press(10'100, 302, 200, true), Release(10'120, 302, 200, true),
          Press(10'200, 298, 200, true), Release(10'220, 298, 200, true)}},
        {"just outside the rectangle left and right: a deliberate click 3 or 4 px away",
         kOpening,
         {Press(10'100, 303, 200, false), Press(10'200, 297, 200, false),
          Press(10'300, 304, 200, false), Press(10'400, 296, 200, false)}},
        {"at the rectangle's top and bottom edges",
         kOpening,
         {Press(10'100, 300, 202, true), Press(10'200, 300, 198, true)}},
        {"just outside the rectangle above and below",
         kOpening,
         {Press(10'100, 300, 203, false), Press(10'200, 300, 197, false)}},
        {"at a corner", kOpening, {Press(10'100, 302, 198, true)}},
        {"past a corner on one axis only", kOpening, {Press(10'100, 303, 198, false)}},
        {"the release is dropped wherever it comes",
         kOpening,
         {Press(10'100, 301, 201, true), Release(11'900, 400, 300, true)}},
        {"only the one release after a dropped press",
         kOpening,
         {Press(10'100, 300, 200, true), Release(10'150, 300, 200, true),
          Release(10'160, 300, 200, false)}},
        {"a kept press keeps its release",
         kOpening,
         {Press(10'100, 320, 200, false), Release(10'120, 300, 200, false)}},
        {"a deliberate click after the limit chooses",
         kOpening,
         {Press(10'100, 300, 200, true), Release(10'150, 300, 200, true),
          Press(11'000, 300, 200, false), Release(11'050, 300, 200, false)}},
        {"a release without a press", kOpening, {Release(10'050, 300, 200, false)}},
        {"other messages pass",
         kOpening,
         {{ButtonMessage::Other, 10'050, {300, 200}, false}, Press(10'100, 300, 200, true)}},
        {"the message clock wraps between the clicks",
         {{300, 200}, 0xFFFF'FF00u},
         {Press(0x0000'0010u, 300, 200, true), Release(0x0000'0020u, 300, 200, true)}},
        {"a press stamped before the opening click", kOpening, {Press(9'999, 300, 200, false)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DoubleClickGuard guard(c.opening, kLimits);
        for (size_t i = 0; i < c.messages.size(); ++i) {
            SCOPED_TRACE(i);
            const Message& m = c.messages[i];
            EXPECT_EQ(guard.Drops(m.kind, m.time, m.point), m.dropped);
        }
    }
}

// The click into the list reaches the menu as the one to guard against; a menu asked for by
// key has none.
class MenuOpeningTest : public test::ProgramTest {};

TEST_F(MenuOpeningTest, TheOpeningClickTravelsToTheMenu) {
    Sim().services = {test::Service("alpha", "Alpha-Dienst")};
    CreateWindow();
    Window().LstDienste->MouseClick(TMouseButton::mbLeft, {230, 150}, 123'456);
    Window().LstDienste->ContextMenuKey({40, 60});
    ASSERT_EQ(Screen().popups.size(), 2u);
    ASSERT_TRUE(Screen().popups[0].openedBy);
    EXPECT_EQ(Screen().popups[0].openedBy->point.x, 230);
    EXPECT_EQ(Screen().popups[0].openedBy->point.y, 150);
    EXPECT_EQ(Screen().popups[0].openedBy->time, 123'456u);
    EXPECT_FALSE(Screen().popups[1].openedBy);
}

} // namespace
