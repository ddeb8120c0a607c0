#pragma once

// The reader documents of the shown HTML messages: each message's body sanitised and wrapped for
// the sandboxed view with the reader's settings. Sanitising a large newsletter takes far longer
// than a frame, so documents are made on a worker thread and handed over on the main thread when
// ready; one is kept per message while its inputs stay the same, so redraws reuse it. The privacy
// banner's article link is searched for there too: the search goes over the whole body, a large
// message's megabytes in about 0.2 s.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

struct MailMessage;

class MailReaderDocuments final : public QObject {
public:
    // The settings a document is made with.
    struct Settings {
        bool blockTrackingPixels = false;
        bool remoteImagesAllowed = false;
        bool darkMode = false;
        // Of the note on a body that cannot be read and of the badges of blocked images.
        reruvaz::ZirnLanguage language = reruvaz::ZirnLanguage::en;
        bool operator==(const Settings&) const = default;
    };

    // The page of a sanitised body on the paper asked for. On the dark paper, mail that sets its
    // own colours is drawn on the light paper turned dark as a whole: its colours assume a light
    // page, and its black text vanished on the dark one.
    static std::string document(std::string_view sanitizedHTML, bool darkMode, bool blockExternalImages);

    // What the view is given once a document is ready: the document, or none when it could not
    // be made (the view then shows `plainText`).
    struct Ready {
        const std::string* document = nullptr;
        const std::string* plainText = nullptr;
        bool remoteImagesAllowed = false;
    };

    // Called on the main thread each time a document asked for is ready or has failed, with the
    // message's id. Never called for a message forgotten meanwhile, nor for settings replaced
    // meanwhile.
    using ReadyHandler = std::function<void(const reruvaz::Uuid& messageID, const Ready& ready)>;

    // The first article link of a message's body (MailMessage::primaryArticleURL); none when it
    // has none or its body cannot be read.
    struct ArticleLink {
        std::optional<std::string> url;
    };
    // Called on the main thread when the article link of the message last asked for is known.
    // Never called for a message asked for before another, nor for bodies replaced meanwhile.
    using ArticleLinkHandler = std::function<void(const reruvaz::Uuid& messageID)>;

    MailReaderDocuments(ReadyHandler onReady, ArticleLinkHandler onArticleLink, QObject* parent = nullptr);
    ~MailReaderDocuments() override;

    // The ready result for the message's current bodies and these settings; none while it is being
    // made, in which case it is asked for (once per bodies and settings) and the handler follows.
    // The bodies are read on the worker too (a body left in the store's file is decoded there);
    // they are told apart from the ones of the entry without reading them. A body that could not
    // be read is read again at the next request, in case the reading recovers.
    std::optional<Ready> request(const MailMessage& message, const Settings& settings);
    // Forgets every message not in `messageIDs`; their late results are dropped.
    void keepOnly(const std::set<reruvaz::Uuid>& messageIDs);
    // The article link of the message's current bodies; none while they are being searched, in
    // which case the search is started (once per bodies) and the link handler follows. Only the
    // last message asked for is kept: the banner shows one conversation's latest message.
    std::optional<ArticleLink> articleLink(const std::shared_ptr<const MailMessage>& message);
    void clear();

private:
    struct Bodies;
    struct Made;
    struct Entry {
        std::shared_ptr<const Bodies> bodies; // the ones the document is made of
        Settings settings;
        std::uint64_t ticket = 0;
        bool ready = false;
        bool failed = false;
        bool unreadable = false;
        std::string document;
        std::string plainText;
    };
    struct LinkSearch {
        std::shared_ptr<const MailMessage> message; // whose bodies were searched
        std::uint64_t ticket = 0;
        std::optional<ArticleLink> found;
    };
    struct Mailbox;

    void deliver(const reruvaz::Uuid& messageID, std::uint64_t ticket, Made made);
    void deliverArticleLink(std::uint64_t ticket, std::optional<std::string> url);

    ReadyHandler m_onReady;
    ArticleLinkHandler m_onArticleLink;
    std::optional<LinkSearch> m_linkSearch;
    std::shared_ptr<Mailbox> m_mailbox;
    std::map<reruvaz::Uuid, Entry> m_entries;
    std::uint64_t m_nextTicket = 0;
};

} // namespace zevezazi
