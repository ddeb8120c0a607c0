// A person's day with the program, one journey after the other (JourneyFixture.h): the numbers in
// the picture names are the journeys' own; the order below is the day's, since a message can only
// be written once an account is there.

#include <algorithm>
#include <chrono>

#include "JourneyFixture.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"
#include "Support/CreditsGatewayPeer.h"
#include "Support/DesktopTray.h"
#include "Support/DovecotServer.h"
#include "Support/LocalHttpServer.h"
#include "Support/SmtpTestServer.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;
using reruvaz::test::ControlQuery;
using reruvaz::test::waitUntil;

constexpr const char* accountSheetTitle = "Add IMAP / SMTP Account";
constexpr const char* settingsTitle = "ZeveZazi · Settings";
// The frame the window manager announces for a sheet: none, since every sheet draws its own
// title and close button.
constexpr const char* noFrame = "0, 0, 0, 0";

ControlQuery inAccountSheet(ControlQuery query)
{
    query.window = accountSheetTitle;
    return query;
}

ControlQuery inSettings(ControlQuery query)
{
    query.window = settingsTitle;
    return query;
}

bool hasFlag(const std::optional<std::vector<std::string>>& flags, const std::string& flag)
{
    return flags && std::find(flags->begin(), flags->end(), flag) != flags->end();
}

// How many messages of a server folder nobody has read yet.
std::size_t unreadOnServer(const reruvaz::test::DovecotServer& server, const std::string& folder)
{
    const auto messages = server.messages(folder);
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(), [](const reruvaz::test::DovecotServer::Message& message) {
            return std::find(message.flags.begin(), message.flags.end(), "\\Seen") == message.flags.end();
        }));
}

const MailMessage* storedMessage(const MailPersistenceSnapshot& state, const std::string& subject)
{
    for (const auto& message : state.messages) {
        if (message.subject == subject)
            return &message;
    }
    return nullptr;
}

} // namespace

