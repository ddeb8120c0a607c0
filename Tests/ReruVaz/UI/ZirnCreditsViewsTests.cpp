#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "CreditsViewHarness.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/UI/ZirnAppBudgetEditorBlock.h"
#include "ReruVaz/UI/ZirnAppBudgetSummaryBlock.h"
#include "ReruVaz/UI/ZirnCompactProgressBar.h"
#include "ReruVaz/UI/ZirnCreditsAuthBlock.h"
#include "ReruVaz/UI/ZirnCreditsHeaderPill.h"
#include "ReruVaz/UI/ZirnCreditsWalletPopover.h"
#include "ReruVaz/UI/ZirnLanguageAwareUIState.h"
#include "ReruVaz/UI/ZirnStoreErrorBanner.h"
#include "Support/WidgetWaits.h"

namespace reruvaz {
namespace {

using json = nlohmann::json;
using test::saveArtifact;

template <class T> T* child(QWidget& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

QString buttonText(QWidget& parent, const char* name)
{
    if (auto* glass = child<ZirnGlassButton>(parent, name))
        return glass->label();
    if (auto* primary = child<ZirnPrimaryButton>(parent, name))
        return primary->label();
    return {};
}

TEST(ZirnLanguageAwareUIState, CountsEachChangeOneLoopTurnLaterAndNothingOnceReleased)
{
    test::widgetApplication();
    auto* state = new ZirnLanguageAwareUIState;
    int changes = 0;
    QObject::connect(state, &ZirnLanguageAwareUIState::changed, [&] { ++changes; });
    zirnLanguageDidChange().emit(ZirnLanguage::tr);
    EXPECT_EQ(state->languageRevision(), 0); // not before the loop turns
    QCoreApplication::processEvents();
    EXPECT_EQ(state->languageRevision(), 1);
    zirnLanguageDidChange().emit(ZirnLanguage::en);
    zirnLanguageDidChange().emit(ZirnLanguage::en);
    QCoreApplication::processEvents();
    EXPECT_EQ(state->languageRevision(), 3);
    EXPECT_EQ(changes, 3);
    // Released with a change still on its way: nothing runs against it.
    zirnLanguageDidChange().emit(ZirnLanguage::tr);
    delete state;
    QCoreApplication::processEvents();
    zirnLanguageDidChange().emit(ZirnLanguage::tr);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 3);
}

TEST(ZirnCompactProgressBar, FillsAtLeastFourPointsForAnyPositiveRatio)
{
    test::widgetApplication();
    struct Case {
        const char* name;
        double ratio;
        double fill;
    };
    const Case cases[] = { { "nan", std::numeric_limits<double>::quiet_NaN(), 0 }, { "zero", 0, 0 },
        { "tiny", 0.001, 4 }, { "half", 0.5, 100 }, { "over", 1.7, 200 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZirnCompactProgressBar bar(c.ratio, Qt::red);
        bar.resize(200, 5);
        EXPECT_DOUBLE_EQ(bar.fillWidth(), c.fill);
        saveArtifact(bar, std::string("compact-bar-") + c.name);
    }
}

class CreditsViewsTest : public ::testing::Test {
protected:
    test::CreditsViewHarness harness;
};

TEST_F(CreditsViewsTest, BudgetEditorSendsParsedCapsRefusesBadOnesAndClears)
{
    ASSERT_TRUE(harness.signIn());
    ZirnAppBudgetEditorBlock editor(*harness.store, ZirnLanguage::en);
    editor.resize(360, 200);
    editor.show();
    editor.toggleExpanded();
    auto* daily = child<QLineEdit>(editor, "dailyCap");
    auto* monthly = child<QLineEdit>(editor, "monthlyCap");
    EXPECT_EQ(daily->text(), "50");
    EXPECT_EQ(monthly->text(), "12.50");

    QTest::keyClicks(monthly, "x");
    monthly->clear();
    QTest::keyClicks(monthly, "-3");
    editor.saveCaps();
    EXPECT_EQ(child<QLabel>(editor, "capsStatus")->text(),
        "Enter valid non-negative numbers (or leave blank for unlimited).");
    saveArtifact(editor, "budget-editor-invalid-en");
    EXPECT_TRUE(harness.requests("PUT", "/v1/app-budgets").empty());

    daily->selectAll();
    QTest::keyClicks(daily, "1 000,5");
    monthly->selectAll();
    QTest::keyClick(monthly, Qt::Key_Backspace);
    auto* save = child<ZirnPrimaryButton>(editor, "saveCaps");
    save->click();
    EXPECT_FALSE(save->isEnabled()) << "busy while the caps travel";
    save->click();
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return editor.uiState().savedNotice.has_value(); }))
        << harness.store->lastError().value_or("no error");
    const auto puts = harness.requests("PUT", "/v1/app-budgets");
    ASSERT_EQ(puts.size(), 1u) << "a double click saves once";
    const auto body = json::parse(puts[0].body);
    EXPECT_EQ(body["daily_limit_credits"], 1000.5);
    EXPECT_TRUE(body["monthly_limit_credits"].is_null());
    EXPECT_EQ(body["app"], "ZeveZazi");
    saveArtifact(editor, "budget-editor-saved-en");

