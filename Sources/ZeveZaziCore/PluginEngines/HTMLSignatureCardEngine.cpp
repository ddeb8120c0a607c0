#include "ZeveZaziCore/PluginEngines/HTMLSignatureCardEngine.h"

#include <vector>

#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Markdown/MarkdownHTMLComposer.h"

namespace zevezazi::HTMLSignatureCardEngine {

namespace {

constexpr std::string_view kDefaultAccent = "#2B7DE9";
constexpr std::string_view kDefaultButtonLabel = "Toplantı Planla";

std::string value(const std::map<std::string, std::string>& config, const char* key, std::string_view fallback = {})
{
    const auto found = config.find(key);
    return found == config.end() ? std::string(fallback) : reruvaz::text::trimWhitespaceAndNewlines(found->second);
}

bool isAccentColor(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#')
        return false;
    for (const char c : text.substr(1)) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

std::string eraseAll(std::string text, std::string_view part)
{
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

} // namespace

std::optional<std::string> validatedHTTPURL(std::string_view text)
{
    const auto lowered = reruvaz::text::lowercased(text);
    if (!lowered.starts_with("https://") && !lowered.starts_with("http://"))
        return std::nullopt;
    // Blanks, quotes and angle brackets cannot be part of a URL; refusing them keeps the link whole.
    if (text.find_first_of(" \t\r\n\"<>") != std::string_view::npos)
        return std::nullopt;
    const auto origin = reruvaz::ZirnURLOrigin::parse(text);
    if (!origin || origin->host.empty())
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> buildSignatureHTML(const std::map<std::string, std::string>& config)
{
    using MarkdownHTMLComposer::escapeHTML;
    const auto name = value(config, "fullName");
    const auto role = value(config, "roleTitle");
    const auto company = value(config, "company");
    if (name.empty() && company.empty())
        return std::nullopt;
    const auto accentValue = value(config, "accentColor", kDefaultAccent);
    const std::string accent(isAccentColor(accentValue) ? std::string_view(accentValue) : kDefaultAccent);

    std::string nameBlock;
    if (!name.empty())
        nameBlock = "<div style=\"font-size:14px;font-weight:700;color:#0F172A;\">" + escapeHTML(name) + "</div>";

    std::vector<std::string> parts;
    if (!role.empty())
        parts.push_back(escapeHTML(role));
    if (!company.empty())
        parts.push_back("<strong>" + escapeHTML(company) + "</strong>");
    std::string secondLine;
    if (!parts.empty()) {
        secondLine = "<div style=\"font-size:12.5px;color:#475569;margin-top:2px;\">" + parts[0];
        if (parts.size() > 1)
            secondLine += " \u00B7 " + parts[1];
        secondLine += "</div>";
    }

    std::string websiteBlock;
    if (const auto website = validatedHTTPURL(value(config, "websiteURL"))) {
        const auto shown = eraseAll(eraseAll(*website, "https://"), "http://");
        websiteBlock = "<div style=\"margin-top:6px;font-size:12px;\"><a href=\"" + escapeHTML(*website)
            + "\" style=\"color:" + accent + ";text-decoration:none;\">" + escapeHTML(shown) + "</a></div>";
    }

    std::string bookingBlock;
    if (const auto booking = validatedHTTPURL(value(config, "bookingURL"))) {
        auto label = value(config, "bookingButtonLabel");
        if (label.empty())
            label = kDefaultButtonLabel;
        bookingBlock = "<div style=\"margin-top:10px;\"><a href=\"" + escapeHTML(*booking)
            + "\" style=\"display:inline-block;padding:7px 14px;background:" + accent
            + ";color:#FFFFFF;font-size:12px;font-weight:600;border-radius:6px;text-decoration:none;\">"
            + escapeHTML(label) + "</a></div>";
    }

    return "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\" style=\"margin-top:18px;"
           "border-collapse:collapse;border-left:3px solid "
        + accent
        + ";padding-left:12px;font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,Helvetica,Arial,"
          "sans-serif;\">\n"
          "  <tr>\n"
          "    <td style=\"padding:4px 0 4px 12px;\">\n"
          "      "
        + nameBlock + "\n      " + secondLine + "\n      " + websiteBlock + "\n      " + bookingBlock
        + "\n"
          "    </td>\n"
          "  </tr>\n"
          "</table>";
}

} // namespace zevezazi::HTMLSignatureCardEngine