void Journey::addAccountAndSync(int journey)
{
    // On the demo inbox, every contact and VIP mark is one of the demo's invented people.
    const MailPersistenceSnapshot onTheDemo = stored();
    const bool demoShown = std::any_of(onTheDemo.accounts.begin(), onTheDemo.accounts.end(),
        [](const MailAccount& account) { return account.isSampleAccount(); });
    person().click(inMainWindow({ .name = "Add IMAP / SMTP Account", .role = "push button" }));
    person().find(inAccountSheet({ .name = "Provider Preset", .role = "label" }));
    EXPECT_EQ(person().frameExtents(accountSheetTitle), noFrame);
    shot(journey, "sheet");
    person().click(inAccountSheet({ .name = "Custom IMAP / SMTP", .role = "push button" }));
    person().fill(inAccountSheet({ .name = "Ayşe Yılmaz" }), "Alice Example");
    person().fill(inAccountSheet({ .name = "ayse@example.com" }), address());
    person().fill(inAccountSheet({ .name = "Defaults to email address" }), imap().username());
    person().fill(inAccountSheet({ .name = "16-char App Password or IMAP password" }), password());
    person().fill(inAccountSheet({ .name = "Host", .section = "IMAP (Incoming)" }), imap().host());
    person().fill(inAccountSheet({ .name = "Port", .section = "IMAP (Incoming)" }), std::to_string(imap().tlsPort()));
    person().fill(inAccountSheet({ .name = "Host", .section = "SMTP (Outgoing)" }), imap().host());
    person().fill(
        inAccountSheet({ .name = "Port", .section = "SMTP (Outgoing)" }), std::to_string(smtp().implicitTLSPort()));
    shot(journey, "filled");

    person().click(inAccountSheet({ .name = "Test Connection", .role = "push button", .enabled = true }));
    person().find(inAccountSheet({ .name = "IMAP · OK", .contains = true }));
    person().find(inAccountSheet({ .name = "SMTP · OK", .contains = true }));
    shot(journey, "tested");
    // Both servers saw the person's login, over TLS.
    EXPECT_NE(imap().log().find("user=<alice>"), std::string::npos) << imap().log();
    const auto events = smtp().events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const reruvaz::test::SmtpTestServer::Event& event) {
        return event.kind == "auth" && event.success && event.login == "alice" && event.tls;
    }));

    person().click(inAccountSheet({ .name = "Save Account", .role = "push button", .enabled = true }));
    person().waitGone(inAccountSheet({}));
    ASSERT_TRUE(waitUntil([] {
        const auto state = stored();
        return state.accounts.size() == 1 && state.accounts[0].emailAddress == address();
    })) << "the saved account is not in "
        << MailStore::accountsFileName;
    const auto account = stored().accounts[0];
    if (demoShown) {
        // The demo left with the first account takes its people along: none is offered in To.
        EXPECT_FALSE(onTheDemo.contacts.empty() && onTheDemo.vipEmails.empty()) << storeListing();
        const auto demoPerson = [&](const std::string& email) {
            return std::any_of(onTheDemo.contacts.begin(), onTheDemo.contacts.end(), [&](const MailContact& contact) {
                return contact.email == email;
            }) || std::find(onTheDemo.vipEmails.begin(), onTheDemo.vipEmails.end(), email) != onTheDemo.vipEmails.end();
        };
        EXPECT_TRUE(waitUntil([&] {
            const auto state = stored();
            return std::none_of(state.contacts.begin(), state.contacts.end(), [&](const MailContact& contact) {
                return demoPerson(contact.email);
            }) && std::none_of(state.vipEmails.begin(), state.vipEmails.end(), demoPerson);
        })) << "the demo's people stayed after the first account was added: "
            << reruvaz::test::readAll(store() / MailStore::contactsFileName);
    }
    EXPECT_EQ(account.imapPort, imap().tlsPort());
    EXPECT_EQ(account.smtpPort, smtp().implicitTLSPort());
    EXPECT_EQ(account.username, imap().username());
    EXPECT_EQ(account.provider, MailProviderPreset::custom);
    // The password went to the keyring, and nowhere into the data folder.
    for (const auto& name : reruvaz::test::namesIn(store()))
        EXPECT_EQ(reruvaz::test::readAll(store() / name).find(password()), std::string::npos) << name;

    person().click(inMainWindow({ .name = "Sync", .role = "push button" }));
    EXPECT_TRUE(waitUntil([] {
        const auto state = stored();
        return storedMessage(state, "Quarterly numbers") && storedMessage(state, "Lunch plans")
            && storedMessage(state, "Weekend trip");
    })) << log();
    person().find(inMainWindow({ .name = "Quarterly numbers", .role = "list item", .contains = true }));
    shot(journey, "synced");
}

void Journey::startWithAccount(int journey)
{
    ASSERT_NO_FATAL_FAILURE(start());
    if (!hasMailAccount()) {
        ASSERT_NO_FATAL_FAILURE(addAccountAndSync(journey));
    }
}

