#include "ZeveZaziCore/Triage/SmartTriageCodes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace zevezazi;

namespace {

struct CodeCase {
    const char* name;
    const char* subject;
    std::string body;
    std::optional<std::string> expected;
};

std::string repeatedPiece(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t index = 0; index < times; ++index)
        text += piece;
    return text;
}

} // namespace

TEST(SmartTriageCodes, FindsCodesAfterAndBeforeTheirPhrase)
{
    const CodeCase cases[] = {
        { "english-phrase-then-code", "Sign in", "Your verification code is 482913.", "482913" },
        { "turkish-phrase-then-code", "Giriş", "Doğrulama kodunuz: 739104", "739104" },
        { "turkish-capitals", "GİRİŞ KODUNUZ: 7391", "", "7391" },
        { "split-by-blank", "Onay", "Onay kodu 482 913", "482913" },
        { "split-by-dash", "Login", "Your login code - 482-913", "482913" },
        { "em-dash-separator", "Alert", "Security code — 8812", "8812" },
        { "eight-digits", "Login", "Passcode: 12345678", "12345678" },
        { "code-then-phrase", "Welcome", "123 456 is your verification code", "123456" },
        { "code-then-turkish-phrase", "Hoş geldiniz", "482913 doğrulama kodunuzdur.", "482913" },
        { "alone-on-a-line", "Your one-time code", "Use this:\n\n  654 321  \nThanks", "654321" },
        { "context-only-in-subject", "OTP", "Hello\n918273\n", "918273" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SmartTriageEngine::extractOTP(row.subject, row.body), row.expected);
    }
}

TEST(SmartTriageCodes, RejectsYearsPricesAndReferences)
{
    const CodeCase cases[] = {
        { "no-context-word", "Hello", "Your table number:\n123456\n", std::nullopt },
        { "year-lower-bound", "Login", "verification code 1990", std::nullopt },
        { "year-upper-bound", "Login", "verification code 2039", std::nullopt },
        { "just-before-years", "Login", "verification code 1989", "1989" },
        { "just-after-years", "Login", "verification code 2040", "2040" },
        { "three-digits", "Login", "verification code 123", std::nullopt },
        { "nine-digits", "Login", "verification code 123456789", std::nullopt },
        { "decimal-part-after", "Login", "Your code is 4821.50 today", std::nullopt },
        { "decimal-comma-after", "Ödeme", "Onay kodu 4821,50", std::nullopt },
        { "currency-code-after", "Login", "Security code 4821 TL", std::nullopt },
        { "hash-before", "Order", "#123 456 is your verification code", std::nullopt },
        { "euro-before", "Ödeme", "€ 482913 is your security code", std::nullopt },
        // The first candidate is ruled out, so the next match of the same pattern is examined.
        { "next-match-after-rejected", "Login", "verification code 1234,56 or verification code 987654", "987654" },
        { "pattern-two-needs-six", "Login", "48213 is your verification code", std::nullopt },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SmartTriageEngine::extractOTP(row.subject, row.body), row.expected);
    }
}

TEST(SmartTriageCodes, SurroundingsAreMeasuredInUtf16Units)
{
    const CodeCase cases[] = {
        // Three one-unit characters (nine bytes): the "#" is inside the four units before the code.
        { "hash-behind-wide-bmp-characters", "Login", "#——123456 is your verification code", std::nullopt },
        // Two surrogate pairs fill the four units, so the "#" before them is out of reach.
        { "hash-behind-surrogate-pairs", "Login", "#😀😀123456 is your verification code", "123456" },
        // A surrogate pair is two units, so "TL" still falls inside the five units after the code.
        { "currency-behind-surrogate-pair", "Login", "verification code 4821😀TL", std::nullopt },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SmartTriageEngine::extractOTP(row.subject, row.body), row.expected);
    }
}

TEST(SmartTriageCodes, OnlyTheFirst3000CharactersOfTheBodyCount)
{
    // Two-byte letters, so a limit counted in bytes would cut far too early.
    const auto body = [](std::size_t fillerCharacters) {
        return repeatedPiece("ğ", fillerCharacters) + "\nverification code 4821";
    };
    EXPECT_EQ(SmartTriageEngine::extractOTP("Login", body(2977)), "4821");
    EXPECT_EQ(SmartTriageEngine::extractOTP("Login", body(2978)), std::nullopt);
}

