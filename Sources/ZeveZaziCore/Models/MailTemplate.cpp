#include "ZeveZaziCore/Models/MailTemplate.h"

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"
#include "ZeveZaziCore/Models/UntouchedStarters.h"

namespace zevezazi {

namespace {

// Splits at U+0020 only: a name joined by a no-break space or a tab stays one word.
std::string_view firstWord(std::string_view name)
{
    const std::size_t begin = name.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return {};
    const std::size_t end = name.find(' ', begin);
    return name.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

constexpr std::string_view kMeetingConfirmationEn
    = "Hi {{name}},\n\n"
      "Looking forward to our meeting! Here is a quick summary of what we'll cover:\n\n"
      "- Key goals and current blockers\n"
      "- Timeline and next milestones\n"
      "- Action owners\n\n"
      "Please let me know if you'd like to add anything to the agenda.";
constexpr std::string_view kMeetingConfirmationTr
    = "Merhaba {{name}},\n\n"
      "Toplantımız için onayımı paylaşıyorum. Görüşmede ele alacağımız başlıca konular:\n\n"
      "- Temel hedefler ve mevcut durum\n"
      "- Zaman planı ve sonraki adımlar\n"
      "- Sorumluluk paylaşımı\n\n"
      "Gündeme eklemek istediğiniz bir başlık olursa lütfen iletin.";
constexpr std::string_view kInvoiceRequestEn
    = "Hello {{name}},\n\n"
      "Could you please share the **PDF invoice** for the current billing period at your earliest convenience?\n\n"
      "- Include tax ID & billing address\n"
      "- Confirm IBAN / payment reference\n\n"
      "Thank you in advance!";
constexpr std::string_view kInvoiceRequestTr
    = "Merhaba {{name}},\n\n"
      "İlgili dönem için **PDF e-fatura** belgesini uygun olduğunuzda paylaşabilir misiniz?\n\n"
      "- Vergi numarası ve fatura unvanının kontrolü\n"
      "- IBAN / ödeme referans bilgisi\n\n"
      "Şimdiden teşekkür eder, iyi çalışmalar dilerim.";
constexpr std::string_view kPoliteFollowUpEn
    = "Hi {{name}},\n\n"
      "Just floating this back to the top of your inbox in case it slipped past during a busy week.\n\n"
      "Let me know if you need any extra details from my side—happy to jump on a quick call if easier!";
constexpr std::string_view kPoliteFollowUpTr
    = "Merhaba {{name}},\n\n"
      "Yoğunluk arasında gözden kaçmış olabileceği düşüncesiyle nazikçe hatırlatmak istedim.\n\n"
      "Tarafımdan ek bir bilgi veya doküman gerekirse memnuniyetle paylaşabilirim.";
constexpr std::string_view kProjectUpdateEn
    = "Hi {{name}},\n\n"
      "Here is a concise update on our progress:\n\n"
      "**Completed**\n"
      "- Core milestone shipped and verified\n\n"
      "**Up Next**\n"
      "- Final polish & review\n\n"
      "> Flag any blockers directly in reply so we can resolve them immediately.";
constexpr std::string_view kProjectUpdateTr
    = "Merhaba {{name}},\n\n"
      "Projedeki güncel ilerlemeyi kısaca paylaşıyorum:\n\n"
      "**Tamamlananlar**\n"
      "- Ana kilometre taşı tamamlandı ve doğrulandı\n\n"
      "**Sıradaki Adımlar**\n"
      "- Son kalite kontrolleri ve yayın hazırlığı\n\n"
      "> Önceliklendirmemiz gereken bir nokta varsa doğrudan yanıtlayabilirsiniz.";

} // namespace

MailTemplate::Rendered MailTemplate::rendered(std::string_view recipientName, std::string_view senderName) const
{
    // The fallback is the same word in every interface language.
    constexpr std::string_view fallback = "there";
    const std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(recipientName);
    const std::string_view name = trimmed.empty() ? fallback : std::string_view(trimmed);
    const std::string_view firstName = trimmed.empty() ? fallback : firstWord(trimmed);

    const auto fill = [&](std::string_view text) {
        std::string result = reruvaz::text::replacingAll(text, "{{name}}", name);
        result = reruvaz::text::replacingAll(result, "{{firstName}}", firstName);
        return reruvaz::text::replacingAll(result, "{{sender}}", senderName);
    };
    return Rendered { fill(subject), fill(bodyMarkdown) };
}

std::vector<MailTemplate> MailTemplate::starterDefaults(reruvaz::ZirnLanguage language)
{
    const auto text
        = [language](std::string_view en, std::string_view tr) { return reruvaz::zirnText(en, tr, language); };
    const auto starter = [&](std::string_view id, std::string_view key, std::string name, std::string subject,
                             std::string body, std::string category) {
        // The ids are constants of this file, so a failed parse is a typo caught by the tests.
        return MailTemplate { reruvaz::Uuid::parse(id).value(), std::move(name), std::move(subject), std::move(body),
            std::string(key), std::move(category) };
    };
    return {
        starter("C30C7011-0000-4000-8000-000000000001", "1", text("Meeting Confirmation", "Toplantı Onayı"),
            text("Confirmed: Our upcoming meeting", "Onaylandı: Planlanan toplantımız"),
            text(kMeetingConfirmationEn, kMeetingConfirmationTr), text("Scheduling", "Planlama")),
        starter("C30C7011-0000-4000-8000-000000000002", "2", text("Invoice Request", "Fatura Talebi"),
            text("Invoice & Billing Details Request", "Fatura ve Ödeme Bilgisi Talebi"),
            text(kInvoiceRequestEn, kInvoiceRequestTr), text("Finance", "Finans")),
        starter("C30C7011-0000-4000-8000-000000000003", "3", text("Polite Follow-Up", "Nazik Takip"),
            text("Quick follow-up", "Kısa bir hatırlatma"), text(kPoliteFollowUpEn, kPoliteFollowUpTr),
            text("Follow-Up", "Takip")),
        starter("C30C7011-0000-4000-8000-000000000004", "4", text("Project Update", "Proje Güncellemesi"),
            text("Weekly Project Update", "Haftalık Proje Güncellemesi"), text(kProjectUpdateEn, kProjectUpdateTr),
            text("Status", "Durum")),
    };
}

bool MailTemplate::translateUntouchedStarters(
    std::vector<MailTemplate>& templates, reruvaz::ZirnLanguage from, reruvaz::ZirnLanguage to)
{
    return refreshUntouchedStarters(
        templates, from, to, starterDefaults,
        [](const MailTemplate& a, const MailTemplate& b) {
            return a.name == b.name && a.subject == b.subject && a.bodyMarkdown == b.bodyMarkdown
                && a.category == b.category;
        },
        [](MailTemplate& item, const MailTemplate& starter) {
            item.name = starter.name;
            item.subject = starter.subject;
            item.bodyMarkdown = starter.bodyMarkdown;
            item.category = starter.category;
        });
}

nlohmann::json MailTemplate::toJSON() const
{
    return coding::Json {
        { "id", coding::uuidJson(id) },
        { "name", name },
        { "subject", subject },
        { "bodyMarkdown", bodyMarkdown },
        { "shortcutKey", shortcutKey },
        { "category", category },
    };
}

MailTemplate MailTemplate::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailTemplate");
    MailTemplate result;
    result.id = coding::requiredUuid(json, "id");
    result.name = coding::requiredString(json, "name");
    result.subject = coding::requiredString(json, "subject");
    result.bodyMarkdown = coding::requiredString(json, "bodyMarkdown");
    result.shortcutKey = coding::requiredString(json, "shortcutKey");
    result.category = coding::requiredString(json, "category");
    return result;
}

} // namespace zevezazi