    child<ZirnGlassButton>(editor, "clearCaps")->click();
    ASSERT_TRUE(reruvaz::test::waitWithEvents(
        [&] { return editor.uiState().savedNotice == std::optional<std::string>("Caps removed."); }));
    EXPECT_EQ(harness.requests("DELETE", "/v1/app-budgets/").size(), 1u);
    EXPECT_TRUE(daily->text().isEmpty());
}

TEST_F(CreditsViewsTest, SummaryShowsRowsBadgeAndWarningsAsPlainText)
{
    ASSERT_TRUE(harness.signIn());
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        ZirnAppBudgetSummaryBlock block(harness.store->currentAppName(), harness.store->currentAppBudget(),
            harness.store->budgetWarnings(), language);
        block.resize(340, 160);
        const auto amounts = block.findChildren<QLabel*>("amount");
        ASSERT_EQ(amounts.size(), 2);
        EXPECT_EQ(amounts[0]->text(), language == ZirnLanguage::en ? "40 / 50 cr (80%)" : "40 / 50 kr (80%)");
        EXPECT_EQ(amounts[1]->text().endsWith("(999%)"), true);
        EXPECT_EQ(child<QLabel>(block, "badge")->text(), language == ZirnLanguage::en ? "Near Cap" : "Limite Yakın");
        bool plain = false;
        for (auto* label : block.findChildren<QLabel*>()) {
            if (label->text() == "Daily cap <b>nearly</b> used & more")
                plain = label->textFormat() == Qt::PlainText;
        }
        EXPECT_TRUE(plain);
        saveArtifact(block, std::string("budget-summary-") + (language == ZirnLanguage::en ? "en" : "tr"));
    }
}

TEST_F(CreditsViewsTest, PillAndWalletFollowTheAccount)
{
    ZirnCreditsHeaderPill pill(*harness.store, QColor(80, 120, 255), ZirnLanguage::en);
    pill.show();
    EXPECT_EQ(pill.text(), "Credits");
    saveArtifact(pill, "credits-pill-signed-out-en");
    ASSERT_TRUE(harness.signIn());
    EXPECT_EQ(pill.text(), "1,235 cr");
    EXPECT_EQ(
        pill.toolTip(), QString("1,235 cr · ada@example.test — Daily cap &lt;b&gt;nearly&lt;/b&gt; used &amp; more"));
    saveArtifact(pill, "credits-pill-signed-in-en");

    const auto syncs = harness.requests("GET", "/v1/me").size();
    pill.click();
    ASSERT_TRUE(pill.popover());
    EXPECT_TRUE(pill.uiState().isPopoverPresented());
    auto& wallet = *pill.popover();
    EXPECT_EQ(child<QLabel>(wallet, "balance")->text(), "1,235 cr");
    EXPECT_EQ(child<QLabel>(wallet, "held")->text(), "· Held: 2");
    QCoreApplication::processEvents();
    EXPECT_EQ(harness.requests("GET", "/v1/me").size(), syncs) << "no refresh within 300 s of the last";
    saveArtifact(wallet, "credits-wallet-signed-in-en");
    child<ZirnPrimaryButton>(wallet, "topUp")->click();
    EXPECT_EQ(harness.openedPages().back(), "https://davovav.com/en/credits");
    wallet.hide(); // what a click outside the popup does
    EXPECT_FALSE(pill.uiState().isPopoverPresented());

    ZirnCreditsHeaderPill turkish(*harness.store, QColor(80, 120, 255), ZirnLanguage::tr);
    EXPECT_EQ(turkish.text(), "1.235 kr");
    turkish.click();
    saveArtifact(*turkish.popover(), "credits-wallet-signed-in-tr");
    turkish.popover()->hide();

    harness.setProfile({ { "available_micros", 12'000 } });
    bool refreshed = false;
    harness.store->refresh([&] { refreshed = true; });
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return refreshed; }));
    EXPECT_EQ(pill.toolTip(), "12 cr · davovav.com");
}

TEST_F(CreditsViewsTest, WalletShowsTheStoreErrorAndSignedOutState)
{
    ZirnCreditsWalletPopover wallet(*harness.store, QColor(80, 120, 255), ZirnLanguage::en);
    wallet.show();
    bool saved = true;
    harness.store->saveManualToken("   ", [&](bool result) { saved = result; });
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !saved; }));
    auto* banner = child<ZirnStoreErrorBanner>(wallet, "errorBanner");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->message(), "Please paste a valid Davovav token.");
    EXPECT_TRUE(child<QLabel>(wallet, "connectText")->text().startsWith("Connect your davovav.com account once"));
    // Signed out there are no caps to edit: the editor is not drawn (it was, over the title).
    const auto* editor = wallet.findChild<ZirnAppBudgetEditorBlock*>();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->isVisible());
    saveArtifact(wallet, "credits-wallet-signed-out-error-en");
}

