#include "ZeveZaziCore/Privacy/PrivacyShieldAuthResults.h"

#include <gtest/gtest.h>

#include <vector>

namespace zevezazi {
namespace {

using PrivacyShieldEngine::parseAuthenticationResults;
constexpr auto pass = MailAuthStatus::pass;
constexpr auto fail = MailAuthStatus::fail;
constexpr auto none = MailAuthStatus::none;

struct AuthCase {
    const char* name;
    std::string_view header;
    MailAuthBadge badge;
};

const AuthCase authCases[] = {
    { "all-pass",
        "mx.google.com; dkim=pass header.i=@shop.example; spf=pass smtp.mailfrom=shop.example; "
        "dmarc=pass (p=REJECT) header.from=shop.example",
        { pass, pass, pass } },
    { "capitals", "MX.EXAMPLE; SPF=PASS; DKIM=Pass; DMARC=BestGuessPass", { pass, pass, pass } },
    { "softfail-neutral-policy", "mx.example; spf=softfail; dkim=neutral; dmarc=policy", { fail, none, fail } },
    { "spaces-around-equals", "mx.example; spf = hardfail ; dkim = temperror", { fail, fail, none } },
    { "version-after-method", "mx.example 1; dkim/1=pass header.d=a.example", { none, pass, none } },
    { "none-and-no-result", "mx.example; none", { none, none, none } },
    // Fail wins over pass for the same method, whatever the order.
    { "fail-then-pass", "mx.example; dkim=fail header.d=a.example; dkim=pass header.d=b.example",
        { none, fail, none } },
    { "pass-then-fail", "mx.example; dkim=pass header.d=a.example; dkim=fail header.d=b.example",
        { none, fail, none } },
    // Text the sender controls never states a result.
    { "comment", "mx.example; spf=fail (sender claims spf=pass dkim=pass (nested dmarc=pass)) smtp.mailfrom=e.example",
        { fail, none, none } },
    { "quoted-reason", R"(mx.example; dmarc=fail reason="dkim=pass \" spf=pass" header.from=e.example)",
        { none, none, fail } },
    { "property-value", "mx.example; spf=none smtp.mailfrom=dmarc=pass@e.example; dkim=none header.i=dkim=pass@e",
        { none, none, none } },
    { "longer-method-names", "mx.example; x-spf=pass; arc=pass; dkim-adsp=pass", { none, none, none } },
};

TEST(PrivacyShieldAuthResults, ReadsOneHeader)
{
    for (const auto& c : authCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseAuthenticationResults(std::optional<std::string_view>(c.header)), c.badge);
    }
    EXPECT_EQ(parseAuthenticationResults(std::optional<std::string_view>()), MailAuthBadge());
    EXPECT_EQ(parseAuthenticationResults(std::optional<std::string_view>("")), MailAuthBadge());
}

TEST(PrivacyShieldAuthResults, OnlyTheReceivingServersHeaderCounts)
{
    // The sender wrote the lower field; the receiving server's own verdict is on top.
    const std::vector<std::string> fields {
        "mx.receiver.example; spf=fail smtp.mailfrom=bank.example; dkim=none; dmarc=fail header.from=bank.example",
        "mx.bank.example; spf=pass; dkim=pass; dmarc=pass",
    };
    EXPECT_EQ(parseAuthenticationResults(fields), (MailAuthBadge { fail, none, fail }));
    EXPECT_EQ(parseAuthenticationResults(std::vector<std::string> {}), MailAuthBadge());
}

} // namespace
} // namespace zevezazi