TEST(SmartTriageCodes, IllFormedUtf8AroundTheCode)
{
    // Mail bodies arrive with stray bytes; offsets must still land on the code's digits.
    EXPECT_EQ(SmartTriageEngine::extractOTP("Login", "\xFF\xC3 verification code 482913\xE2\x80 \xC3"), "482913");
    EXPECT_EQ(SmartTriageEngine::extractOTP("\x80\x80", "\xF0\x9F 654321 is your security code"), "654321");
}

// The pre-check that spares ordinary mail the patterns may let texts through for nothing, but
// must never turn one away in which the patterns find a code: every phrase of the patterns, each
// separator they allow (also the em dash, a no-break space and "dır"), every code shape, and what
// may follow, in every combination, at the start of a line and inside one.
TEST(SmartTriageCodes, ThePreCheckNeverTurnsAwayACodeThePatternsFind)
{
    const std::string_view before[] = { "", "Login\n", "Hello ", "x", "Tek kullanımlık şifreniz" };
    const std::string_view phrases[] = { "", "doğrulama kodu", "Onay kodunuz", "GİRİŞ KODU", "güvenlik kodunuz",
        "tek kullanımlık şifre", "tek  kullanımlık kodunuz", "Verification Code", "security code", "login code",
        "sign-in code", "signin code", "passcode", "OTP", "otp code", "confirmation code", "kodunuz", "code is",
        "footprint", "hotpot", "price", "postcode", "barcode", "xotp", "Passcode is", "OTP CODE" };
    const std::string_view separators[]
        = { "", " ", ": ", " is ", " dir ", " dır: ", " — ", "\xC2\xA0", "\n", " - ", " \t is: - ", "\n\n", "#", "$" };
    const std::string_view codes[] = { "123456", "123 456", "123-456",
        "123\xC2\xA0"
        "456",
        "1234", "2026", "12345678", "123456789", "12 3456", "1234.50", "48213" };
    const std::string_view after[] = { "", " is your verification code", " IS YOUR OTP", " doğrulama kodunuzdur",
        " onay kodunuzdur", "\n", " TL", " USD", "abc", ".", ",5", " \nmore", " and more" };
    std::size_t withCode = 0;
    for (const auto head : before)
        for (const auto phrase : phrases)
            for (const auto separator : separators)
                for (const auto code : codes)
                    for (const auto tail : after) {
                        const std::string text = std::string(head) + std::string(phrase) + std::string(separator)
                            + std::string(code) + std::string(tail);
                        if (!SmartTriageEngine::detail::findOTPByPatterns(text))
                            continue;
                        ++withCode;
                        EXPECT_TRUE(SmartTriageEngine::detail::mayHoldCode(text)) << text;
                    }
    EXPECT_GT(withCode, 1000u);
}

// What ordinary mail holds (years, dates, prices, phone numbers, references, a context word met
// inside another word) is settled without the patterns.
TEST(SmartTriageCodes, OrdinaryMailIsSettledBeforeThePatterns)
{
    const std::string_view texts[] = {
        "Our 2026 footprint report\nSee the figures for 2025 and 2026.",
        "Meeting on 12.03.2026 at 14:30, room 301.",
        "Total: $1,299.00 (order #482913)",
        "Call us on 555-1234 or +90 212 555 12 34.",
        "Fiyat 1.250,00 TL, kargo 49,90 TL.",
        "Invoice 2024-118 for 3 items",
        "Call my mobile 0532 555 01 23 after 18:30.",
        "Postcode 34710, building 12; the barcode 5901234 is on the door.",
        "We shipped 1200 units in Q3 2026, and the booking reference is 448120.",
    };
    for (const auto text : texts)
        EXPECT_FALSE(SmartTriageEngine::detail::mayHoldCode(text)) << text;
    EXPECT_TRUE(SmartTriageEngine::detail::mayHoldCode("Your login code: 4821"));
}
