/*
 * Turns a failed load into a reason, works out how long to wait between retries, and builds the
 * self-contained HTML page shown meanwhile. offline_reason() gives the reason, or nothing when
 * there is none to show; offline_page_html() puts the words, icon, Retry link and scripts together
 * for it. Names and wording are escaped on the way into the page, and addresses first pass
 * web_address(), which takes http and https alone. Nothing here keeps state between calls.
 */
#include "host/core/offline_page.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/url/url.hpp"

namespace quarnel::host::core {

namespace {

// Both kinds of quote are replaced too, so the result fits in element text and in quoted
// attributes. Working character by character keeps the ampersand of an inserted entity from being
// escaped again.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned matters: where char is signed, a byte above 127 would otherwise
        // spread its sign into the bits above the chunk.
        std::uint32_t chunk = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) chunk |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<std::uint8_t>(bytes[i + 2]);
        // The 24 bits are cut into four 6-bit digits, from the top. The single byte "M" (77) gives
        // 77 >> 2 = 19, "T", then its last two bits shifted up, 16, "Q", and two pads: "TQ==".
        out += kDigits[(chunk >> 18) & 63];
        out += kDigits[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
    }
    return out;
}

std::optional<url::Url> web_address(std::string_view address) {
    auto parsed = url::parse(address);
    // Other schemes, such as mailto or file, are treated like an address that doesn't parse.
    if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http")) return std::nullopt;
    return std::move(parsed.value());
}

// The Retry link goes only to a web address: whatever else failed is not linked from here.
std::optional<std::string> retry_target(std::string_view failed_url) {
    auto parsed = web_address(failed_url);
    if (!parsed) return std::nullopt;
    return parsed->href();
}

// `href` goes into the script's string; `origin` goes into the page's content security policy,
// which must name it for the post to get through.
struct Probe {
    std::string href;
    std::string origin;
};
// Where the test probe posts to, placed in a script's single-quoted string: a web address with
// nothing in it that could end the string or the script.
std::optional<Probe> probe_target(std::string_view probe_url) {
    auto parsed = web_address(probe_url);
    if (!parsed) return std::nullopt;
    auto href = parsed->href();
    // Refused rather than escaped: the address is pasted into the script as it stands, and the
    // page then simply has no probe.
    if (href.find_first_of("'\\<>\"") != href.npos) return std::nullopt;
    return Probe{href, parsed->origin()};
}

