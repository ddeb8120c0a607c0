#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xcb/xproto.h>

#include <map>

#include "ReruVaz/Hotkeys/X11KeyMapping.h"

namespace {

using reruvaz::x11::keysymForCarbonKeyCode;
using reruvaz::x11::modifiersForCarbonMask;

TEST(X11KeyMapping, CarbonKeyCodesNameTheKeyInTheSamePlace)
{
    struct Case {
        const char* name;
        std::uint32_t carbon;
        std::optional<std::uint32_t> keysym;
    };
    const Case cases[] = {
        { "A opens the table", 0x00, XK_a },
        { "K", 40, XK_k },
        { "Z", 0x06, XK_z },
        { "B after the ISO gap", 0x0B, XK_b },
        { "6 comes before 5", 0x16, XK_6 },
        { "5", 0x17, XK_5 },
        { "7", 0x1A, XK_7 },
        { "8", 0x1C, XK_8 },
        { "0", 0x1D, XK_0 },
        { "equals", 0x18, XK_equal },
        { "grave", 0x32, XK_grave },
        { "return", 0x24, XK_Return },
        { "tab", 0x30, XK_Tab },
        { "space", 0x31, XK_space },
        { "delete erases backwards", 0x33, XK_BackSpace },
        { "forward delete", 0x75, XK_Delete },
        { "escape", 0x35, XK_Escape },
        { "F1", 0x7A, XK_F1 },
        { "F3", 0x63, XK_F3 },
        { "F12", 0x6F, XK_F12 },
        { "left arrow", 0x7B, XK_Left },
        { "up arrow", 0x7E, XK_Up },
        { "home", 0x73, XK_Home },
        { "page up", 0x74, XK_Prior },
        { "page down", 0x79, XK_Next },
        { "ISO section key", 0x0A, std::nullopt },
        { "the command key itself", 0x37, std::nullopt },
        { "beyond the keyboard", 0x80, std::nullopt },
        { "far beyond", 0xFFFFFFFF, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysymForCarbonKeyCode(c.carbon), c.keysym);
    }
}

// A copy-and-paste slip in the table would bind two stored shortcuts to the same key.
TEST(X11KeyMapping, NoTwoKeyCodesShareAKeysym)
{
    std::map<std::uint32_t, std::uint32_t> carbonFor;
    for (std::uint32_t code = 0; code < 0x100; ++code) {
        const auto keysym = keysymForCarbonKeyCode(code);
        if (!keysym)
            continue;
        const auto [existing, inserted] = carbonFor.emplace(*keysym, code);
        EXPECT_TRUE(inserted) << "key codes " << existing->second << " and " << code << " share a keysym";
    }
    EXPECT_GE(carbonFor.size(), 26U + 10U + 12U + 4U);
}

TEST(X11KeyMapping, CarbonModifiersBecomeTheLinuxDesktopsModifiers)
{
    struct Case {
        const char* name;
        std::uint32_t carbon;
        std::optional<std::uint16_t> x11;
    };
    const Case cases[] = {
        { "none", 0, 0 },
        { "command is Ctrl", 256, XCB_MOD_MASK_CONTROL },
        { "shift", 512, XCB_MOD_MASK_SHIFT },
        { "option is Alt", 2048, XCB_MOD_MASK_1 },
        { "control is Super", 4096, XCB_MOD_MASK_4 },
        { "command-shift", 768, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT },
        { "command-option", 2304, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 },
        { "all four", 256 | 512 | 2048 | 4096,
            XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4 },
        { "caps lock bit", 1024, std::nullopt },
        { "right shift beside command", 256 | 8192, std::nullopt },
        { "a bit below command", 128, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modifiersForCarbonMask(c.carbon), c.x11);
    }
}

} // namespace