TEST_F(CreditsViewsTest, DeviceSignInCopyOpenAndApproval)
{
    harness.gateway.addRoute({ .method = "POST",
        .path = "/v1/device/code",
        .body = json { { "device_code", "dev-1" }, { "user_code", "ABCD-1234" },
            { "verification_uri", "https://davovav.com/device" },
            { "verification_uri_complete", "javascript:alert(1)" }, { "expires_in", 600 }, { "interval", 1 } }
                    .dump() });
    harness.gateway.addRoute({ .method = "POST",
        .path = "/v1/device/token",
        .status = 400,
        .body = R"({"error":"authorization_pending"})" });
    ZirnCreditsHeaderPill pill(*harness.store, QColor(80, 120, 255), ZirnLanguage::en);
    ZirnCreditsAuthBlock block(*harness.store, QColor(80, 120, 255), ZirnLanguage::en, false);
    block.resize(420, 160);
    block.show();
    EXPECT_TRUE(child<ZirnPrimaryButton>(block, "signInBrowser")->isEnabled());
    child<ZirnGlassButton>(block, "signInDevice")->click();
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return child<QLabel>(block, "userCode") != nullptr; }));
    EXPECT_FALSE(child<ZirnPrimaryButton>(block, "signInBrowser")->isEnabled());
    EXPECT_FALSE(child<ZirnGlassButton>(block, "signInDevice")->isEnabled());
    EXPECT_TRUE(child<ZirnGlassButton>(block, "manualToken")->isEnabled());
    EXPECT_EQ(buttonText(block, "copyCode"), "Copy");
    child<ZirnGlassButton>(block, "copyCode")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ABCD-1234");
    EXPECT_EQ(buttonText(block, "copyCode"), "Copied");
    // The javascript: page is never offered; the https one is.
    child<ZirnGlassButton>(block, "openVerification")->click();
    EXPECT_EQ(harness.openedPages().back(), "https://davovav.com/device");
    saveArtifact(block, "credits-auth-device-en");

    // A new code does not claim to be copied.
    harness.store->cancelPendingSignIn();
    harness.gateway.addRoute({ .method = "POST",
        .path = "/v1/device/code",
        .body = json { { "device_code", "dev-2" }, { "user_code", "WXYZ-9876" },
            { "verification_uri", "http://evil.example/device" }, { "verification_uri_complete", "" },
            { "expires_in", 600 }, { "interval", 1 } }
                    .dump() });
    child<ZirnGlassButton>(block, "signInDevice")->click();
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] {
        auto* code = child<QLabel>(block, "userCode");
        return code && code->text() == "WXYZ-9876";
    }));
    EXPECT_EQ(buttonText(block, "copyCode"), "Copy");
    EXPECT_EQ(child<ZirnGlassButton>(block, "openVerification"), nullptr) << "plain http off this computer";

    harness.gateway.addRoute(
        { .method = "POST", .path = "/v1/device/token", .body = R"({"access_token":"tok-device"})" });
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return harness.store->isSignedIn(); }));
    EXPECT_EQ(pill.text(), "1,235 cr");
    EXPECT_NE(child<QWidget>(block, "switchAccount"), nullptr);
    EXPECT_EQ(child<QWidget>(block, "signInBrowser"), nullptr);
    saveArtifact(block, "credits-auth-signed-in-en");
}

TEST_F(CreditsViewsTest, ManualTokenSaveKeepsTextOnFailureAndFoldsOnSuccess)
{
    ZirnCreditsAuthBlock block(*harness.store, QColor(80, 120, 255), ZirnLanguage::tr, false);
    block.show();
    child<ZirnGlassButton>(block, "manualToken")->click();
    QCoreApplication::processEvents();
    auto* field = child<QLineEdit>(block, "tokenField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "davovav.com jetonunu yapıştırın…");
    QTest::keyClicks(field, "  \t");
    EXPECT_FALSE(child<ZirnPrimaryButton>(block, "saveToken")->isEnabled());
    field->clear();
    QTest::keyClicks(field, "  tok-typed  ");
    child<ZirnPrimaryButton>(block, "saveToken")->click();
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !block.uiState().showManualToken; }));
    EXPECT_TRUE(harness.store->isSignedIn());
    EXPECT_TRUE(block.uiState().manualTokenInput.empty());
    saveArtifact(block, "credits-auth-signed-in-tr");
}

} // namespace
} // namespace reruvaz
