#include "ZeveZaziCore/Samples/MailStarterSamples.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/Models/MailConstants.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Triage/TriageCalendar.h"

namespace zevezazi::starter {

namespace {

using namespace std::chrono_literals;

// Sample 0 opens the team thread; sample 1 answers it, and the demo account's VIP is sample 0's
// sender, who also receives the scheduled draft.
constexpr std::string_view teamLeadAddress = "elif.yildiz@kuzeylabs.example";
constexpr std::string_view teamLeadFirstName = "Elif";

constexpr std::array<StarterSample, 8> samples { {
    // 0: team thread, first message (Turkish).
    { R"(Return-Path: <elif.yildiz@kuzeylabs.example>
Authentication-Results: mx.zevezazi.local; spf=pass smtp.mailfrom=kuzeylabs.example; dkim=pass header.d=kuzeylabs.example; dmarc=pass header.from=kuzeylabs.example
From: =?UTF-8?B?RWxpZiBZxLFsZMSxeg==?= <elif.yildiz@kuzeylabs.example>
To: ZeveZazi Demo <demo@zevezazi.local>
Subject: =?UTF-8?B?WmV2ZVphemkgdjEuMSBTw7xyw7xtIEtvbnRyb2wgTGlzdGVzaQ==?=
Date: Mon, 16 Nov 2026 09:12:00 +0300
Message-ID: <release-1-1-checklist@kuzeylabs.example>
MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit

Merhaba,

v1.1 sürümü öncesi son kontrolleri bugün tamamlayalım: artımlı IMAP senkronizasyonu,
SMTP gönderimi, gizlilik kalkanı ve akıllı gelen kutusu.

Bir sorun görürseniz bu zincire yazın; akşam sürüm notlarını paylaşacağım.

Elif
)",
        true, false, 7'200 },
    // 1: team thread, reply (Turkish); the release plan is added as a demo attachment.
    { R"(Return-Path: <mert.kaya@kuzeylabs.example>
Authentication-Results: mx.zevezazi.local; spf=pass smtp.mailfrom=kuzeylabs.example; dkim=pass header.d=kuzeylabs.example; dmarc=pass header.from=kuzeylabs.example
From: Mert Kaya <mert.kaya@kuzeylabs.example>
To: =?UTF-8?B?RWxpZiBZxLFsZMSxeg==?= <elif.yildiz@kuzeylabs.example>, ZeveZazi Demo <demo@zevezazi.local>
Subject: Re: =?UTF-8?B?WmV2ZVphemkgdjEuMSBTw7xyw7xtIEtvbnRyb2wgTGlzdGVzaQ==?=
Date: Mon, 16 Nov 2026 10:05:00 +0300
Message-ID: <release-1-1-checklist-reply@kuzeylabs.example>
In-Reply-To: <release-1-1-checklist@kuzeylabs.example>
References: <release-1-1-checklist@kuzeylabs.example>
MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit

Selam Elif,

Tüm testler geçti. Gönderimi geri alma geri sayımı 8 saniye, tek tuş kısayolları
da sorunsuz çalışıyor.

Sürüm planını ekte bulabilirsin.

Mert
)",
        false, true, 3'600 },
    // 2: bank login code (Turkish).
    { R"(Return-Path: <guvenlik@anadolubank.example>
Authentication-Results: mx.zevezazi.local; spf=pass smtp.mailfrom=anadolubank.example; dkim=pass header.d=anadolubank.example; dmarc=pass header.from=anadolubank.example
From: =?UTF-8?B?QW5hZG9sdSBCYW5rYXPEsSBHw7x2ZW5saWsgTWVya2V6aQ==?= <guvenlik@anadolubank.example>
To: demo@zevezazi.local
Subject: =?UTF-8?B?R2lyacWfIERvxJ9ydWxhbWEgS29kdW51eg==?=
Date: Mon, 16 Nov 2026 10:40:00 +0300
Message-ID: <otp-20261116-104000@anadolubank.example>
MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit

Sayın müşterimiz,

İnternet şubesi giriş doğrulama kodunuz: 482913

Bu kod 3 dakika boyunca geçerlidir. Kodu kimseyle paylaşmayın; bankamız sizden
hiçbir zaman kod istemez.

Anadolu Bankası Güvenlik Merkezi
)",
        false, false, 1'800 },
    // 3: invoice in US dollars; the PDF invoice is added as a demo attachment.
    { R"(Return-Path: <billing@nimbusgrid.example>
Authentication-Results: mx.zevezazi.local; spf=pass smtp.mailfrom=nimbusgrid.example; dkim=pass header.d=nimbusgrid.example; dmarc=pass header.from=nimbusgrid.example
From: NimbusGrid <billing@nimbusgrid.example>
To: demo@zevezazi.local
Subject: Invoice #INV-2026-8841 - Cloud Infrastructure
Date: Sun, 15 Nov 2026 08:30:00 +0000
Message-ID: <INV-2026-8841@nimbusgrid.example>
MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit

Hello,

Thank you for your payment. Your invoice for cloud infrastructure is ready.

Invoice Number: INV-2026-8841
Billing period: October 2026
Total Paid: $42.50

The PDF copy of this invoice is attached.

NimbusGrid Billing
)",
        true, false, 86'400 },
    // 4: e-invoice in Turkish lira.
    { R"(Return-Path: <muhasebe@bogazicihosting.example>
Authentication-Results: mx.zevezazi.local; spf=pass smtp.mailfrom=bogazicihosting.example; dkim=pass header.d=bogazicihosting.example; dmarc=pass header.from=bogazicihosting.example
From: =?UTF-8?B?Qm/En2F6acOnaSBIb3N0aW5n?= <muhasebe@bogazicihosting.example>
To: demo@zevezazi.local
Subject: =?UTF-8?B?ZS1GYXR1cmE6IEJIVC0yMDI2LTA0MTIgbnVtYXJhbMSx?=
 =?UTF-8?B?IGZhdHVyYW7EsXogaGF6xLFy?=
Date: Sat, 14 Nov 2026 11:00:00 +0300
Message-ID: <BHT-2026-0412@bogazicihosting.example>
MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit

Sayın Demo,

Ekim 2026 dönemine ait e-faturanız düzenlenmiştir.

Fatura No: BHT-2026-0412
KDV Dahil Toplam Tutar: ₺1.850,00

Bizi tercih ettiğiniz için teşekkür ederiz.
Boğaziçi Hosting Muhasebe
)",
        true, false, 172'800 },
    // 5: HTML newsletter with a tracked link and three tracking images.
    { R"(Return-Path: <weekly@devpulse.example>
Authentication-Results: mx.zevezazi.local; spf=pass smtp.mailfrom=devpulse.example; dkim=pass header.d=devpulse.example; dmarc=pass header.from=devpulse.example
From: DevPulse Weekly <weekly@devpulse.example>
To: demo@zevezazi.local
Subject: DevPulse Weekly - Issue #412
Date: Mon, 16 Nov 2026 07:00:00 +0000
Message-ID: <issue-412@devpulse.example>
List-Unsubscribe: <https://devpulse.example/unsubscribe?u=demo-412>, <mailto:leave@devpulse.example?subject=unsubscribe>
MIME-Version: 1.0
Content-Type: text/html; charset=UTF-8
Content-Transfer-Encoding: 8bit

<!DOCTYPE html>
<html><body>
<h1>DevPulse Weekly #412</h1>
<p>This week: faster incremental sync, safer HTML rendering and a first look at running language models on your own machine.</p>
<p>Read the lead story: <a href="https://devpulse.example/articles/412-incremental-sync?utm_source=newsletter&amp;utm_medium=email&amp;mc_eid=8a1f2c9d">Incremental IMAP sync in practice</a></p>
<p>Short on time? Send this issue to ZozoVoru and read it later, distraction-free.</p>
<img src="https://devpulse.us21.list-manage.com/track/open.php?u=412&amp;id=8a1f2c9d" width="1" height="1" alt="">
<img src="https://u412.ct.sendgrid.net/wf/open?upn=8a1f2c9d" style="width:1px;height:1px;display:none" alt="">
<img src="https://t.hubspotemail.net/e2t/to/412/8a1f2c9d" width="0" height="0" alt="">
</body></html>
)",
        false, false, 5'400 },
    // 6: security alert from a code-hosting service.
    { R"(Return-Path: <no-reply@codeharbor.example>
Authentication-Results: mx.zevezazi.local; spf=pass smtp.mailfrom=codeharbor.example; dkim=pass header.d=codeharbor.example; dmarc=pass header.from=codeharbor.example
From: CodeHarbor <no-reply@codeharbor.example>
To: demo@zevezazi.local
Subject: [CodeHarbor] A new SSH key was added to your account
Date: Sun, 15 Nov 2026 21:14:00 +0000
Message-ID: <ssh-key-added-7731@codeharbor.example>
Auto-Submitted: auto-generated
MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit

Hi demo,

A new public SSH key was added to your account.

  Title: work-laptop
  Key type: ED25519

If you added this key, you can ignore this message. If you did not, remove the key
from your account settings right away and change your password.

The CodeHarbor Team
)",
        true, false, 43'200 },
    // 7: client proposal (Turkish); snoozed until tomorrow.
    { R"(Return-Path: <zeynep@pergelstudio.example>
Authentication-Results: mx.zevezazi.local; spf=pass smtp.mailfrom=pergelstudio.example; dkim=pass header.d=pergelstudio.example; dmarc=pass header.from=pergelstudio.example
From: =?UTF-8?B?WmV5bmVwIEF5ZMSxbg==?= <zeynep@pergelstudio.example>
To: demo@zevezazi.local
Subject: =?UTF-8?B?MjAyNiBTb24gw4dleXJlayBLdXJ1bXNhbCBUYXNhcsSxbSBUZWtsaWZp?=
Date: Sun, 15 Nov 2026 09:30:00 +0300
Message-ID: <design-proposal-q4@pergelstudio.example>
MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit

Merhaba,

Geçen hafta gönderdiğimiz kurumsal tasarım teklifini inceleme fırsatınız oldu mu?

Uygunsanız yarın 09:00'da kısa bir görüntülü görüşmeyle ayrıntıların üzerinden
geçebiliriz.

Sevgiler,
Zeynep Aydın
Pergel Tasarım Stüdyosu
)",
        true, false, 92'000 },
} };

// Demo attachments: metadata only, no file behind them.
MailAttachment releasePlanAttachment(const reruvaz::UuidSource& newID)
{
    return MailAttachment(newID(), "ZeveZazi_v1.1_ReleasePlan.pdf", "application/pdf", 214'500,
        "8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4");
}

MailAttachment hostingInvoiceAttachment(const reruvaz::UuidSource& newID)
{
    return MailAttachment(newID(), "NimbusGrid_INV-2026-8841.pdf", "application/pdf", 148'920,
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

std::vector<reruvaz::Uuid> sampleLabels(std::size_t index)
{
    switch (index) {
    case 0:
        return { MailLabel::projectStarterID() };
    case 1:
        return { MailLabel::projectStarterID(), MailLabel::urgentStarterID() };
    case 3:
    case 4:
        return { MailLabel::financeStarterID() };
    case 7:
        return { MailLabel::clientStarterID() };
    default:
        return {};
    }
}

MailAccount makeSampleAccount(reruvaz::TimePoint now)
{
    MailAccount account;
    account.id = reruvaz::Uuid::parse(sampleAccountID).value_or(reruvaz::Uuid::random());
    account.displayName = "ZeveZazi Örnek Kutusu (Demo)";
    account.emailAddress = std::string(sampleAccountEmail);
    account.provider = MailProviderPreset::custom;
    account.imapHost = std::string(constants::sampleAccountIMAPHost);
    account.imapPort = 993;
    account.imapTLSMode = MailTLSMode::implicitTLS;
    account.smtpHost = std::string(constants::sampleAccountIMAPHost);
    account.smtpPort = 465;
    account.smtpTLSMode = MailTLSMode::implicitTLS;
    account.username = std::string(sampleAccountEmail);
    account.signature = "ZeveZazi — Dudi Riziri Privacy Client";
    account.isEnabled = true;
    account.lastSyncDate = now;
    account.lastError = std::nullopt;
    account.authMethod = MailAuthMethod::password;
    account.customIMAPFolders = {};
    account.syncLimit = 50;
    account.appendSentCopyToIMAP = true;
    account.accentHex = "#5CC4FF";
    return account;
}

constexpr auto snoozeAhead = 64'800s;
constexpr auto oneDay = 86'400s;

} // namespace

std::span<const StarterSample> starterSamples() { return samples; }

MailStarterInbox makeStarterSampleInbox(reruvaz::TimePoint now, const reruvaz::UuidSource& newID)
{
    MailStarterInbox inbox { makeSampleAccount(now), {} };
    inbox.messages.reserve(samples.size());
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const auto& sample = samples[index];
        // The same road as fetched mail; the demo writes no attachment file.
        MailMessage message = MIMEParserEngine::buildEnrichedMessage(sample.raw, inbox.account.id,
            static_cast<std::uint32_t>(index + 1), MailMailboxKind::inbox, sample.isRead, sample.isStarred,
            std::string("INBOX"), now, newID)
                                  .message;
        message.date = now - std::chrono::seconds(sample.ageSeconds);
        message.isSample = true;
        message.labelIDs = sampleLabels(index);
        if (index == 1)
            message.attachments = { releasePlanAttachment(newID) };
        if (index == 3)
            message.attachments = { hostingInvoiceAttachment(newID) };
        if (index == 7)
            message.snoozedUntil = now + snoozeAhead;
        inbox.messages.push_back(std::move(message));
    }
    return inbox;
}

const std::vector<std::string>& starterVIPEmails()
{
    static const std::vector<std::string> emails { std::string(teamLeadAddress) };
    return emails;
}

reruvaz::TimePoint starterScheduledSendDate(reruvaz::TimePoint now, std::string_view timeZoneID)
{
    const reruvaz::TimePoint fallback = now + oneDay;
    try {
        return TriageCalendar(timeZoneID).atTimeOfDay(fallback, 9, 0).value_or(fallback);
    } catch (const std::runtime_error&) {
        // ICU could not build a calendar at all.
        return fallback;
    }
}

MailDraft makeStarterScheduledDraft(
    const reruvaz::Uuid& accountID, reruvaz::ZirnLanguage language, reruvaz::TimePoint now, std::string_view timeZoneID)
{
    MailDraft draft;
    draft.id = reruvaz::Uuid::random();
    draft.accountID = accountID;
    draft.to = starterVIPEmails().front();
    draft.subject = reruvaz::zirnText(
        "ZeveZazi v1.1 Release Notes & Q4 Sync", "ZeveZazi v1.1 Sürüm Notları & Haftalık Senkronizasyon", language);
    const std::string firstName(teamLeadFirstName);
    draft.bodyText = reruvaz::zirnText("Hi " + firstName
            + ",\n\n"
              "Sharing the **final v1.1 release checklist** ahead of tomorrow morning's sync:\n\n"
              "- Incremental UID sync and XOAUTH2 verified\n"
              "- Multipart markdown HTML composer tested\n"
              "- Sender insights and follow-up reminders are live\n\n"
              "Best,\n"
              "Demo",
        "Merhaba " + firstName
            + ",\n\n"
              "Yarın sabahki toplantıdan önce **v1.1 yayın özetini** paylaşıyorum:\n\n"
              "- Artımlı UID senkronizasyonu ve XOAUTH2 doğrulandı\n"
              "- Çok parçalı markdown HTML oluşturucu test edildi\n"
              "- Gönderen içgörüleri ve takip hatırlatıcıları yayında\n\n"
              "Sevgiler,\n"
              "Demo",
        language);
    draft.scheduledSendDate = starterScheduledSendDate(now, timeZoneID);
    draft.updatedAt = now;
    draft.followUpDays = 3;
    draft.trackOpens = false;
    return draft;
}

std::string systemTimeZoneID()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone)
        return "UTC";
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

} // namespace zevezazi::starter
