#pragma once

// The reader documents of the shown HTML messages: each message's body sanitised and wrapped for
// the sandboxed view with the reader's settings. Sanitising a large newsletter takes far longer
// than a frame, so documents are made on a worker thread and handed over on the main thread when
// ready; one is kept per message while its inputs stay the same, so redraws reuse it.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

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
        reruvaz::ZirnLanguage language = reruvaz::ZirnLanguage::en; // of the note on a body that cannot be read
        bool operator==(const Settings&) const = default;
    };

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

    explicit MailReaderDocuments(ReadyHandler onReady, QObject* parent = nullptr);
    ~MailReaderDocuments() override;

    // The ready result for the message's current body and these settings; none while it is being
    // made, in which case it is asked for (once per body and settings) and the handler follows.
    std::optional<Ready> request(const MailMessage& message, const Settings& settings);
    // Forgets every message not in `messageIDs`; their late results are dropped.
    void keepOnly(const std::set<reruvaz::Uuid>& messageIDs);
    void clear();

private:
    struct Entry {
        std::size_t bodyHash = 0;
        Settings settings;
        std::uint64_t ticket = 0;
        bool ready = false;
        bool failed = false;
        std::string document;
        std::string plainText;
    };
    struct Mailbox;

    void deliver(const reruvaz::Uuid& messageID, std::uint64_t ticket, std::optional<std::string> document);

    ReadyHandler m_onReady;
    std::shared_ptr<Mailbox> m_mailbox;
    std::map<reruvaz::Uuid, Entry> m_entries;
    std::uint64_t m_nextTicket = 0;
};

} // namespace zevezazi
