#include "ZeveZaziCore/Network/MailNetworkError.h"

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/VisibleText.h"

#include <string_view>

namespace zevezazi {

namespace {

std::string stepText(MailNetworkError::Step step, reruvaz::ZirnLanguage language)
{
    using Step = MailNetworkError::Step;
    using reruvaz::zirnText;
    switch (step) {
    case Step::resolvingName:
        return zirnText("looking up the server name", "sunucu adını çözümleme", language);
    case Step::connecting:
        return zirnText("connecting", "bağlanma", language);
    case Step::securingConnection:
        return zirnText(
            "securing the connection (TLS certificate)", "bağlantıyı güvenceye alma (TLS sertifikası)", language);
    case Step::greeting:
        return zirnText("reading the server's greeting", "sunucunun karşılamasını okuma", language);
    case Step::startTLS:
        return zirnText("switching to TLS (STARTTLS)", "TLS'e geçiş (STARTTLS)", language);
    case Step::loggingIn:
        return zirnText("logging in", "oturum açma", language);
    case Step::listingFolders:
        return zirnText("listing folders", "klasörleri listeleme", language);
    case Step::openingFolder:
        return zirnText("opening the folder", "klasörü açma", language);
    case Step::downloadingMessages:
        return zirnText("downloading messages", "iletileri indirme", language);
    case Step::updatingMessage:
        return zirnText("updating the message on the server", "iletiyi sunucuda güncelleme", language);
    case Step::savingSentCopy:
        return zirnText("saving the sent copy", "gönderilen kopyayı kaydetme", language);
    case Step::sendingMessage:
        return zirnText("sending the message", "iletiyi gönderme", language);
    }
    return {};
}

// The socket layer's words for a certificate that the chain or host-name check refused.
constexpr std::string_view certificateRefusedPrefix = "TLS certificate verification failed";
// The socket layer's words when no address of the server took the connection (refused, no route).
constexpr std::string_view connectFailedPrefix = "Cannot connect to ";
// What to do when the server refused a send, found by how the SMTP session words the refusal
// (SMTPSession, NativeSMTPClient); the first row whose words begin the detail holds.
struct SendRefusalAdvice {
    std::string_view detailPrefix;
    std::string_view english;
    std::string_view turkish;
};
constexpr SendRefusalAdvice kSendRefusalAdvice[] = {
    // The send went without a sign-in to a server that offers one, and was refused.
    { "No sign-in was made",
        "Enter the account's password (or app password) in its settings: the server takes mail only after a sign-in. "
        "Then send the message again.",
        "Hesabın ayarlarında parolasını (veya uygulama şifresini) girin: sunucu postayı yalnızca oturum açıldıktan "
        "sonra alıyor. Sonra iletiyi yeniden gönderin." },
    // Earlier transactions reached some recipients before a later one failed: sending the whole
    // message again gives them a second copy.
    { "The message went to",
        "Send the message again only to the recipients it did not reach, or those it reached get it twice.",
        "İletiyi yalnızca ulaşmadığı alıcılara yeniden gönderin; yoksa ulaştığı alıcılar onu iki kez alır." },
    // A 4xx to the envelope or the data: greylisting, a full queue or a sending quota. The same
    // message goes through later; nothing in it or in the settings needs changing.
    { "The server turned away",
        "The server asked for the message to be sent later (servers hold back mail from a sender they do not know "
        "yet, or when they are busy): send it again in a few minutes.",
        "Sunucu iletinin daha sonra gönderilmesini istedi (sunucular tanımadıkları bir göndericinin postasını ya da "
        "yoğunken gelen postayı bekletir): birkaç dakika sonra yeniden gönderin." },
    // Mostly an address the sign-in may not send from (Postfix's reject_sender_login_mismatch,
    // said to MAIL FROM or to RCPT TO): neither waiting nor the recipient's address mends it.
    { "The server refused the sender",
        "Check the account's email address: the server does not take mail from it under this user name. Use the "
        "address that belongs to the user name, then send the message again.",
        "Hesabın e-posta adresini denetleyin: sunucu bu kullanıcı adıyla o adresten posta kabul etmiyor. Kullanıcı "
        "adına ait adresi kullanıp iletiyi yeniden gönderin." },
    // No answer after the last byte: sending again at once may deliver the message twice.
    { "The connection broke off after the whole message was sent",
        "The server may have delivered the message all the same: before sending it again, check with a recipient or "
        "wait a while for a notice that it was not delivered, or it may arrive twice.",
        "Sunucu iletiyi yine de teslim etmiş olabilir: yeniden göndermeden önce bir alıcıya sorun ya da bir süre "
        "teslim edilemedi bildirimi bekleyin; yoksa ileti iki kez ulaşabilir." },
    // Waiting does not mend this: the same message is refused again.
    { "The message is too large for the server",
        "Make the message smaller: remove or shrink attachments, or share large files as a link, then send it again.",
        "İletiyi küçültün: ekleri kaldırın ya da küçültün veya büyük dosyaları bağlantı olarak paylaşın, sonra "
        "yeniden gönderin." },
    // A 5xx to the data: a filter or a rule of the provider will not take this message (Postfix's
    // header and body checks: "550 5.7.1 message content rejected"). The same message is refused
    // again, so waiting is no advice.
    { "The server refused the message",
        "The server will not take this message as it is, and sending it again unchanged fails alike: change what "
        "the server objects to (spam and virus filters often object to links or attachments), or ask the mail "
        "provider.",
        "Sunucu bu iletiyi bu haliyle almıyor; değiştirmeden yeniden göndermek de aynı sonucu verir: sunucunun itiraz "
        "ettiği şeyi değiştirin (istenmeyen posta ve virüs süzgeçleri çoğu zaman bağlantılara ya da eklere itiraz "
        "eder) ya da e-posta sağlayıcınıza başvurun." },
    // Mostly a mistyped or closed mailbox (550 "no such user"): waiting does not mend it, the
    // address does.
    { "The server refused the recipient", "Check the recipient's address, correct it and send the message again.",
        "Alıcının adresini denetleyin, düzeltip iletiyi yeniden gönderin." },
};

std::string hintText(MailNetworkError::Case errorCase, std::optional<MailNetworkError::Step> step,
    std::string_view detail, reruvaz::ZirnLanguage language)
{
    using Case = MailNetworkError::Case;
    using Step = MailNetworkError::Step;
    using reruvaz::zirnText;
    // A server that will not switch to TLS on this port is a setting to change, not a problem
    // that waiting mends (Dovecot without TLS answers "BAD TLS support isn't enabled").
    if (step == Step::startTLS && errorCase != Case::timeout && errorCase != Case::authenticationFailed) {
        return zirnText("Check the security setting and the port: the server did not switch to TLS here. Choose "
                        "SSL/TLS, or the port the provider gives for STARTTLS, then try again.",
            "Güvenlik ayarını ve portu denetleyin: sunucu burada TLS'e geçmedi. SSL/TLS'i veya sağlayıcının STARTTLS "
            "için verdiği portu seçip yeniden deneyin.",
            language);
    }
    // Past the sign-in the server name, port and security setting have proved right: a connection
    // that breaks off there (a server stopped or restarted mid-sync) wants another try, not a
    // look at the settings.
    const bool afterSignIn = step == Step::listingFolders || step == Step::openingFolder
        || step == Step::downloadingMessages || step == Step::updatingMessage || step == Step::savingSentCopy
        || step == Step::sendingMessage;
    if (afterSignIn && (errorCase == Case::connectionFailed || errorCase == Case::unexpectedEOF)) {
        return zirnText("The connection to the server broke off: try again once the server is reachable.",
            "Sunucuyla bağlantı koptu: sunucuya yeniden ulaşılabildiğinde tekrar deneyin.", language);
    }
    // The server greeted, so name, port and network were fine; it went quiet afterwards.
    if ((afterSignIn || step == Step::loggingIn) && errorCase == Case::timeout) {
        return zirnText("The server stopped answering at this step: try again later.",
            "Sunucu bu adımda yanıt vermeyi bıraktı: daha sonra yeniden deneyin.", language);
    }
    if (step == Step::sendingMessage && errorCase == Case::protocolError) {
        for (const auto& advice : kSendRefusalAdvice) {
            if (detail.starts_with(advice.detailPrefix))
                return zirnText(advice.english, advice.turkish, language);
        }
    }
    if (step == Step::securingConnection && detail.starts_with(certificateRefusedPrefix)) {
        return zirnText("Check the server name. A server with a certificate of its own making is trusted only once "
                        "that certificate is added to this computer's trusted certificates "
                        "(update-ca-certificates); then try again.",
            "Sunucu adını denetleyin. Kendi yaptığı sertifikayı kullanan bir sunucuya, o sertifika bu bilgisayarın "
            "güvenilen sertifikalarına eklendiğinde (update-ca-certificates) güvenilir; sonra yeniden deneyin.",
            language);
    }
    // Nothing took the connection where the name led: a server that is down, or a computer that is
    // offline, far more often than settings that worked until now went wrong. Settings come second.
    if (step == Step::connecting && errorCase == Case::connectionFailed && detail.starts_with(connectFailedPrefix)) {
        return zirnText("The server could not be reached: it may be down, or this computer may be offline. Try again "
                        "later; if it keeps happening, check the server name, the port and the security setting.",
            "Sunucuya ulaşılamadı: sunucu kapalı ya da bu bilgisayar çevrimdışı olabilir. Daha sonra yeniden deneyin; "
            "sorun sürerse sunucu adını, portu ve güvenlik ayarını denetleyin.",
            language);
    }
    switch (errorCase) {
    case Case::connectionFailed:
    case Case::invalidHostOrPort:
    case Case::tlsUpgradeUnavailable:
        // The certificate was not the trouble (that is said above): mostly a port that does not
        // speak TLS from the start, or one that speaks it where STARTTLS was chosen.
        if (step == Step::securingConnection) {
            return zirnText("Check the security setting and the port: the server did not begin TLS here. Choose the "
                            "port the provider gives for SSL/TLS, or STARTTLS with its port, then try again.",
                "Güvenlik ayarını ve portu denetleyin: sunucu burada TLS'e başlamadı. Sağlayıcının SSL/TLS için "
                "verdiği portu ya da STARTTLS'i kendi portuyla seçip yeniden deneyin.",
                language);
        }
        return zirnText("Check the server name, the port and the security setting, then try again.",
            "Sunucu adını, portu ve güvenlik ayarını denetleyip yeniden deneyin.", language);
    case Case::timeout:
        return zirnText("Check your network connection, the server name and the port, then try again.",
            "Ağ bağlantınızı, sunucu adını ve portu denetleyip yeniden deneyin.", language);
    case Case::authenticationFailed:
        return zirnText("Check the user name and the password (or app password) of the account.",
            "Hesabın kullanıcı adını ve parolasını (veya uygulama şifresini) denetleyin.", language);
    case Case::unexpectedEOF:
    case Case::protocolError:
        return zirnText("Try again later; if it keeps happening, contact the mail provider.",
            "Daha sonra yeniden deneyin; sorun sürerse e-posta sağlayıcınıza başvurun.", language);
    case Case::unsafeInput:
        return zirnText("Remove line breaks from the value and try again.",
            "Değerdeki satır sonlarını kaldırıp yeniden deneyin.", language);
    case Case::folderChanged:
        return zirnText("Sync the account again, then repeat the action.",
            "Hesabı yeniden eşitleyip işlemi tekrarlayın.", language);
    case Case::encryptionRequired:
        return zirnText("Choose STARTTLS or SSL/TLS as the account's security setting, with the port the provider "
                        "gives for it, then try again.",
            "Hesabın güvenlik ayarında STARTTLS veya SSL/TLS'i, sağlayıcının bunun için verdiği portla seçip yeniden "
            "deneyin.",
            language);
    }
    return {};
}

std::string describe(MailNetworkError::Case errorCase, const std::string& detail, reruvaz::ZirnLanguage language)
{
    using Case = MailNetworkError::Case;
    using reruvaz::zirnText;
    switch (errorCase) {
    case Case::connectionFailed:
        return zirnText("Connection failed: ", "Bağlantı başarısız: ", language) + detail;
    case Case::protocolError:
        return zirnText("Protocol error: ", "Protokol hatası: ", language) + detail;
    case Case::authenticationFailed:
        return zirnText("Authentication failed: ", "Kimlik doğrulama başarısız: ", language) + detail;
    case Case::unsafeInput:
        return zirnText("Rejected unsafe input: ", "Güvensiz girdi reddedildi: ", language) + detail;
    case Case::invalidHostOrPort:
        return zirnText("Invalid mail server host or port.", "Geçersiz posta sunucusu adresi veya portu.", language);
    case Case::timeout:
        return zirnText(
            "Mail server connection timed out.", "Posta sunucusu bağlantısı zaman aşımına uğradı.", language);
    case Case::unexpectedEOF:
        return zirnText("Mail server closed the connection unexpectedly.",
            "Posta sunucusu bağlantıyı beklenmedik şekilde kapattı.", language);
    case Case::tlsUpgradeUnavailable:
        return zirnText("STARTTLS upgrade is not supported on this transport.",
            "Bu aktarım katmanında STARTTLS yükseltmesi desteklenmiyor.", language);
    case Case::folderChanged:
        return zirnText("The folder changed on the server: ", "Klasör sunucuda değişti: ", language) + detail;
    case Case::encryptionRequired:
        return zirnText("The server accepts sign-in only over an encrypted connection: ",
                   "Sunucu oturum açmayı yalnızca şifreli bağlantıda kabul ediyor: ", language)
            + detail;
    }
    return detail;
}

enum class AdvicePlace { last, first };

// What failed in `language` ("Connection failed: " + detail), and with a server where, at which
// step and what to do: the advice after the rest, or first and the rest after "Details: ".
std::string describe(MailNetworkError::Case errorCase, const std::string& detail, const std::string& turkishDetail,
    const std::string& server, std::optional<MailNetworkError::Step> step, reruvaz::ZirnLanguage language,
    AdvicePlace advice)
{
    std::string text = describe(
        errorCase, reruvaz::zirnText(detail, turkishDetail.empty() ? detail : turkishDetail, language), language);
    if (server.empty()) {
        return text;
    }
    if (!text.ends_with('.')) {
        text += '.';
    }
    text += reruvaz::zirnText(" Server: ", " Sunucu: ", language) + server + ".";
    if (step) {
        text += reruvaz::zirnText(" Step: ", " Adım: ", language) + stepText(*step, language) + ".";
    }
    const std::string hint = hintText(errorCase, step, detail, language);
    switch (advice) {
    case AdvicePlace::last:
        return text + " " + hint;
    case AdvicePlace::first:
        return hint + reruvaz::zirnText(" Details: ", " Ayrıntılar: ", language) + text;
    }
    return text;
}

} // namespace

MailNetworkError::MailNetworkError(
    Case errorCase, std::string detail, std::string turkishDetail, std::string server, std::optional<Step> step)
    : std::runtime_error(describe(errorCase, detail, {}, server, step, reruvaz::ZirnLanguage::en, AdvicePlace::last))
    , m_case(errorCase)
    , m_detail(std::move(detail))
    , m_turkishDetail(std::move(turkishDetail))
    , m_server(std::move(server))
    , m_step(step)
{
}

MailNetworkError MailNetworkError::withServer(std::string server) const
{
    return { m_case, m_detail, m_turkishDetail, m_server.empty() ? std::move(server) : m_server, m_step };
}

MailNetworkError MailNetworkError::atStep(Step step) const
{
    return { m_case, m_detail, m_turkishDetail, m_server, m_step ? m_step : step };
}

MailNetworkError MailNetworkError::withDetail(std::string detail) const
{
    // The Turkish form said the words being replaced: the new ones stand alone.
    return { m_case, std::move(detail), std::string(), m_server, m_step };
}

MailNetworkError MailNetworkError::connectionFailed(std::string detail, std::string turkishDetail)
{
    return { Case::connectionFailed, std::move(detail), std::move(turkishDetail) };
}

MailNetworkError MailNetworkError::protocolError(std::string detail)
{
    return { Case::protocolError, std::move(detail) };
}

MailNetworkError MailNetworkError::authenticationFailed(std::string detail)
{
    return { Case::authenticationFailed, std::move(detail) };
}

MailNetworkError MailNetworkError::unsafeInput(std::string detail) { return { Case::unsafeInput, std::move(detail) }; }
MailNetworkError MailNetworkError::invalidHostOrPort() { return { Case::invalidHostOrPort, {} }; }
MailNetworkError MailNetworkError::timeout() { return { Case::timeout, {} }; }
MailNetworkError MailNetworkError::unexpectedEOF() { return { Case::unexpectedEOF, {} }; }
MailNetworkError MailNetworkError::tlsUpgradeUnavailable() { return { Case::tlsUpgradeUnavailable, {} }; }
MailNetworkError MailNetworkError::folderChanged(std::string detail)
{
    return { Case::folderChanged, std::move(detail) };
}

MailNetworkError MailNetworkError::encryptionRequired(std::string detail)
{
    return { Case::encryptionRequired, std::move(detail) };
}

std::string MailNetworkError::description(reruvaz::ZirnLanguage language) const
{
    return describe(m_case, reruvaz::text::asPlainLine(m_detail), reruvaz::text::asPlainLine(m_turkishDetail), m_server,
        m_step, language, AdvicePlace::last);
}

std::string MailNetworkError::adviceFirstDescription(reruvaz::ZirnLanguage language) const
{
    return describe(m_case, reruvaz::text::asPlainLine(m_detail), reruvaz::text::asPlainLine(m_turkishDetail), m_server,
        m_step, language, AdvicePlace::first);
}

std::string MailNetworkError::errorDescription() const { return description(reruvaz::language::current()); }

} // namespace zevezazi