namespace {

// 1. The first start on empty folders shows the demo inbox, and stores it.
TEST_F(Journey, FirstStartShowsTheDemoInbox)
{
    start();
    person().find(inMainWindow({ .name = "Sample Inbox", .role = "label" }));
    person().find(inMainWindow({ .name = "Clear Demo & Add Account", .role = "push button" }));
    person().find(inMainWindow({ .name = "Giriş Doğrulama Kodunuz", .role = "list item", .contains = true }));
    shot(1, "demo-inbox");
    quitWithCtrlQ();
    const auto state = stored();
    EXPECT_TRUE(state.accounts.size() == 1 && state.accounts[0].isSampleAccount() && !state.messages.empty())
        << storeListing();
}

// 8. The demo newsletter's "1-Click Unsubscribe" pill opens the List-Unsubscribe page, cleaned
// of tracking, in the desktop's browser, which asks the newsletter's site for it.
TEST_F(Journey, UnsubscribesFromTheDemoNewsletterWithOneClick)
{
    site().addRoute({ .path = "/unsubscribe",
        .headers = { { "Content-Type", "text/html" } },
        .body = "<p>You will get no more issues.</p>" });
    start();
    person().click(inMainWindow({ .name = "DevPulse Weekly - Issue #412", .role = "list item", .contains = true }));
    // The banner's pills take their places once the message's text is laid out under them.
    person().find(inMainWindow({ .name = "Send this issue to ZozoVoru", .contains = true }));
    shot(8, "newsletter");
    person().click(inMainWindow({ .name = "1-Click Unsubscribe", .role = "push button" }));
    ASSERT_TRUE(waitUntil([] {
        const auto pages = browsedPages();
        return std::find(pages.begin(), pages.end(), "200 https://devpulse.example/unsubscribe?u=demo-412")
            != pages.end();
    })) << "the browser did not fetch the unsubscribe page";
    const auto requests = site().requests();
    ASSERT_EQ(requests.size(), 1u) << "one click, one request";
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/unsubscribe?u=demo-412");
    EXPECT_EQ(requests[0].header("Host"), "devpulse.example");
    shot(8, "unsubscribed");
    quitWithCtrlQ();
}

// 9. A sibling application's compose command, written while the program was not running, is
// taken at the start: the composer comes up filled in, and nothing is sent.
TEST_F(Journey, ASiblingsComposeCommandWrittenBeforeTheStartOpensTheComposer)
{
    const reruvaz::ZirnSuiteCommandBus bus(suiteFolder());
    const reruvaz::ZirnSuiteCommandEnvelope command { reruvaz::Uuid::random(), std::chrono::system_clock::now(),
        reruvaz::ZirnSuiteApp::zozoVoru, reruvaz::ZirnSuiteApp::zeveZazi, reruvaz::ZirnSuiteCommandKind::mailCompose,
        std::nullopt, std::nullopt, "mailto:selin@example.test?subject=Reading%20list&body=Three%20links" };
    ASSERT_TRUE(bus.enqueue(command));
    const auto pending = bus.pendingCommandPath(reruvaz::ZirnSuiteApp::zeveZazi);
    ASSERT_TRUE(std::filesystem::exists(pending));
    const auto sent = smtp().messages().size();

    start();
    const auto to = person().find(inComposer({ .name = "name@example.com" }));
    EXPECT_EQ(to.text, "selin@example.test");
    const auto subject = person().find(inComposer({ .name = "Subject line…" }));
    EXPECT_EQ(subject.text, "Reading list");
    shot(9, "composer-from-command");
    EXPECT_FALSE(std::filesystem::exists(pending)) << "the command was not taken";
    person().press("Escape");
    person().waitGone(inComposer({}));
    quitWithCtrlQ();
    EXPECT_EQ(smtp().messages().size(), sent) << "a sibling's command sent mail";
}

// 3. A real account, added by clicking a preset, each field, "Test Connection" and "Save
// Account" against the suite's Dovecot and SMTP server; its mail comes in with a sync.
TEST_F(Journey, AddsAnAccountByClickingAndSyncsIt)
{
    start();
    ASSERT_NO_FATAL_FAILURE(addAccountAndSync(3));
    quitWithCtrlQ();
}

// 4. Opening a message marks it read on the server; archiving it moves it into the server's
// Archive folder.
TEST_F(Journey, OpensAMessageAndArchivesIt)
{
    ASSERT_NO_FATAL_FAILURE(startWithAccount(4));
    person().click(inMainWindow({ .name = "Quarterly numbers", .role = "list item", .contains = true }));
    person().find(inMainWindow({ .name = "The numbers are in.", .role = "label", .contains = true }));
    EXPECT_TRUE(waitUntil([] { return hasFlag(flagsOnServer("INBOX", "Quarterly numbers"), "\\Seen"); }))
        << "the message was not marked \\Seen on the server";
    shot(4, "opened");

    person().click(inMainWindow({ .name = "Archive (E)", .role = "push button" }));
    EXPECT_TRUE(waitUntil([] {
        return flagsOnServer("Archive", "Quarterly numbers") && !flagsOnServer("INBOX", "Quarterly numbers");
    })) << "the message did not move to the server's Archive folder";
    EXPECT_TRUE(hasFlag(flagsOnServer("Archive", "Quarterly numbers"), "\\Seen"));
    person().waitGone(inMainWindow({ .name = "Quarterly numbers", .role = "list item", .contains = true }));
    EXPECT_TRUE(waitUntil([] {
        const auto* message = storedMessage(stored(), "Quarterly numbers");
        return message && message->mailbox == MailMailboxKind::archive;
    }));
    shot(4, "archived");
    quitWithCtrlQ();
}

// 2. A message written by clicking each field, sent, taken back with the undo pill and sent again:
// the SMTP server receives it once, and the server's Sent folder keeps a copy.
TEST_F(Journey, ComposesSendsUndoesAndSendsAgain)
{
    ASSERT_NO_FATAL_FAILURE(startWithAccount(2));
    // The longest undo delay, set in Settings: the pill's eight seconds by default can pass on a
    // busy machine before a hand, or a screen reader, reaches its button.
    person().click(inMainWindow({ .name = "Settings (Ctrl+,)", .role = "push button" }));
    person().click(inSettings({ .name = "General", .role = "page tab" }));
    const auto longer = person().find(inSettings({ .name = "Increase: Undo-Send Delay", .role = "push button" }));
    for (int second = 8; second < 30; ++second)
        person().click(longer);
    person().find(inSettings({ .name = "30 sec", .role = "label" }));
    person().click(inSettings({ .name = "Close", .role = "push button" }));
    person().waitGone(inSettings({}));
    person().click(inMainWindow({ .name = "Compose", .role = "push button" }));
    // A known address typed into To shows its suggestion over the fields: nothing moves, the
    // composer keeps its size, and a click on Subject lands in Subject.
    const auto subjectAtOpening = person().find(inComposer({ .name = "Subject line…" }));
    const auto sizeAtOpening = person().windowSize("Compose Message");
    ASSERT_TRUE(sizeAtOpening.has_value());
    EXPECT_EQ(person().frameExtents("Compose Message"), noFrame);
    person().fill(inComposer({ .name = "name@example.com" }), "bora@example.test");
    person().find(inComposer({ .name = "bora@example.test", .role = "push button" }));
    shot(2, "suggestion");
    const auto subjectWithSuggestion = person().find(inComposer({ .name = "Subject line…" }));
    EXPECT_EQ(subjectWithSuggestion.x, subjectAtOpening.x);
    EXPECT_EQ(subjectWithSuggestion.y, subjectAtOpening.y);
    EXPECT_EQ(person().windowSize("Compose Message"), sizeAtOpening);
    person().fill(inComposer({ .name = "Subject line…" }), "Plans for Friday");
    EXPECT_EQ(person().find(inComposer({ .name = "name@example.com" })).text, "bora@example.test");
    EXPECT_EQ(person().windowSize("Compose Message"), sizeAtOpening);

    person().fill(inComposer({ .name = "name@example.com" }), "ece@example.test");
    person().fill(inComposer({ .name = "Message", .role = "text" }), "See you at noon.");
    shot(2, "written");

    person().click(inComposer({ .name = "Send Message", .role = "push button", .enabled = true }));
    // The pill stays for the undo delay: its button is clicked where it was found.
    const auto undo = person().find(inMainWindow({ .name = "Undo", .role = "push button" }));
    shot(2, "undo-pill");
    person().click(undo);
    // The message comes back into the composer as it was written.
    const auto to = person().find(inComposer({ .name = "name@example.com" }));
    EXPECT_EQ(to.text, "ece@example.test");
    const auto subject = person().find(inComposer({ .name = "Subject line…" }));
    EXPECT_EQ(subject.text, "Plans for Friday");
    EXPECT_EQ(person().frameExtents("Compose Message"), noFrame);
    shot(2, "undone");
    // The composer opened again takes clicks where it shows: Subject, clicked, takes the focus
    // and the typing.
    person().fill(inComposer({ .name = "Subject line…" }), "Plans for Friday");
    EXPECT_TRUE(smtp().messages().empty()) << "an undone message reached the SMTP server";

    person().click(inComposer({ .name = "Send Message", .role = "push button", .enabled = true }));
    person().waitGone(inComposer({}));
    ASSERT_TRUE(waitUntil([] { return !smtp().messages().empty(); })) << log();
    shot(2, "sent");
    const auto received = smtp().messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].rcptTos, std::vector<std::string> { "ece@example.test" });
    EXPECT_EQ(received[0].mailFrom, address());
    ASSERT_TRUE(received[0].parsed);
    EXPECT_EQ(received[0].parsed->subject, "Plans for Friday");
    EXPECT_NE(received[0].parsed->text.value_or("").find("See you at noon."), std::string::npos);
    EXPECT_TRUE(waitUntil([] { return flagsOnServer("Sent", "Plans for Friday").has_value(); }))
        << "no copy in the server's Sent folder";
    quitWithCtrlQ();
}

