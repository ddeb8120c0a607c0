#include "ZeveZaziCore/Privacy/PrivacyShieldReaderDocument.h"

#include <initializer_list>

namespace zevezazi::PrivacyShieldEngine {

namespace {

struct ColourSet {
    std::string_view scheme;
    std::string_view pageBackground;
    std::string_view text;
    std::string_view link;
    std::string_view codeBackground;
    std::string_view quotationText;
    std::string_view quotationBackground;
};

constexpr ColourSet lightColours { "light", "#F7FAFF", "#10203A", "#1558B0", "#EAF1FB", "#3E5573", "#EDF4FC" };
constexpr ColourSet darkColours { "dark", "#0D1A2F", "#E6F0FF", "#6BCBFF", "#162946", "#A8C3E6", "#12233E" };

} // namespace

std::string wrapForSandboxedWebView(std::string_view sanitizedHTML, bool darkMode, bool blockExternalImages)
{
    const ColourSet& colours = darkMode ? darkColours : lightColours;
    const std::string_view imageSources = blockExternalImages ? "data:" : "https: http: data:";
    std::string out;
    out.reserve(sanitizedHTML.size() + 1400);
    const auto line = [&out](std::initializer_list<std::string_view> parts) {
        for (const auto part : parts)
            out.append(part);
        out += '\n';
    };
    line({ "<!doctype html>" });
    line({ "<html>" });
    line({ "<head>" });
    line({ "<meta charset=\"utf-8\">" });
    line({ "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src ", imageSources,
        "; style-src 'unsafe-inline'; font-src data:;\">" });
    line({ "<style>" });
    line({ "  :root { color-scheme: ", colours.scheme, "; }" });
    line({ "  html, body {" });
    line({ "    margin: 0;" });
    line({ "    padding: 16px 20px;" });
    line({ "    background: ", colours.pageBackground, ";" });
    line({ "    color: ", colours.text, ";" });
    line({ "    font-family: -apple-system, BlinkMacSystemFont, \"SF Pro Text\", \"Helvetica Neue\", sans-serif;" });
    line({ "    font-size: 14px;" });
    line({ "    line-height: 1.58;" });
    line({ "    word-wrap: break-word;" });
    line({ "    overflow-wrap: anywhere;" });
    line({ "  }" });
    line({ "  a { color: ", colours.link, "; text-decoration: underline; }" });
    line({ "  img { max-width: 100%; height: auto; border-radius: 6px; }" });
    line({ "  pre, code {" });
    line({ "    font-family: \"SF Mono\", Menlo, monospace;" });
    line({ "    background: ", colours.codeBackground, ";" });
    line({ "    border-radius: 5px;" });
    line({ "    padding: 2px 5px;" });
    line({ "    font-size: 12.5px;" });
    line({ "  }" });
    line({ "  blockquote {" });
    line({ "    margin: 10px 0;" });
    line({ "    padding: 6px 12px;" });
    line({ "    border-left: 3px solid #5CC4FF;" });
    line({ "    color: ", colours.quotationText, ";" });
    line({ "    background: ", colours.quotationBackground, ";" });
    line({ "    border-radius: 0 6px 6px 0;" });
    line({ "  }" });
    line({ "  table { max-width: 100%; border-collapse: collapse; }" });
    line({ "</style>" });
    line({ "</head>" });
    line({ "<body>", sanitizedHTML, "</body>" });
    out.append("</html>");
    return out;
}

} // namespace zevezazi::PrivacyShieldEngine
