#include "ZeveZaziApp/Views/Reader/MailReaderDocuments.h"

#include <QMetaObject>

#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldReaderDocument.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

namespace zevezazi {

// Where a worker hands its result over. The owner is cleared under the lock before it goes, so a
// worker never posts to a destroyed object; a result posted just before is discarded with the
// owner's pending events.
struct MailReaderDocuments::Mailbox {
    std::mutex mutex;
    MailReaderDocuments* owner = nullptr;

    // Runs `deliver` with the owner on the main thread, unless the owner is gone by then.
    template <class Deliver> void handOver(Deliver deliver)
    {
        std::lock_guard lock(mutex);
        if (auto* target = owner)
            QMetaObject::invokeMethod(
                target, [target, deliver = std::move(deliver)]() mutable { deliver(*target); }, Qt::QueuedConnection);
    }
};

namespace {

// Whether a body sets a colour of its own: a style's colour or background, or an old colour
// attribute. Lower-case ASCII is enough: CSS and HTML names are ASCII.
bool setsOwnColours(std::string_view html)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t at = 0; at < html.size(); ++at) {
        const auto startsHere = [&](std::string_view word) {
            if (html.size() - at < word.size())
                return false;
            for (std::size_t i = 0; i < word.size(); ++i)
                if (lower(html[at + i]) != word[i])
                    return false;
            return true;
        };
        for (const std::string_view word : { std::string_view("color"), std::string_view("background") }) {
            if (!startsHere(word))
                continue;
            // "color:" and "color=" (after spaces), also as "bgcolor=" and "background-color:".
            std::size_t after = at + word.size();
            if (word == "background" && after < html.size() && html[after] == '-')
                continue; // read again at its "color"
            while (after < html.size() && (html[after] == ' ' || html[after] == '\t'))
                ++after;
            if (after < html.size() && (html[after] == ':' || html[after] == '='))
                return true;
        }
    }
    return false;
}

// The whole light page turned dark, hues kept (inverted, then turned half way round the colour
// wheel); pictures are turned back so that they look as sent. The style sheet allows inline
// styles, and nothing here runs.
constexpr std::string_view darkenedPageStyle = "<style>\n"
                                               "  html { background: #0D1A2F; }\n"
                                               "  body { filter: invert(0.92) hue-rotate(180deg); }\n"
                                               "  img, picture, video, svg, [style*=\"background-image\"] {"
                                               " filter: invert(1) hue-rotate(180deg); }\n"
                                               "</style>\n";

} // namespace

std::string MailReaderDocuments::document(std::string_view sanitizedHTML, bool darkMode, bool blockExternalImages)
{
    if (!darkMode || !setsOwnColours(sanitizedHTML))
        return PrivacyShieldEngine::wrapForSandboxedWebView(sanitizedHTML, darkMode, blockExternalImages);
    std::string page = PrivacyShieldEngine::wrapForSandboxedWebView(sanitizedHTML, false, blockExternalImages);
    // The head ends before the body the sanitised text goes into.
    if (const auto head = page.find("</head>"); head != std::string::npos)
        page.insert(head, darkenedPageStyle);
    return page;
}

MailReaderDocuments::MailReaderDocuments(ReadyHandler onReady, ArticleLinkHandler onArticleLink, QObject* parent)
    : QObject(parent)
    , m_onReady(std::move(onReady))
    , m_onArticleLink(std::move(onArticleLink))
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->owner = this;
}

MailReaderDocuments::~MailReaderDocuments()
{
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->owner = nullptr;
}

// Copies of a message's bodies, shared by its entry and the worker making its document: a body
// held in memory is copied once, one left in the store's file is only its place there.
struct MailReaderDocuments::Bodies {
    MailStoredText html;
    MailStoredText plainText;
};

// What the worker made of the bodies.
struct MailReaderDocuments::Made {
    std::optional<std::string> document; // none when it could not be made
    std::string plainText;
    bool unreadable = false; // the HTML body could not be read back from the store's file
};