// 5. Each Settings tab and the plugins hub, opened by clicking; Settings from the command palette.
TEST_F(Journey, OpensEachSettingsTabAndThePluginsHub)
{
    struct Tab {
        const char* name;
        const char* shows;
        const char* picture;
    };
    const Tab tabs[] = {
        { "Accounts", "Connected Mail Accounts", "settings-accounts" },
        { "Templates & Contacts", "Harvested Contacts (", "settings-templates" },
        { "Privacy & Rules", "Zero-Pixel Privacy Shield", "settings-privacy" },
        { "AI & Credits", "AI Provider", "settings-ai" },
        { "General", "Behavior, Shortcuts & Language", "settings-general" },
        { "Version & Logs", "Release History (CHANGELOG)", "settings-version" },
    };
    start();
    person().click(inMainWindow({ .name = "Command Palette (Ctrl+K)", .role = "push button" }));
    person().fill({ .name = "Type a command or action…" }, "settings");
    shot(5, "palette");
    person().click(ControlQuery { .name = "Open Settings, Templates & Rules" });
    person().find(inSettings({ .name = "Accounts", .role = "page tab" }));
    EXPECT_EQ(person().frameExtents(settingsTitle), noFrame);
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.name);
        person().click(inSettings({ .name = tab.name, .role = "page tab" }));
        person().find(inSettings({ .name = tab.shows, .contains = true }));
        shot(5, tab.picture);
    }
    // Each sheet closes with its own close button.
    person().click(inSettings({ .name = "Close", .role = "push button" }));
    person().waitGone(inSettings({}));

    person().click(inMainWindow({ .name = "Plugins & ViveDozev Hub (Ctrl+Shift+P)", .role = "push button" }));
    const ControlQuery hubTitle { .name = "Plugins & ViveDozev Hub", .role = "label" };
    person().find(hubTitle);
    EXPECT_EQ(person().frameExtents("Plugins & ViveDozev Hub"), noFrame);
    shot(5, "plugins-hub");
    // A permission chip's tip gives the permission in words.
    person().hover(
        [] { return person().find({ .name = "Local Beacon" }); }, { .name = "Local Beacon", .role = "tool tip" });
    shot(5, "plugins-hub-permission-tip");
    person().click({ .name = "Close", .role = "push button", .section = "Plugins & ViveDozev Hub" });
    person().waitGone(hubTitle);
    quitWithCtrlQ();
}

