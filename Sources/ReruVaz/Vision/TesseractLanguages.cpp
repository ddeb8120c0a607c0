#include "ReruVaz/Vision/TesseractLanguages.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace reruvaz::vision {

namespace {

struct LanguageModel {
    std::string_view iso;
    std::string_view model;
};

// ISO 639-1 codes of the languages most mail is written in, and the model names of the
// tesseract-ocr-* packages. Chinese is chosen by script in modelFor.
constexpr LanguageModel languageModels[] = {
    { "zh", "chi_sim" },
    { "zh", "chi_tra" },
    { "ar", "ara" },
    { "bg", "bul" },
    { "cs", "ces" },
    { "da", "dan" },
    { "de", "deu" },
    { "el", "ell" },
    { "en", "eng" },
    { "es", "spa" },
    { "fa", "fas" },
    { "fi", "fin" },
    { "fr", "fra" },
    { "he", "heb" },
    { "hi", "hin" },
    { "hr", "hrv" },
    { "hu", "hun" },
    { "id", "ind" },
    { "it", "ita" },
    { "ja", "jpn" },
    { "ko", "kor" },
    { "nb", "nor" },
    { "nl", "nld" },
    { "no", "nor" },
    { "pl", "pol" },
    { "pt", "por" },
    { "ro", "ron" },
    { "ru", "rus" },
    { "sk", "slk" },
    { "sr", "srp" },
    { "sv", "swe" },
    { "th", "tha" },
    { "tr", "tur" },
    { "uk", "ukr" },
    { "vi", "vie" },
};

std::string asciiLowercased(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

std::optional<std::string_view> modelFor(std::string_view code)
{
    const auto lowered = asciiLowercased(code);
    for (const auto& entry : languageModels) {
        if (lowered == entry.model)
            return entry.model;
    }
    const auto separator = lowered.find_first_of("-_");
    const std::string_view primary = std::string_view(lowered).substr(0, separator);
    const std::string_view rest
        = separator == std::string::npos ? std::string_view() : std::string_view(lowered).substr(separator + 1);
    if (primary == "zh") {
        // Traditional characters when the script says so, or by the regions that write them.
        const bool traditional = rest.starts_with("hant") || rest == "tw" || rest == "hk" || rest == "mo";
        return traditional ? "chi_tra" : "chi_sim";
    }
    for (const auto& entry : languageModels) {
        if (primary == entry.iso)
            return entry.model;
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path findTessdataFolder()
{
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0')
        return prefix;
    const std::filesystem::path candidates[]
        = { "/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata" };
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error))
            return candidate;
    }
    return candidates[0];
}

std::string tesseractLanguages(const std::vector<std::string>& codes, const std::filesystem::path& folder)
{
    std::vector<std::string_view> chosen;
    for (const auto& code : codes) {
        const auto model = modelFor(code);
        if (!model || std::find(chosen.begin(), chosen.end(), *model) != chosen.end())
            continue;
        std::error_code error;
        if (!std::filesystem::is_regular_file(folder / (std::string(*model) + ".traineddata"), error))
            continue;
        chosen.push_back(*model);
    }
    if (chosen.empty())
        return "eng";
    std::string list;
    for (const auto model : chosen) {
        if (!list.empty())
            list += '+';
        list += model;
    }
    return list;
}

} // namespace reruvaz::vision
