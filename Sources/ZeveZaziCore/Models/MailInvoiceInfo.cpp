#include "ZeveZaziCore/Models/MailInvoiceInfo.h"

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

nlohmann::json MailInvoiceInfo::toJSON() const
{
    coding::Json json = {
        { "vendor", vendor },
        { "amount", amount },
        { "currency", currency },
        { "formattedAmount", formattedAmount },
        { "detectedAt", coding::dateJson(detectedAt) },
    };
    coding::putOptional(json, "invoiceNumber", invoiceNumber);
    return json;
}

MailInvoiceInfo MailInvoiceInfo::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailInvoiceInfo");
    MailInvoiceInfo invoice;
    invoice.vendor = coding::requiredString(json, "vendor");
    invoice.amount = coding::requiredNumber(json, "amount");
    invoice.currency = coding::requiredString(json, "currency");
    invoice.formattedAmount = coding::requiredString(json, "formattedAmount");
    invoice.invoiceNumber = coding::optionalString(json, "invoiceNumber");
    invoice.detectedAt = coding::requiredDate(json, "detectedAt");
    return invoice;
}

} // namespace zevezazi