// 10. Connected to the credit account with a token from its portal and with AI set to run on
// the credits, a summary billed by the gateway leaves the header's credits pill showing the
// balance the gateway reported, without a refresh by hand.
TEST_F(Journey, TheCreditsPillShowsTheBalanceLeftAfterABilledSummary)
{
    ASSERT_NO_FATAL_FAILURE(startWithAccount(10));
    person().find(inMainWindow({ .name = "Credits", .role = "push button" }));
    // Settings, AI & Credits: the account's token pasted, and AI on the credits.
    person().click(inMainWindow({ .name = "Settings (Ctrl+,)", .role = "push button" }));
    person().click(inSettings({ .name = "AI & Credits", .role = "page tab" }));
    person().click(inSettings({ .name = "Manual Token", .role = "push button" }));
    const std::string token = gateway().issueToken();
    person().fill(inSettings({ .name = "Paste davovav.com token…" }), token);
    person().click(inSettings({ .name = "Save", .role = "push button", .enabled = true }));
    person().click(inSettings({ .name = "Davovav Credits, davovav.com", .role = "push button" }));
    person().find(inSettings({ .name = "Automatically authenticated with your shared", .contains = true }));
    shot(10, "settings-credits");
    person().click(inSettings({ .name = "Close", .role = "push button" }));
    person().waitGone(inSettings({}));
    // The pill shows the account's balance: 5 USD, in credits of 1,000 micro-dollars.
    person().find(inMainWindow({ .name = "5,000", .role = "push button", .contains = true }));

    person().click(inMainWindow({ .name = "Weekend trip", .role = "list item", .contains = true }));
    person().click(inMainWindow({ .name = "3-Bullet Summary", .role = "push button", .enabled = true }));
    person().find(inMainWindow({ .name = "The trip is on", .contains = true }));
    // 5 USD less the 1.75 the call cost: 3,250 credits of 1,000 micro-dollars.
    person().find(inMainWindow({ .name = "3,250", .role = "push button", .contains = true }));
    shot(10, "balance-after-summary");
    const auto requests = gateway().control("/__control/requests");
    const auto chat = std::find_if(requests.begin(), requests.end(),
        [](const nlohmann::json& request) { return request.at("path") == "/v1/ai/chat/completions"; });
    ASSERT_NE(chat, requests.end()) << requests.dump();
    bool authorised = false;
    for (const auto& header : chat->at("headers"))
        authorised = authorised || (header.at(0) == "Authorization" && header.at(1) == "Bearer " + token);
    EXPECT_TRUE(authorised) << chat->dump();
    quitWithCtrlQ();
}

