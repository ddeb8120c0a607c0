#pragma once

// A marketing newsletter of any size for the benchmarks of the privacy shield and the reader:
// nested layout tables with inline styles, product images with width and height, tracked links
// with campaign parameters, Turkish and English text, and two open-tracking pixels at the end.
// Header-only. Every remote address starts with one of the origins given, so a benchmark can point
// them all at a port of its own.

#include <cstddef>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/NumberFormat.h"

namespace reruvaz::test {

struct NewsletterOrigins {
    std::string shop = "https://shop.example.com";
    std::string images = "https://images.shop.example.com";
    std::string listTracker = "https://u12.list-manage.com";
    std::string mailTracker = "https://mail.shop.example.com";

    // Every origin the same (a local port).
    static NewsletterOrigins allAt(std::string_view origin)
    {
        const std::string o(origin);
        return { o, o + "/images", o + "/list", o + "/mail" };
    }
};

// One product block: a row of the outer table with a picture, a heading, text and a button.
inline std::string newsletterProductBlock(int index, const NewsletterOrigins& origins)
{
    const std::string n = reruvaz::number::formatInteger(index);
    return R"(<tr><td class="product" style="padding:12px 24px;border-bottom:1px solid #e5e5e5;background-color:#ffffff">
<table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0"><tr>
<td width="180" valign="top" style="padding-right:16px"><a href=")"
        + origins.shop + "/p/" + n + R"(?utm_source=newsletter&amp;utm_medium=email&amp;utm_campaign=winter&amp;sku=)"
        + n + R"(" target="_blank"><img src=")" + origins.images + "/products/" + n
        + R"(/thumb.jpg" width="180" height="180" alt="Product )" + n
        + R"(" style="display:block;border:0;outline:none;text-decoration:none"></a></td>
<td valign="top" style="font-family:Helvetica,Arial,sans-serif;font-size:15px;line-height:22px;color:#333333">
<h3 style="margin:0 0 8px 0;font-size:18px;color:#111111">Kışlık mont / Winter jacket no. )"
        + n
        + R"(</h3><p style="margin:0 0 12px 0">Water-resistant shell, recycled fill and a detachable hood. Şimdi %30 indirimle:
only this week, while stocks last. Free returns within 30 days on every order.</p>
<a href=")"
        + origins.shop + "/cart/add?id=" + n
        + R"(&amp;fbclid=IwAR0abc&amp;mc_eid=5f3e" style="display:inline-block;padding:10px 18px;background:#0a66c2;color:#ffffff;border-radius:4px;text-decoration:none">Sepete ekle</a>
</td></tr></table></td></tr>
)";
}

// A whole newsletter of at least `targetBytes` bytes (a product block more at most).
inline std::string newsletterHTML(std::size_t targetBytes, const NewsletterOrigins& origins = {})
{
    std::string html = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body{margin:0;padding:0;background:#f4f4f4}.product td{font-family:Helvetica,Arial,sans-serif}
@media only screen and (max-width:600px){.product td{display:block!important;width:100%!important}}
</style></head><body><center><table role="presentation" width="600" cellpadding="0" cellspacing="0" border="0">
<tr><td><img src=")"
        + origins.images + R"(/header.png" width="600" height="120" alt="Shop"></td></tr>
)";
    for (int index = 1; html.size() < targetBytes; ++index)
        html += newsletterProductBlock(index, origins);
    html += R"(<tr><td style="font-size:12px;color:#999999;padding:24px">You receive this mail because you subscribed.
<a href=")"
        + origins.shop + R"(/unsubscribe?u=abc&amp;utm_source=newsletter">Unsubscribe</a></td></tr>
</table></center><img src=")"
        + origins.listTracker + R"(/track/open.php?u=1&amp;id=2" width="1" height="1" alt="">
<img src=")"
        + origins.mailTracker + R"(/wf/open?upn=abcdef" width="1" height="1" style="display:none"></body></html>)";
    return html;
}

} // namespace reruvaz::test
