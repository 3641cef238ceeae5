// The rule by which the thread settings are read from the environment: plain decimal digits in
// range, anything else reported and replaced by the default.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "threadSettings.h"

namespace {

using foldfir::parseWholeNumber;

// The limit passed to the parser is inclusive: 65535 is accepted and 65536 is not. Leading zeros
// stay decimal, so "007" is 7, while a sign, a space, a prefix, a point or an exponent rejects the
// whole text.
TEST(ThreadSettings, OnlyPlainDecimalDigitsInRangeAreUnderstood) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"4", 4},
        {"0", 0},
        {"007", 7},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"18446744073709551616", std::nullopt},  // 2^64: no wrap to 0
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-1", std::nullopt},
        {"+4", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"3 ", std::nullopt},
        {" 3", std::nullopt},
        {"0x4", std::nullopt},
        {"4.0", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes in the message make leading and trailing spaces visible when a row fails.
        EXPECT_EQ(parseWholeNumber(c.text, 65535), c.value) << '"' << c.text << '"';
    }
    // With the limit at the type's own maximum, the largest value must still parse, so an overflow
    // check may not reject it one step early.
    EXPECT_EQ(parseWholeNumber("18446744073709551615", UINT64_MAX), UINT64_MAX);
}

#if defined(_WIN32)
void putEnvironment(const char* name, const char* value) {
    // An empty value removes the variable here, whereas setenv below keeps it with empty text; the
    // empty case at the end of the next test has to read the same either way.
    _putenv_s(name, value);
}
#else
void putEnvironment(const char* name, const char* value) {
    // The 1 overwrites an earlier value, which the next test relies on when it sets one name three
    // times.
    setenv(name, value, 1);
}
#endif

TEST(ThreadSettings, TextNotUnderstoodFallsBackAndSaysWhat) {
    const foldfir::WholeSetting setting{"FOLDFIR_TEST_SETTING", 100, 7, "the default"};
    putEnvironment(setting.name, "1.5");
    const foldfir::SettingValue wrong = foldfir::readSetting(setting);
    EXPECT_EQ(wrong.value, 7U);
    // Rejected text still counts as set, which tells it apart from an absent setting although both
    // yield 7.
    EXPECT_TRUE(wrong.set);
    EXPECT_EQ(wrong.complaint,
              "FOLDFIR_TEST_SETTING=\"1.5\" is not a whole number from 0 to 100 in plain decimal "
              "digits; using 7 (the default) instead");

    putEnvironment(setting.name, "42");
    const foldfir::SettingValue right = foldfir::readSetting(setting);
    EXPECT_EQ(right.value, 42U);
    EXPECT_TRUE(right.set);
    EXPECT_EQ(right.complaint, "");

    // Empty counts as unset, silently.
    putEnvironment(setting.name, "");
    const foldfir::SettingValue empty = foldfir::readSetting(setting);
    EXPECT_EQ(empty.value, 7U);
    EXPECT_FALSE(empty.set);
    EXPECT_EQ(empty.complaint, "");
}

}  // namespace
