#include "ZeveZaziCore/PluginEngines/ViveDozevEngine.h"

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <memory>
#include <openssl/rand.h>
#include <set>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ReruVaz/Text/LocalDateFormat.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Markdown/MarkdownHTMLComposer.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"

namespace zevezazi::ViveDozevEngine {

namespace {

using reruvaz::text::trimWhitespaceAndNewlines;

constexpr char kHexDigits[] = "0123456789abcdef";

std::string lowerHex(const std::uint8_t* bytes, std::size_t count)
{
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kHexDigits[bytes[i] >> 4]);
        out.push_back(kHexDigits[bytes[i] & 0x0F]);
    }
    return out;
}

std::string configValue(const Config& config, std::string_view key, std::string_view fallback)
{
    const auto found = config.find(std::string(key));
    return found == config.end() ? std::string(fallback) : trimWhitespaceAndNewlines(found->second);
}

bool startsWithHTTPScheme(std::string_view lowered)
{
    return lowered.starts_with("https://") || lowered.starts_with("http://");
}

bool isWordByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool equalsIgnoringASCIICase(std::string_view text, std::size_t at, std::string_view lowerWord)
{
    if (at + lowerWord.size() > text.size())
        return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i])
            return false;
    }
    return true;
}

// Letters, digits and ! $ ' ( ) * , - . ; @ _ ~ stay; every other byte becomes %XX.
std::string percentEncodedTarget(std::string_view text)
{
    static constexpr std::string_view kKept = "!$'()*,-.;@_~";
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || kKept.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kUpperHex[byte >> 4]);
            out.push_back(kUpperHex[byte & 0x0F]);
        }
    }
    return out;
}

bool isPrivateIPv4(const std::array<std::uint8_t, 4>& a)
{
    return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254)
        || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168);
}

bool isPrivateIPv6(const std::array<std::uint8_t, 16>& a)
{
    const bool zeroUntilLast = std::all_of(a.begin(), a.begin() + 15, [](std::uint8_t b) { return b == 0; });
    if (zeroUntilLast && (a[15] == 0 || a[15] == 1))
        return true; // :: and ::1
    if ((a[0] & 0xFE) == 0xFC || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80))
        return true; // unique local fc00::/7, link-local fe80::/10
    const bool mappedV4 = std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t b) { return b == 0; }) && a[10] == 0xFF
        && a[11] == 0xFF;
    return mappedV4 && isPrivateIPv4({ a[12], a[13], a[14], a[15] });
}

std::string formatDate(reruvaz::TimePoint time, const DateStyle& style, bool withDate)
{
    return reruvaz::text::formatLocalDateTime(time, style.locale, style.timeZone, withDate);
}

} // namespace

std::string generateTrackingToken()
{
    std::array<std::uint8_t, 16> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1)
        return lowerHex(bytes.data(), bytes.size());
    // The generator failing must never stop a send: a digest of a fresh UUID and the time is as unique.
    const auto seconds
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto seed = reruvaz::Uuid::random().string() + reruvaz::number::formatInteger(seconds);
    return reruvaz::ZirnChecksum::sha256(std::span(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()))
        .substr(0, 32);
}

std::uint16_t localServerPort(const Config& config)
{
    const auto parsed = reruvaz::number::parseInteger(configValue(config, "localServerPort", defaultPortText));
    if (!parsed || *parsed <= 0 || *parsed > 65535)
        return 11442;
    return static_cast<std::uint16_t>(*parsed);
}

std::string normalizedBaseURL(const Config& config)
{
    const auto loopback = "http://127.0.0.1:" + reruvaz::number::formatInteger(localServerPort(config));
    auto base = configValue(config, "publicBaseURL", "");
    if (base.empty())
        base = loopback;
    const auto first = base.find_first_not_of('/');
    base = first == std::string::npos ? std::string() : base.substr(first, base.find_last_not_of('/') - first + 1);
    return startsWithHTTPScheme(reruvaz::text::lowercased(base)) ? base : loopback;
}

bool isPubliclyReachableBase(std::string_view baseURL)
{
    const auto origin = reruvaz::ZirnURLOrigin::parse(baseURL);
    if (!origin || !origin->isHTTP())
        return false;
    std::string host = origin->host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        std::array<std::uint8_t, 16> address {};
        host = host.substr(1, host.size() - 2);
        return ::inet_pton(AF_INET6, host.c_str(), address.data()) == 1 && !isPrivateIPv6(address);
    }
    std::array<std::uint8_t, 4> v4 {};
    if (::inet_pton(AF_INET, host.c_str(), v4.data()) == 1)
        return !isPrivateIPv4(v4);
    if (host.ends_with('.'))
        host.pop_back();
    return !(host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") || host.empty());
}