std::optional<MailReaderDocuments::Ready> MailReaderDocuments::request(
    const MailMessage& message, const Settings& settings)
{
    auto [found, isNew] = m_entries.try_emplace(message.id);
    auto& entry = found->second;
    // Told apart without reading: a body left in the store's file by its place there, one held in
    // memory by its bytes (a changed body is never taken for the shown one).
    if (!isNew && !entry.unreadable && entry.settings == settings && entry.bodies->html.isKnownSame(message.htmlBody)
        && entry.bodies->plainText.isKnownSame(message.plainTextBody)) {
        if (!entry.ready)
            return std::nullopt;
        return Ready { entry.failed ? nullptr : &entry.document, &entry.plainText, settings.remoteImagesAllowed };
    }
    // A result still on its way for the old bodies or settings no longer matches this ticket.
    auto bodies = std::make_shared<const Bodies>(Bodies { message.htmlBody, message.plainTextBody });
    entry = Entry { bodies, settings, ++m_nextTicket, false, false, false, {}, {} };
    const auto authBadge = message.privacyReport.authBadge;
    reruvaz::WorkerPool::shared().post(
        [mailbox = m_mailbox, id = message.id, ticket = entry.ticket, bodies = std::move(bodies), settings, authBadge] {
            Made made;
            std::string read;
            std::string_view html;
            try {
                html = bodies->html.view(read);
            } catch (const MailStoredTextError& error) {
                // Shown as plain text that says why.
                made.unreadable = true;
                made.plainText = readerpane::unreadableBodyText(error.what(), bodies->plainText, settings.language);
            }
            if (!made.unreadable) {
                made.plainText = readerpane::plainBodyOrError(bodies->plainText, settings.language);
                try {
                    const auto sanitized = PrivacyShieldEngine::analyzeAndSanitize(
                        html, settings.blockTrackingPixels, !settings.remoteImagesAllowed, authBadge);
                    made.document = PrivacyShieldEngine::withBlockedImagePlaceholdersIn(
                        document(sanitized.sanitizedHTML, settings.darkMode, !settings.remoteImagesAllowed),
                        settings.language);
                } catch (const std::exception&) {
                    // A body the sanitiser cannot get through (its matching bounds) is shown as
                    // plain text, never raw.
                }
            }
            mailbox->handOver([id, ticket, made = std::move(made)](
                                  MailReaderDocuments& owner) mutable { owner.deliver(id, ticket, std::move(made)); });
        });
    return std::nullopt;
}

void MailReaderDocuments::deliver(const reruvaz::Uuid& messageID, std::uint64_t ticket, Made made)
{
    const auto found = m_entries.find(messageID);
    if (found == m_entries.end() || found->second.ticket != ticket)
        return;
    auto& entry = found->second;
    entry.ready = true;
    entry.failed = !made.document;
    entry.unreadable = made.unreadable;
    entry.document = made.document ? std::move(*made.document) : std::string {};
    entry.plainText = std::move(made.plainText);
    if (m_onReady)
        m_onReady(messageID,
            Ready { entry.failed ? nullptr : &entry.document, &entry.plainText, entry.settings.remoteImagesAllowed });
}

void MailReaderDocuments::keepOnly(const std::set<reruvaz::Uuid>& messageIDs)
{
    std::erase_if(m_entries, [&](const auto& entry) { return !messageIDs.contains(entry.first); });
}

std::optional<MailReaderDocuments::ArticleLink> MailReaderDocuments::articleLink(
    const std::shared_ptr<const MailMessage>& message)
{
    // A message replaced by a copy with the same bodies (a star, a read flag) keeps its link;
    // texts left in the store's file compare by their place there, without reading them.
    if (m_linkSearch) {
        const MailMessage& searched = *m_linkSearch->message;
        if (&searched == message.get()
            || (searched.id == message->id && searched.htmlBody.isKnownSame(message->htmlBody)
                && searched.plainTextBody.isKnownSame(message->plainTextBody))) {
            m_linkSearch->message = message;
            return m_linkSearch->found;
        }
    }
    // A result still on its way for another message, or for these bodies' former ones, no longer
    // matches this ticket.
    m_linkSearch = LinkSearch { message, ++m_nextTicket, std::nullopt };
    reruvaz::WorkerPool::shared().post([mailbox = m_mailbox, ticket = m_linkSearch->ticket, message] {
        std::optional<std::string> url;
        try {
            url = message->primaryArticleURL();
        } catch (const MailStoredTextError&) {
            // A body that can no longer be read has no article link to offer; the message card
            // says why the body is missing.
        }
        mailbox->handOver([ticket, url = std::move(url)](MailReaderDocuments& owner) mutable {
            owner.deliverArticleLink(ticket, std::move(url));
        });
    });
    return std::nullopt;
}

void MailReaderDocuments::deliverArticleLink(std::uint64_t ticket, std::optional<std::string> url)
{
    if (!m_linkSearch || m_linkSearch->ticket != ticket)
        return;
    m_linkSearch->found = ArticleLink { std::move(url) };
    if (m_onArticleLink)
        m_onArticleLink(m_linkSearch->message->id);
}

void MailReaderDocuments::clear()
{
    m_entries.clear();
    m_linkSearch.reset();
}

} // namespace zevezazi
