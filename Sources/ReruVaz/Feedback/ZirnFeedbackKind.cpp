#include "ReruVaz/Feedback/ZirnFeedbackKind.h"

#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

std::string_view toRaw(ZirnFeedbackKind kind)
{
    switch (kind) {
    case ZirnFeedbackKind::bug:
        return "bug";
    case ZirnFeedbackKind::feature:
        return "feature";
    case ZirnFeedbackKind::newApp:
        return "new_app";
    case ZirnFeedbackKind::general:
        return "general";
    }
    return "general";
}

std::optional<ZirnFeedbackKind> feedbackKindFromRaw(std::string_view raw)
{
    for (const auto kind : allFeedbackKinds()) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

const std::array<ZirnFeedbackKind, 4>& allFeedbackKinds()
{
    static constexpr std::array<ZirnFeedbackKind, 4> kinds {
        ZirnFeedbackKind::bug,
        ZirnFeedbackKind::feature,
        ZirnFeedbackKind::newApp,
        ZirnFeedbackKind::general,
    };
    return kinds;
}

std::string_view symbolName(ZirnFeedbackKind kind)
{
    switch (kind) {
    case ZirnFeedbackKind::bug:
        return "ladybug.fill";
    case ZirnFeedbackKind::feature:
        return "sparkles";
    case ZirnFeedbackKind::newApp:
        return "lightbulb.fill";
    case ZirnFeedbackKind::general:
        return "bubble.left.and.bubble.right.fill";
    }
    return "bubble.left.and.bubble.right.fill";
}

std::string title(ZirnFeedbackKind kind, ZirnLanguage language)
{
    switch (kind) {
    case ZirnFeedbackKind::bug:
        return zirnText("Bug Report", "Hata Bildirimi", language);
    case ZirnFeedbackKind::feature:
        return zirnText("Feature & Improvement", "Özellik & İyileştirme", language);
    case ZirnFeedbackKind::newApp:
        return zirnText("New App Idea", "Yeni Program Fikri", language);
    case ZirnFeedbackKind::general:
        return zirnText("General Feedback", "Genel Görüş", language);
    }
    return {};
}

} // namespace reruvaz