std::string trackingNeedsPublicBeaconText(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText("Opens cannot be reported: tracking needs a public beacon address or the relay. Set "
                             "\u201cPublic Beacon Base URL\u201d in Plugins & ViveDozev Hub \u2192 ViveDozev settings.",
        "A\u00e7\u0131lmalar bildirilemez: takip i\u00e7in genel bir takip sunucusu adresi ya da aktar\u0131c\u0131 "
        "gerekir. "
        "Eklentiler & ViveDozev Merkezi \u2192 ViveDozev ayarlar\u0131nda \u201cGenel Takip Sunucu URL'si\u201d "
        "alan\u0131n\u0131 "
        "doldurun.",
        language);
}

bool canReportOpens(const Config& config)
{
    return configValue(config, "trackingMode", "pixel_and_click") == "read_receipt_header"
        || isPubliclyReachableBase(normalizedBaseURL(config));
}

bool canReportOpens(const MailTrackedEmailRecord& record)
{
    return !record.events.empty() || isPubliclyReachableBase(record.trackingPixelURL);
}

MailPluginBeforeSendResult runBeforeSend(const MailDraft& draft, std::string_view senderEmail,
    std::string_view baseHTML, const Config& config, reruvaz::ZirnLanguage language)
{
    MailPluginBeforeSendResult result;
    if (!draft.trackOpens)
        return result;
    const auto mode = configValue(config, "trackingMode", "pixel_and_click");
    const auto base = normalizedBaseURL(config);
    const auto token = generateTrackingToken();
    const auto pixelURL = base + "/t/" + token + ".gif";
    if (mode == "read_receipt_header" || isPubliclyReachableBase(base))
        result.extraHeaders.emplace(trackingHeaderName, token);

    if (mode == "read_receipt_header") {
        if (!senderEmail.empty()) {
            result.extraHeaders.emplace("Disposition-Notification-To", senderEmail);
            result.extraHeaders.emplace("Return-Receipt-To", senderEmail);
        }
    } else if (isPubliclyReachableBase(base)) {
        result.appendHTML = "<img src=\"" + MarkdownHTMLComposer::escapeHTML(pixelURL)
            + "\" width=\"1\" height=\"1\" alt=\"\" style=\"display:block;width:1px;height:1px;border:0;opacity:0;\" "
              "/>";
        if (mode == "pixel_and_click") {
            auto rewritten = rewriteLinksForClickTracking(baseHTML, base, token);
            if (rewritten != baseHTML)
                result.replaceHTML = std::move(rewritten);
        }
    }
    result.badges.push_back({ "vivedozev-" + token, reruvaz::zirnText("ViveDozev", "ViveDozev", language), "eye.fill",
        MailPluginTone::accent, pixelURL });
    result.trackingToken = token;
    result.trackingPixelURL = pixelURL;
    return result;
}

std::string rewriteLinksForClickTracking(std::string_view html, std::string_view baseURL, std::string_view token)
{
    const auto clickPrefix = reruvaz::text::lowercased(baseURL) + "/c/";
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    std::size_t at = 0;
    // One forward pass: each "<a" start is examined once up to its ">", so the work stays linear
    // however the markup is shaped (a backtracking pattern could go quadratic on hostile mail).
    while ((at = html.find('<', at)) != std::string_view::npos) {
        const bool anchor = at + 1 < html.size() && (html[at + 1] == 'a' || html[at + 1] == 'A')
            && (at + 2 >= html.size() || !isWordByte(html[at + 2]));
        if (!anchor) {
            ++at;
            continue;
        }
        std::size_t scan = at + 2;
        std::size_t targetBegin = std::string_view::npos;
        std::size_t targetEnd = std::string_view::npos;
        while (scan < html.size() && html[scan] != '>') {
            if (!isWordByte(html[scan - 1]) && equalsIgnoringASCIICase(html, scan, "href=\"")) {
                const auto begin = scan + 6;
                const auto end = html.find('"', begin);
                if (end == std::string_view::npos)
                    break;
                if (end > begin) {
                    targetBegin = begin;
                    targetEnd = end;
                    break;
                }
            }
            ++scan;
        }
        if (targetBegin == std::string_view::npos) {
            at = scan;
            continue;
        }
        const auto decoded
            = reruvaz::text::replacingAll(std::string(html.substr(targetBegin, targetEnd - targetBegin)), "&amp;", "&");
        const auto testForm = reruvaz::text::lowercased(decoded);
        const bool keep = !startsWithHTTPScheme(testForm) || testForm.starts_with(clickPrefix)
            || testForm.find("unsubscribe") != std::string::npos;
        if (!keep) {
            const auto target
                = std::string(baseURL) + "/c/" + std::string(token) + "?u=" + percentEncodedTarget(decoded);
            out.append(html.substr(copied, targetBegin - copied));
            out += MarkdownHTMLComposer::escapeHTML(target);
            copied = targetEnd;
        }
        at = targetEnd + 1;
    }
    out.append(html.substr(copied));
    return out;
}

