#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

#include <iterator>
#include <stdexcept>
#include <utility>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

// What the reader has handed over and the main thread not yet taken. One landing is posted at a
// time: while the main thread is busy, batches gather and land together.
struct DuruVuvezoViewModel::MessageLoad {
    std::mutex mutex;
    std::vector<SharedMailMessage> arrived;
    std::optional<MailMessagesLoad> result; // once the whole file is read
    bool landingPosted = false;
};

void DuruVuvezoViewModel::startMessageLoad()
{
    m_messageLoad = std::make_shared<MessageLoad>();
    messagesLoading.set(std::size_t { 0 });
    const auto handOver = [weak = weak_from_this(), load = m_messageLoad](const std::function<void()>& fill) {
        bool post = false;
        {
            std::lock_guard lock(load->mutex);
            fill();
            post = !std::exchange(load->landingPosted, true);
        }
        if (!post)
            return;
        try {
            reruvaz::MainActor::post([weak] {
                if (const auto self = weak.lock())
                    self->landLoadedMessages();
            });
        } catch (const std::logic_error&) {
            // The main loop is gone: finishMessageLoadNow() lands it, or no one wants it.
        }
    };
    // The stored marks are settled against the messages as they are read.
    m_messageLoader = std::thread([store = m_store, load = m_messageLoad, marks = m_syncMarks, handOver]() mutable {
        MailMessagesLoad result = store->loadMessages(std::move(marks), [&](std::vector<MailMessage>&& batch) {
            // Shared here, so the main thread only appends pointers.
            std::vector<SharedMailMessage> shared;
            shared.reserve(batch.size());
            for (MailMessage& message : batch)
                shared.push_back(std::make_shared<const MailMessage>(std::move(message)));
            handOver([&] {
                if (load->arrived.empty())
                    load->arrived = std::move(shared);
                else
                    load->arrived.insert(load->arrived.end(), std::make_move_iterator(shared.begin()),
                        std::make_move_iterator(shared.end()));
            });
        });
        handOver([&] { load->result = std::move(result); });
    });
}

void DuruVuvezoViewModel::landLoadedMessages()
{
    const std::shared_ptr<MessageLoad> load = m_messageLoad;
    if (!load)
        return;
    std::vector<SharedMailMessage> arrived;
    std::optional<MailMessagesLoad> result;
    {
        std::lock_guard lock(load->mutex);
        arrived = std::exchange(load->arrived, {});
        result = std::exchange(load->result, std::nullopt);
        load->landingPosted = false;
    }
    if (!arrived.empty()) {
        m_loadedMessageCount += arrived.size();
        // Appended behind anything added meanwhile (a sent copy), so that no edit is overwritten.
        const bool landing = std::exchange(m_landingLoadedMessages, true);
        messages.modify([&](std::vector<SharedMailMessage>& list) {
            list.insert(list.end(), std::make_move_iterator(arrived.begin()), std::make_move_iterator(arrived.end()));
        });
        m_landingLoadedMessages = landing;
        messagesLoading.set(m_loadedMessageCount);
    }
    if (result)
        finishMessageLoad(std::move(*result));
}

void DuruVuvezoViewModel::finishMessageLoad(MailMessagesLoad&& result)
{
    if (m_messageLoader.joinable())
        m_messageLoader.join();
    m_messageLoad.reset();
    // No sync ran meanwhile, so the marks in memory are the stored ones the reader settled.
    m_syncMarks = std::move(result.syncMarks);
    if (!result.notices.empty())
        reportLoadNotices(result.notices);
    messagesLoading.set(std::nullopt);
    addStarterInboxIfEmpty();
    harvestContactsInBackground();
    m_contactsStale = false;
    if (!selectedThreadID->has_value())
        selectFirstVisibleThread();
    // What changed while the messages were read (the reader stored the settled marks itself).
    persistAll();
    if (m_quittingDuringLoad)
        return;
    startNextImport();
    if (std::exchange(m_syncAfterLoad, false))
        syncAllAccounts(false);
}

void DuruVuvezoViewModel::finishMessageLoadNow()
{
    if (!m_messageLoad)
        return;
    m_quittingDuringLoad = true;
    if (m_messageLoader.joinable())
        m_messageLoader.join();
    landLoadedMessages();
}

} // namespace zevezazi