// 6. What was done is there after Ctrl+Q and a new start: the account, the read state and a
// draft left open in the composer.
TEST_F(Journey, QuitsWithCtrlQAndFindsEverythingAgain)
{
    ASSERT_NO_FATAL_FAILURE(startWithAccount(6));
    person().click(inMainWindow({ .name = "Lunch plans", .role = "list item", .contains = true }));
    person().find(inMainWindow({ .name = "Noon at the usual place?", .role = "label", .contains = true }));
    EXPECT_TRUE(waitUntil([] { return hasFlag(flagsOnServer("INBOX", "Lunch plans"), "\\Seen"); }));
    person().click(inMainWindow({ .name = "Compose", .role = "push button" }));
    person().fill(inComposer({ .name = "name@example.com" }), "fatma@example.test");
    person().fill(inComposer({ .name = "Subject line…" }), "Draft for later");
    person().click(inComposer({ .name = "Save Draft", .role = "push button" }));
    EXPECT_TRUE(waitUntil([] {
        const auto drafts = stored().drafts;
        return std::any_of(drafts.begin(), drafts.end(), [](const MailDraft& draft) {
            return draft.subject == "Draft for later" && draft.to == "fatma@example.test";
        });
    })) << storeListing();
    shot(6, "draft-saved");
    // Saved, the draft's composer closes. Ctrl+Q from an open composer, a window-modal sheet,
    // quits too, and what the composer holds is kept.
    person().waitGone(inComposer({}));
    person().click(inMainWindow({ .name = "Compose", .role = "push button" }));
    person().fill(inComposer({ .name = "Subject line…" }), "Second thoughts");
    quitWithCtrlQ(inComposer({ .name = "Subject line…" }));
    const auto state = stored();
    EXPECT_TRUE(std::any_of(state.drafts.begin(), state.drafts.end(),
        [](const MailDraft& draft) { return draft.subject == "Draft for later" && draft.to == "fatma@example.test"; }));
    EXPECT_TRUE(std::any_of(state.drafts.begin(), state.drafts.end(),
        [](const MailDraft& draft) { return draft.subject == "Second thoughts"; }))
        << "the composer open at Ctrl+Q lost its draft\n"
        << storeListing();
    const auto* lunch = storedMessage(state, "Lunch plans");
    ASSERT_TRUE(lunch);
    EXPECT_TRUE(lunch->isRead);

    start();
    person().find(inMainWindow({ .name = address(), .role = "push button" }));
    shot(6, "after-restart");
    // Read: the unread filter leaves the message out.
    person().click(inMainWindow({ .name = "Unread", .role = "check box" }));
    person().waitGone(inMainWindow({ .name = "Lunch plans", .role = "list item", .contains = true }));
    person().click(inMainWindow({ .name = "Unread", .role = "check box" }));
    person().find(inMainWindow({ .name = "Lunch plans", .role = "list item", .contains = true }));
    person().click(inMainWindow({ .name = "Drafts", .role = "page tab", .contains = true }));
    person().find(inMainWindow({ .name = "Draft for later", .contains = true }));
    shot(6, "draft-after-restart");
    quitWithCtrlQ();
}

