#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"

namespace reruvaz {

// One image attached to a feedback form.
struct ZirnFeedbackScreenshot {
    Uuid id;
    std::string filename;
    std::string mimeType;
    std::vector<std::uint8_t> data;

    // The size of `data` as the byte formatter writes it ("1.5 MB").
    std::string formattedSize() const;

    // PNG bytes taken from the clipboard: a new id, "clipboard-<seconds since 1970>.png" and
    // "image/png". The clipboard itself is read by the user interface, which hands the bytes here.
    static ZirnFeedbackScreenshot fromClipboardPNG(
        std::vector<std::uint8_t> png, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    friend bool operator==(const ZirnFeedbackScreenshot&, const ZirnFeedbackScreenshot&) = default;
};

// What the feedback endpoint answered to an accepted submission.
struct ZirnFeedbackReceipt {
    std::string referenceCode;
    int attachmentsCount = 0;
    std::string message;

    friend bool operator==(const ZirnFeedbackReceipt&, const ZirnFeedbackReceipt&) = default;
};

} // namespace reruvaz
