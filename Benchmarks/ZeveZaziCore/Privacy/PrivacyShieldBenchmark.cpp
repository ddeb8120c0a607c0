// Sanitising a 200 KiB newsletter, as ingestion (pixels blocked) and as the reader pane with
// images blocked. Target: at least 20 MB/s on one core.

#include <benchmark/benchmark.h>

#include <string>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

namespace {

// One product block of a typical marketing mail: nested layout tables with inline styles,
// images with width and height, tracked links with campaign parameters, and body text.
std::string productBlock(int index)
{
    const std::string n = reruvaz::number::formatInteger(index);
    return R"(<tr><td class="product" style="padding:12px 24px;border-bottom:1px solid #e5e5e5;background-color:#ffffff">
<table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0"><tr>
<td width="180" valign="top" style="padding-right:16px"><a href="https://shop.example.com/p/)"
        + n + R"(?utm_source=newsletter&amp;utm_medium=email&amp;utm_campaign=winter&amp;sku=)" + n
        + R"(" target="_blank"><img src="https://images.shop.example.com/products/)" + n
        + R"(/thumb.jpg" width="180" height="180" alt="Product )" + n
        + R"(" style="display:block;border:0;outline:none;text-decoration:none"></a></td>
<td valign="top" style="font-family:Helvetica,Arial,sans-serif;font-size:15px;line-height:22px;color:#333333">
<h3 style="margin:0 0 8px 0;font-size:18px;color:#111111">Kışlık mont / Winter jacket no. )"
        + n
        + R"(</h3><p style="margin:0 0 12px 0">Water-resistant shell, recycled fill and a detachable hood. Şimdi %30 indirimle:
only this week, while stocks last. Free returns within 30 days on every order.</p>
<a href="https://shop.example.com/cart/add?id=)"
        + n
        + R"(&amp;fbclid=IwAR0abc&amp;mc_eid=5f3e" style="display:inline-block;padding:10px 18px;background:#0a66c2;color:#ffffff;border-radius:4px;text-decoration:none">Sepete ekle</a>
</td></tr></table></td></tr>
)";
}

std::string newsletter(std::size_t targetBytes)
{
    std::string html = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body{margin:0;padding:0;background:#f4f4f4}.product td{font-family:Helvetica,Arial,sans-serif}
@media only screen and (max-width:600px){.product td{display:block!important;width:100%!important}}
</style></head><body><center><table role="presentation" width="600" cellpadding="0" cellspacing="0" border="0">
<tr><td><img src="https://images.shop.example.com/header.png" width="600" height="120" alt="Shop"></td></tr>
)";
    for (int index = 1; html.size() < targetBytes; ++index)
        html += productBlock(index);
    html += R"(<tr><td style="font-size:12px;color:#999999;padding:24px">You receive this mail because you subscribed.
<a href="https://shop.example.com/unsubscribe?u=abc&amp;utm_source=newsletter">Unsubscribe</a></td></tr>
</table></center><img src="https://u12.list-manage.com/track/open.php?u=1&amp;id=2" width="1" height="1" alt="">
<img src="https://mail.shop.example.com/wf/open?upn=abcdef" width="1" height="1" style="display:none"></body></html>)";
    return html;
}

void sanitize(benchmark::State& state, bool blockImages)
{
    const std::string html = newsletter(200 * 1024);
    for (auto _ : state) {
        auto result = zevezazi::PrivacyShieldEngine::analyzeAndSanitize(html, true, blockImages, {});
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_SanitizeNewsletterIngestion(benchmark::State& state) { sanitize(state, false); }
void BM_SanitizeNewsletterImagesBlocked(benchmark::State& state) { sanitize(state, true); }

BENCHMARK(BM_SanitizeNewsletterIngestion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SanitizeNewsletterImagesBlocked)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