// 7. A second launch with a mailto: link hands it to the running program, whose composer comes up
// filled in; the second launch ends at once.
TEST_F(Journey, ASecondLaunchWithAMailtoLinkFillsTheComposer)
{
    start();
    const auto second = launchAgain({ "mailto:gul@example.test?subject=Tickets%20for%20Saturday" });
    EXPECT_EQ(second.exitCode, 0) << second.stderrString();
    const auto to = person().find(inComposer({ .name = "name@example.com" }));
    EXPECT_EQ(to.text, "gul@example.test");
    const auto subject = person().find(inComposer({ .name = "Subject line…" }));
    EXPECT_EQ(subject.text, "Tickets for Saturday");
    shot(7, "composer-from-link");
    // Closed without sending, the message stays as a draft.
    person().press("Escape");
    person().waitGone(inComposer({}));
    quitWithCtrlQ();
    const auto drafts = stored().drafts;
    EXPECT_TRUE(std::any_of(drafts.begin(), drafts.end(), [](const MailDraft& draft) {
        return draft.to == "gul@example.test" && draft.subject == "Tickets for Saturday";
    })) << storeListing();
}

// 11. New mail waits in the tray. With a tray on the desktop, the window closed leaves the program
// there; a click on its icon opens the popover with the unread count, the latest one-time code and
// the newest unread conversations. One clicked there opens in the window, read on the server too,
// and the tray counts one fewer. Escape, or a click elsewhere, closes the popover; the tray's menu
// quits.
TEST_F(Journey, TheTrayPopoverOpensAnUnreadConversation)
{
    struct Arrival {
        const char* from;
        const char* subject;
        const char* body;
        std::chrono::minutes ago;
    };
    // Newest first, as the popover lists them; all newer than the mail of the days before.
    const Arrival arrivals[] = {
        { "Sign-in Service <no-reply@signin.example.test>", "Your verification code",
            "Your verification code is 482913. It expires in 10 minutes.", 2min },
        { "Selin Aydin <selin@example.test>", "Ferry times", "The ferry leaves at 7:40.", 40min },
        { "Emre Sahin <emre@example.test>", "Book club on Thursday", "Chapter four, at my place.", 90min },
    };
    const auto now = std::chrono::system_clock::now();
    for (const auto& arrival : arrivals) {
        imap().append("INBOX",
            std::string("From: ") + arrival.from + "\r\nTo: alice@example.test\r\nSubject: " + arrival.subject
                + "\r\nDate: " + MIMEComposer::formatRFC5322Date(now - arrival.ago) + "\r\nMessage-ID: <"
                + std::to_string(arrival.ago.count()) + "-tray@example.test>\r\n\r\n" + arrival.body + "\r\n");
    }
    const std::string code = "482913";
    const auto& opened = arrivals[1];
    const auto rowName = [](const Arrival& arrival) {
        const std::string from = arrival.from;
        return from.substr(0, from.find(" <")) + " — " + arrival.subject;
    };

    const reruvaz::test::DesktopTray tray(desktop());
    ASSERT_NO_FATAL_FAILURE(startWithAccount(11));
    person().click(inMainWindow({ .name = "Sync", .role = "push button" }));
    ASSERT_TRUE(waitUntil([&] {
        const auto state = stored();
        return std::all_of(std::begin(arrivals), std::end(arrivals),
            [&](const Arrival& arrival) { return storedMessage(state, arrival.subject) != nullptr; });
    })) << log();
    const auto unread = unreadOnServer(imap(), "INBOX");
    ASSERT_GE(unread, std::size(arrivals));

    // Closed, the window goes; the program stays in the tray.
    person().click(inMainWindow({ .name = "Close", .role = "push button" }));
    person().waitGone(inMainWindow({}));
    // The tray's icon says how much is unread as the pointer rests on it, and opens the popover.
    const auto trayTip = [](std::size_t count) {
        return ControlQuery {
            .name = "ZeveZazi · " + std::to_string(count) + " unread · ", .role = "tool tip", .contains = true
        };
    };
    const auto trayIcon = [] { return person().trayItem("ZeveZazi"); };
    person().hover(trayIcon, trayTip(unread));
    const ControlQuery counted { .name = std::to_string(unread) + " unread · ", .role = "label", .contains = true };
    person().click(trayIcon());
    person().find(counted);
    const auto card
        = person().find({ .name = "Latest OTP (Sign-in Service)", .role = "push button", .contains = true });
    EXPECT_NE(card.name.find(code), std::string::npos) << card.name;
    // The newest conversations on top, in order.
    int above = card.y;
    for (const auto& arrival : arrivals) {
        SCOPED_TRACE(arrival.subject);
        const auto row = person().find({ .name = rowName(arrival), .role = "push button" });
        EXPECT_GT(row.y, above);
        above = row.y;
    }
    shot(11, "popover");

    person().click(ControlQuery { .name = rowName(opened), .role = "push button" });
    person().waitGone(counted);
    person().find(inMainWindow({ .name = opened.subject, .role = "label" }));
    person().find(inMainWindow({ .name = opened.body, .role = "label", .contains = true }));
    EXPECT_TRUE(waitUntil([&] { return hasFlag(flagsOnServer("INBOX", opened.subject), "\\Seen"); }))
        << "the conversation opened from the tray was not marked \\Seen on the server";
    shot(11, "opened-from-tray");

    // The tray counts the conversation read; the popover lists it no more. Escape closes it.
    person().hover(trayIcon, trayTip(unread - 1));
    shot(11, "tray-tooltip-after-reading");
    const ControlQuery countedAfter {
        .name = std::to_string(unread - 1) + " unread · ", .role = "label", .contains = true
    };
    person().click(trayIcon());
    person().find(countedAfter);
    person().find({ .name = rowName(arrivals[0]), .role = "push button" });
    EXPECT_FALSE(person().look({ .name = rowName(opened), .role = "push button" }));
    shot(11, "popover-after-reading");
    person().press("Escape");
    person().waitGone(countedAfter);

    // A click elsewhere closes it too.
    person().click(trayIcon());
    person().find(countedAfter);
    person().click(inMainWindow({ .name = "ZeveZazi", .role = "label" }));
    person().waitGone(countedAfter);
    shot(11, "popover-closed");

    // With the window closed again, the tray's menu quits the program.
    person().click(inMainWindow({ .name = "Close", .role = "push button" }));
    person().waitGone(inMainWindow({}));
    person().rightClick(trayIcon());
    const auto quit = person().find({ .name = "Quit ZeveZazi", .role = "menu item" });
    shot(11, "tray-menu");
    person().click(quit);
    expectQuit("the tray menu's Quit ZeveZazi");
}

} // namespace
} // namespace zevezazi::test