MailPluginCard buildReaderCard(
    const MailTrackedEmailRecord& record, reruvaz::ZirnLanguage language, const DateStyle& dates)
{
    using reruvaz::zirnText;
    using reruvaz::number::formatInteger;
    const auto opens = record.openCount();
    const auto clicks = formatInteger(record.clickCount);
    const bool opened = record.isOpened();

    std::string status;
    if (opens > 0)
        status = zirnText("Opened " + formatInteger(opens) + "\u00D7", formatInteger(opens) + " kez açıldı", language);
    else if (record.clickCount >= 1)
        status
            = zirnText("Link Clicked (" + clicks + "\u00D7)", "Bağlantıya Tıklandı (" + clicks + "\u00D7)", language);
    else
        status = zirnText("Not opened yet", "Henüz açılmadı", language);

    MailPluginCard card;
    card.id = "vivedozev-card-" + record.token;
    card.pluginID = BuiltInMailPluginCatalog::openTrackerID;
    card.pluginName = "ViveDozev";
    card.title = "ViveDozev \u00B7 " + status;
    if (!canReportOpens(record)) {
        card.subtitle = trackingNeedsPublicBeaconText(language);
    } else if (record.events.empty()) {
        card.subtitle = zirnText("Waiting for recipient mail client to load beacon pixel",
            "Alıcının e-posta istemcisinin takip pikselini yüklemesi bekleniyor", language);
    } else {
        card.subtitle
            = zirnText("Last activity: ", "Son aktivite: ", language) + formatDate(*record.lastOpenedAt(), dates, true);
    }

    std::vector<std::string> clients;
    for (const auto& event : record.events) {
        if (clients.size() < 3 && std::find(clients.begin(), clients.end(), event.clientName) == clients.end())
            clients.push_back(event.clientName);
    }
    std::string clientText;
    for (const auto& client : clients)
        clientText += (clientText.empty() ? "" : ", ") + client;
    card.metadata.push_back({ zirnText("Opens", "Açılma", language), formatInteger(opens) });
    card.metadata.push_back({ zirnText("Clicks", "Tıklama", language), clicks });
    card.metadata.push_back({ zirnText("Clients", "İstemciler", language), clients.empty() ? "\u2014" : clientText });
    if (!record.events.empty()) {
        card.metadata.push_back(
            { zirnText("First Open", "İlk Açılma", language), formatDate(*record.firstOpenedAt(), dates, true) });
    }
    card.metadata.push_back({ zirnText("Pixel URL", "Piksel URL", language), record.trackingPixelURL });

    if (record.events.empty()) {
        card.body
            = zirnText("Use Test Open Ping to fire a real live HTTP GET request against your local beacon server.",
                "Canlı yerel takip sunucusuna gerçek bir HTTP GET isteği göndermek için Test Açılma Pingi'ne tıklayın.",
                language);
    } else {
        const auto newest = record.events.size();
        for (std::size_t i = newest; i > 0 && i + 3 > newest; --i) {
            const auto& event = record.events[i - 1];
            if (!card.body.empty())
                card.body += '\n';
            card.body += (event.kind == MailOpenEventKind::click ? "\U0001F517" : "\U0001F441");
            card.body += " " + formatDate(event.timestamp, dates, false) + " \u00B7 " + event.clientName + " ("
                + event.remoteAddress + ")";
        }
    }
    card.symbol = opened ? "eye.fill" : "eye";
    card.tone = opened ? MailPluginTone::success : MailPluginTone::accent;
    card.actions.push_back(
        { "vivedozev-test-ping-" + record.token, zirnText("Test Open Ping", "Test Açılma Pingi", language),
            "antenna.radiowaves.left.and.right", "simulate_open_ping" });
    card.actions.push_back({ "vivedozev-refresh-" + record.token, zirnText("Refresh Status", "Durumu Yenile", language),
        "arrow.clockwise", "refresh_open_status" });
    return card;
}

} // namespace zevezazi::ViveDozevEngine