// Goes into the page unescaped, so it must not contain a closing style tag.
constexpr std::string_view kStyle = R"CSS(
html,body{margin:0;height:100%;font:15px/1.5 system-ui,-apple-system,"Segoe UI",Cantarell,
"Noto Sans",sans-serif;background:#f4f5f8;color:#1f2330}
main{box-sizing:border-box;min-height:100%;display:flex;flex-direction:column;align-items:center;
justify-content:center;padding:32px;text-align:center}
img{width:72px;height:72px;margin-bottom:12px}
.app{font-weight:600;color:#5b6172;letter-spacing:.02em;margin:0 0 28px}
h1{font-size:24px;font-weight:600;margin:0 0 10px}
p{max-width:34em;margin:0 auto 10px;color:#4a5063}
.retry{display:inline-block;margin-top:18px;padding:9px 22px;border-radius:8px;background:#4f46e5;
color:#fff;text-decoration:none;font-weight:600}
.retry:focus{outline:3px solid #a5b4fc;outline-offset:2px}
.next{font-size:13px;color:#7a8093;margin-top:14px}
@media (prefers-color-scheme:dark){html,body{background:#16181d;color:#e8eaf0}
.app,p{color:#aab0c0}.next{color:#8a90a0}}
)CSS";

}  // namespace

// These words are written unescaped into the page's data-reason attribute and read back by the
// probe script, so keep them to plain letters and hyphens.
std::string_view reason_word(OfflineReason reason) {
    switch (reason) {
        case OfflineReason::NoNetwork:
            return "no-network";
        case OfflineReason::ServerUnreachable:
            return "server-unreachable";
        case OfflineReason::NotSecure:
            return "not-secure";
        case OfflineReason::PageCrashed:
            break;
    }
    return "page-crashed";
}

// `network_available` matters just for the failures that leave the switch: TimedOut is
// ServerUnreachable with a network and NoNetwork without. NetworkUnreachable is NoNetwork either
// way, and a rejected certificate is NotSecure either way.
std::optional<OfflineReason> offline_reason(LoadFailure failure, bool network_available) {
    switch (failure) {
        case LoadFailure::Cancelled:
        case LoadFailure::Other:
            return std::nullopt;
        case LoadFailure::CertificateRejected:
        case LoadFailure::SecureConnectionFailed:
            return OfflineReason::NotSecure;
        case LoadFailure::NetworkUnreachable:
            return OfflineReason::NoNetwork;
        case LoadFailure::NameNotResolved:
        case LoadFailure::ConnectionRefused:
        case LoadFailure::ConnectionLost:
        case LoadFailure::TimedOut:
        case LoadFailure::Aborted:
            break;
    }
    return network_available ? OfflineReason::ServerUnreachable : OfflineReason::NoNetwork;
}

std::chrono::milliseconds retry_delay(unsigned attempt, RetryTimes times) {
    // Zero would stay zero however often it is doubled, so the wait starts at 1 ms at least.
    auto delay = std::max(times.first, std::chrono::milliseconds(1));
    // A ceiling below the first wait is raised to it, so the wait doesn't shrink.
    const auto longest = std::max(times.longest, delay);
    // With 1000 ms first and 5000 ms longest, attempts 0, 1 and 2 wait 1000, 2000 and 4000;
    // attempt 3 reaches 8000 and is cut to 5000. The loop stops at the ceiling, so a high attempt
    // number adds no further doubling.
    for (unsigned i = 0; i < attempt && delay < longest; ++i) delay *= 2;
    return std::min(delay, longest);
}

// Reads "first,longest" in milliseconds over the given defaults. A part that isn't a positive
// whole number leaves its default: ",8000" changes `longest` alone, and text after a second comma
// is ignored.
RetryTimes retry_times_from_text(std::string_view text, RetryTimes times) {
    auto positive = [](std::string_view part) -> std::optional<std::chrono::milliseconds> {
        long value = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The end check refuses trailing text such as "5s"; a number too large for long comes back
        // as an error.
        if (part.empty() || error != std::errc() || end != part.data() + part.size() || value <= 0)
            return std::nullopt;
        return std::chrono::milliseconds(value);
    };
    auto comma = text.find(',');
    // Without a comma, substr takes the whole text as the first part.
    if (auto first = positive(text.substr(0, comma))) times.first = *first;
    if (comma != text.npos) {
        auto rest = text.substr(comma + 1);
        if (auto longest = positive(rest.substr(0, rest.find(',')))) times.longest = *longest;
    }
    return times;
}

// Returns plain text with the app name as given; whoever puts it into HTML must escape it, as
// offline_page_html() does.
OfflineWords offline_words(OfflineReason reason, std::string_view app_name) {
    const std::string app(app_name);
    switch (reason) {
        case OfflineReason::NoNetwork:
            return {"You're offline", "This computer isn't connected to a network. " + app +
                                          " opens as soon as it is."};
        case OfflineReason::ServerUnreachable:
            return {"Can't reach " + app,
                    app + "'s servers aren't answering. Check your connection or VPN; " + app +
                        " keeps trying by itself."};
        case OfflineReason::NotSecure:
            return {"The connection isn't secure",
                    app +
                        " couldn't confirm that it is talking to its own servers, so it didn't "
                        "connect. A network that wants you to sign in first (in a hotel or on "
                        "a train) can cause this: sign in there with your browser. " +
                        app + " keeps trying by itself."};
        case OfflineReason::PageCrashed:
            break;
    }
    return {app + " stopped working",
            "The page stopped unexpectedly twice in a short time. Retry to open it again."};
}

std::string offline_title(std::string_view app_name) {
    return std::string(app_name) + " (offline)";
}

// The underscores mark the access keys, as GTK labels write them.
HangBarWords hang_bar_words(std::string_view app_name) {
    return {std::string(app_name) + " isn't responding. Reload the page, or wait for it?",
            "_Reload", "_Wait"};
}

std::string offline_page_html(const OfflinePage& page) {
    const auto words = offline_words(page.reason, page.app_name);
    const auto target = retry_target(page.failed_url);
    const auto probe = probe_target(page.probe_url);
    std::string html;
    html += "<!doctype html><html><head><meta charset=\"utf-8\">";
    html +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'";
    // The policy starts from 'none', so without a probe the page's scripts can't connect anywhere;
    // with one, its origin alone is added.
    if (probe) html += "; connect-src " + probe->origin;
    html += "\">";
    html += "<meta name=\"viewport\" content=\"width=device-width\">";
    html += "<title>" + escape_html(offline_title(page.app_name)) + "</title>";
    html += "<style>";
    html += kStyle;
    html += "</style></head><body><main data-reason=\"";
    html += reason_word(page.reason);
    html += "\">";
    // The icon is embedded because the policy admits images from data: addresses only, and the
    // page must show without a network.
    if (!page.icon_png.empty())
        html += "<img alt=\"\" src=\"data:image/png;base64," + base64(page.icon_png) + "\">";
    html += "<div class=\"app\">" + escape_html(page.app_name) + "</div>";
    html += "<h1>" + escape_html(words.headline) + "</h1>";
    html += "<p>" + escape_html(words.detail) + "</p>";
    if (target)
        html += "<a class=\"retry\" id=\"retry\" href=\"" + escape_html(*target) + "\">Retry</a>";
    if (page.retry_in) {
        // 1500 ms gives (1500 + 999) / 1000 = 2, and an exact 2000 stays 2. A wait of 0 would give
        // 0 and is raised to 1.
        const auto seconds = std::max<long long>(
            1, (page.retry_in->count() + 999) / 1000);  // shown rounded up, never "0 s"
        html += "<div class=\"next\" id=\"next\">Trying again in " + std::to_string(seconds) +
                " s</div>";
        // The countdown is only shown here; the shell itself tries when it's due.
        html += "<script>(function(){var left=" + std::to_string(seconds) +
                ",el=document.getElementById('next');var t=setInterval(function(){left-=1;"
                "if(left<=0){clearInterval(t);el.textContent='Trying again\\u2026';return;}"
                "el.textContent='Trying again in '+left+' s';},1000);})();</script>";
    }
    if (probe) {
        // Stands last in the body so that the heading and Retry link it reads already exist. The
        // address isn't HTML-escaped because entities aren't decoded inside a script;
        // probe_target() has already turned away characters that would end the string.
        html += "<script>(function(){var x=new XMLHttpRequest();x.open('POST','" + probe->href +
                "');x.send(JSON.stringify({offline:{title:document.title,origin:self.origin,"
                "href:location.href,reason:document.querySelector('main').dataset.reason,"
                "retry:(document.getElementById('retry')||{}).href||null,"
                "text:document.querySelector('h1').textContent,"
                "bridge:typeof window.quarnelWindows,internals:typeof window.__hostInternals,"
                "webkit:typeof window.webkit,"
                "links:Array.prototype.map.call(document.links,function(a){return a.href;}),"
                "controls:document.querySelectorAll('button,input,form,iframe').length}}));})();"
                "</script>";
    }
    html += "</main></body></html>";
    return html;
}

}  // namespace quarnel::host::core
