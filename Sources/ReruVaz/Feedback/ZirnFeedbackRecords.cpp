#include "ReruVaz/Feedback/ZirnFeedbackRecords.h"

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Text/ZirnByteFormatter.h"

namespace reruvaz {

std::string ZirnFeedbackScreenshot::formattedSize() const
{
    return ZirnByteFormatter::format(static_cast<std::int64_t>(data.size()));
}

ZirnFeedbackScreenshot ZirnFeedbackScreenshot::fromClipboardPNG(
    std::vector<std::uint8_t> png, std::chrono::system_clock::time_point now)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    return { Uuid::random(), "clipboard-" + number::formatInteger(seconds) + ".png", "image/png", std::move(png) };
}

} // namespace reruvaz
