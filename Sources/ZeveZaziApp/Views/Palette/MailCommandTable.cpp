#include "ZeveZaziApp/Views/Palette/MailCommandTable.h"

#include <string_view>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/AI/MailAIService.h"

namespace zevezazi {

namespace {

using reruvaz::ZirnLanguage;
using reruvaz::zirnText;

struct Pair {
    std::string_view en;
    std::string_view tr;
};

} // namespace

std::vector<MailCommandItem> buildMailCommands(const MailCommandContext& context)
{
    const auto text = [&](Pair pair) { return zirnText(pair.en, pair.tr, context.language); };
    const auto item = [&](Pair title, std::string subtitle, std::string_view symbol, std::string_view shortcut,
                          MailCommandAction action) {
        return MailCommandItem { text(title), std::move(subtitle), std::string(symbol), std::string(shortcut), action };
    };
    using A = MailCommandAction;

    std::vector<MailCommandItem> items;
    items.reserve(27);
    items.push_back(item({ "Compose New Email", "Yeni E-Posta Yaz" },
        text({ "Markdown HTML Composer + Templates + Undo-Send", "Markdown HTML Düzenleyici + Şablonlar + Geri Alma" }),
        "square.and.pencil", "C / Ctrl+N", A::compose));
    items.push_back(item({ "Sync All IMAP Accounts", "Tüm IMAP Hesaplarını Senkronize Et" },
        text({ "Incremental UID sync & folder discovery", "Artımlı UID eşitleme ve klasör keşfi" }),
        "arrow.triangle.2.circlepath", "Ctrl+R", A::syncAllAccounts));
    items.push_back(
        item({ "Open VIP Senders Inbox", "VIP Gönderenler Kutusunu Aç" }, "is:vip", "crown.fill", "", A::openVIPInbox));
    items.push_back(item({ "Open Scheduled Outbox", "Zamanlanan Gönderimleri Aç" },
        text({ "Inspect, edit or send queued emails", "Planlanan e-postaları incele, düzenle veya gönder" }),
        "calendar.badge.clock", "", A::openScheduledOutbox));
    items.push_back(item({ "Mark All Visible as Read", "Görünümdeki Tümünü Okundu İşaretle" },
        text({ "Instant Inbox Zero sweep", "Tek tıkla okundu işaretleme" }), "envelope.open.fill", "",
        A::markAllVisibleAsRead));
    items.push_back(
        item({ "Toggle List Density (Comfortable / Compact)", "Liste Yoğunluğunu Değiştir (Rahat / Kompakt)" },
            context.compactListDensity ? text({ "Compact", "Kompakt" }) : text({ "Comfortable", "Rahat" }), "list.dash",
            "", A::toggleListDensity));
    items.push_back(item({ "Toggle Reader Dark / Light Paper", "Okuyucu Koyu / Açık Kağıt Modu" },
        context.readerDarkMode ? text({ "Switch to Crisp Light Paper", "Açık Kağıt moduna geç" })
                               : text({ "Switch to Dudi Riziri Dark Paper", "Koyu Kağıt moduna geç" }),
        context.readerDarkMode ? "sun.max.fill" : "moon.stars.fill", "", A::toggleReaderDarkPaper));
    items.push_back(item(
        { "Show Unread Only", "Yalnızca Okunmamışları Göster" }, "is:unread", "envelope.badge", "", A::showUnreadOnly));
    items.push_back(item(
        { "Show OTP / 2FA Emails", "OTP / 2FA E-Postalarını Göster" }, "has:otp", "key.fill", "", A::showOTPMails));
    items.push_back(item({ "Open Plugins & ViveDozev Hub", "Eklentiler & ViveDozev Merkezini Aç" },
        text({ "Built-in & third-party plugins, SHA-256 trust, Developer SDK",
            "Yerleşik & harici eklentiler, SHA-256 güven, Geliştirici SDK" }),
        "puzzlepiece.extension.fill", "Ctrl+Shift+P", A::openPluginsHub));
    items.push_back(item({ "Open ViveDozev Live Open Dashboard", "ViveDozev Canlı Açılma Takibini Aç" },
        text({ "Live HTTP beacon server, tracked sent emails & Cloudflare Worker",
            "Canlı HTTP takip sunucusu, açılan mailler ve Cloudflare Worker" }),
        "eye.circle.fill", "", A::openLiveOpenDashboard));
    items.push_back(item({ "Poll Remote ViveDozev Events", "Uzak ViveDozev Olaylarını Çek" },
        text({ "Fetch new open & click events from remote relay",
            "Uzak sunucudan yeni açılma ve tıklama olaylarını eşitle" }),
        "arrow.down.circle.fill", "", A::pollRemoteTrackerEvents));
    items.push_back(item({ "Open Receipts & Invoices Analytics", "Fatura & Abonelik Analizini Aç" },
        text({ "Currency breakdown & CSV export", "Para birimi özeti ve CSV aktarımı" }), "chart.pie.fill",
        "Ctrl+Shift+R", A::openReceipts));
    items.push_back(item({ "Import .eml or .mbox Files", ".eml veya .mbox Dosyası İçe Aktar" },
        text({ "Parse RFC 5322 archives locally", "RFC 5322 arşivlerini yerelde ayrıştır" }),
        "tray.and.arrow.down.fill", "Ctrl+I", A::importMailFiles));
    items.push_back(item({ "Add IMAP / SMTP Account", "IMAP / SMTP Hesabı Ekle" },
        text({ "Password or XOAUTH2 · Gmail, iCloud, Outlook, Fastmail, Proton",
            "Parola veya XOAUTH2 · Gmail, iCloud, Outlook, Fastmail, Proton" }),
        "person.badge.plus", "", A::addAccount));
    items.push_back(item({ "Connect RezuZive Local AI Gateway", "RezuZive Yerel AI Ağ Geçidini Bağla" },
        std::string(MailAIService::rezuZiveEndpoint), "brain.head.profile", "", A::connectLocalAI));
    items.push_back(item({ "Open Settings, Templates & Rules", "Ayarlar, Şablonlar & Kuralları Aç" },
        text({ "Templates, VIPs, Contacts, Privacy Shield, AI", "Şablonlar, VIP, Kişiler, İzleyici Kalkanı, AI" }),
        "gearshape.fill", "Ctrl+,", A::openSettings));
    items.push_back(item({ "Switch Language (EN / TR)", "Dili Değiştir (TR / EN)" },
        text({ "Türkçe'ye geç", "Switch to English" }), "globe", "", A::switchLanguage));

    if (!context.selectedThreadSubject)
        return items;

    const std::string& subject = *context.selectedThreadSubject;
    std::vector<MailCommandItem> thread;
    thread.push_back(item(
        { "Archive Current Thread", "Seçili Yazışmayı Arşivle" }, subject, "archivebox.fill", "E", A::archiveThread));
    thread.push_back(
        item({ "Reply All", "Tümünü Yanıtla" }, subject, "arrowshape.turn.up.left.2.fill", "Shift+R", A::replyAll));
    thread.push_back(item({ "Assign Labels", "Etiket Uygula" }, subject, "tag.fill", "L", A::assignLabels));
    thread.push_back(item({ "Mute / Unmute Thread", "Yazışmayı Sessize Al / Aç" }, subject, "speaker.slash.fill", "M",
        A::toggleMuteThread));
    thread.push_back(
        item({ "AI 3-Bullet Summary", "AI ile 3 Maddede Özetle" }, subject, "sparkles", "", A::summarizeThread));
    thread.push_back(
        item({ "Snooze Thread (Custom)", "Yazışmayı Ertele (Özel)" }, subject, "clock.fill", "H", A::snoozeThread));
    thread.push_back(item({ "Remind in 3 Days if No Reply", "Yanıt Gelmezse 3 Gün Sonra Hatırlat" }, subject,
        "clock.arrow.circlepath", "", A::remindIn3Days));
    if (context.latestMessageSubject) {
        thread.push_back(item({ "View Raw Headers & MIME Source", "Ham Başlıklar & MIME Kaynağını Gör" },
            *context.latestMessageSubject, "doc.text.magnifyingglass", "", A::viewRawSource));
        thread.push_back(item({ "Export Selected Message as .eml", "Seçili Mesajı .eml Olarak Dışa Aktar" },
            *context.latestMessageSubject, "square.and.arrow.up", "", A::exportMessageEML));
    }
    items.insert(items.begin() + 1, std::make_move_iterator(thread.begin()), std::make_move_iterator(thread.end()));
    return items;
}

std::vector<MailCommandItem> filterMailCommands(const std::vector<MailCommandItem>& items, const QString& query)
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return items;
    std::vector<MailCommandItem> kept;
    for (const auto& item : items) {
        // QString::toLower is Unicode's default mapping, the same in every locale.
        if (QString::fromStdString(item.title).toLower().contains(needle)
            || QString::fromStdString(item.subtitle).toLower().contains(needle))
            kept.push_back(item);
    }
    return kept;
}

} // namespace zevezazi
