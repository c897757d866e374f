// The WHATWG URL Standard's basic URL parser: one pass over the input, state by state.
#include <utility>

#include "platform/url/ascii.hpp"
#include "platform/url/host.hpp"
#include "platform/url/percent_encode.hpp"
#include "platform/url/url.hpp"
#include "platform/url/utf8.hpp"

namespace quarnel::url {

namespace {

using namespace detail;

// Positions in the grammar, one per kind of text the parser can be inside. Parser::step handles
// one character in one state and picks the next.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Bytes come through as 0 to 255, so -1 can't clash with one.
constexpr int eof = -1;

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string clean_input(std::string_view input) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
    std::string out;
    out.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return to_scalar_values(out);
}

// Only a is lower-cased, so b must already be lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_ascii_lower(a[i]) != b[i]) return false;
    return true;
}

// A percent-encoded dot counts as a dot, in either case: "%2E" is a single dot too.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

void shorten_path(Url& url) {
    auto& path = url.path_segments;
    // A file URL keeps its drive letter: "file:///C:/.." stays at "C:".
    if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
        return;
    // With an empty path ".." has nothing to remove and is ignored.
    if (!path.empty()) path.pop_back();
}

// Holds one parse: run() feeds step() one character at a time and moves the finished Url out, so
// an object serves a single run(). The input is owned, the base is borrowed. States steer by
// moving p_: --p_ makes the next state read the same character again, ++p_ skips one.
class Parser {
  public:
    Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

    Expected<Url, std::string> run() {
        State state = State::scheme_start;
        for (p_ = 0;; ++p_) {
            int c = at(p_);
            if (auto failure = step(state, c)) return unexpected(std::move(*failure));
            // A state that steps back at the end leaves p_ below the size, so the next state gets
            // eof as well; the loop ends once a state accepts it.
            if (p_ >= std::ptrdiff_t(in_.size())) break;
        }
        return std::move(url_);
    }

  private:
    int at(std::ptrdiff_t i) const {
        // The cast to unsigned char keeps bytes from 0x80 up positive, so none of them looks like
        // eof.
        return i >= 0 && i < std::ptrdiff_t(in_.size())
                   ? static_cast<unsigned char>(in_[std::size_t(i)])
                   : eof;
    }
    std::string_view remaining() const {
        std::size_t next = std::size_t(p_ + 1);
        return next < in_.size() ? std::string_view(in_).substr(next) : std::string_view();
    }
    // Unlike remaining(), this includes the current character.
    std::string_view from_pointer() const {
        return std::size_t(p_) < in_.size() ? std::string_view(in_).substr(std::size_t(p_))
                                            : std::string_view();
    }
    bool special() const { return special_; }
    // The scheme is set in a few states; caching its class keeps per-character work small.
    void set_scheme(std::string scheme) {
        url_.scheme = std::move(scheme);
        special_ = is_special_scheme(url_.scheme);
    }
    // Depends on the scheme's class, so set_scheme() has to run before a state asks.
    bool is_slash(int c) const { return c == '/' || (c == '\\' && special()); }
    bool ends_authority(int c) const { return c == eof || c == '?' || c == '#' || is_slash(c); }

    // Needs a base; the states that call it are entered only when there is one.
    void copy_base_authority() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    void start_fragment(State& state) {
        // An empty value, not an absent one: "a#" has a fragment of no characters.
        url_.fragment.emplace();
        state = State::fragment;
    }
    // '?' starts the query and '#' the fragment; false for anything else.
    bool start_query_or_fragment(State& state, int c) {
        if (c == '?') {
            url_.query.emplace();
            state = State::query;
        } else if (c == '#') {
            start_fragment(state);
        } else {
            return false;
        }
        return true;
    }

    // Returns a failure reason, or nothing to go on.
    std::optional<std::string> step(State& state, int c) {
        switch (state) {
            case State::scheme_start:
                if (is_ascii_alpha(c)) {
                    buffer_ += to_ascii_lower(char(c));
                    state = State::scheme;
                } else {
                    state = State::no_scheme;
                    --p_;
                }
                return std::nullopt;

            case State::scheme:
                if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                    buffer_ += to_ascii_lower(char(c));
                } else if (c == ':') {
                    set_scheme(std::move(buffer_));
                    // A moved-from string has no defined content, so it's cleared before reuse.
                    buffer_.clear();
                    // file comes first because it has states of its own for drive letters and
                    // hosts.
                    if (url_.scheme == "file") {
                        state = State::file;
                    } else if (special() && base_ && base_->scheme == url_.scheme) {
                        state = State::special_relative_or_authority;
                    } else if (special()) {
                        state = State::special_authority_slashes;
                    } else if (remaining().starts_with('/')) {
                        state = State::path_or_authority;
                        ++p_;
                    } else {
                        // No slash after the colon, as in "mailto:a": the path is one opaque
                        // string without segments.
                        url_.opaque_path.emplace();
                        state = State::opaque_path;
                    }
                } else {
                    // Not a scheme after all: start over without one.
                    buffer_.clear();
                    state = State::no_scheme;
                    // The loop adds 1, so reading restarts at index 0: "a/b" gets here at its '/'
                    // and is read again from the 'a'.
                    p_ = -1;
                }
                return std::nullopt;

            case State::no_scheme:
                if (!base_ || (base_->has_opaque_path() && c != '#'))
                    return "relative URL without a base";
                // Nothing can be resolved against an opaque path, so only a fragment may be added;
                // c is '#' here.
                if (base_->has_opaque_path()) {
                    set_scheme(base_->scheme);
                    url_.opaque_path = base_->opaque_path;
                    url_.query = base_->query;
                    start_fragment(state);
                } else {
                    state = base_->scheme == "file" ? State::file : State::relative;
                    --p_;
                }
                return std::nullopt;

            case State::special_relative_or_authority:
                // Two slashes after the scheme start an authority even when the base has the same
                // scheme.
                if (c == '/' && remaining().starts_with('/')) {
                    state = State::special_authority_ignore_slashes;
                    ++p_;
                } else {
                    state = State::relative;
                    --p_;
                }
                return std::nullopt;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --p_;
                }
                return std::nullopt;

            case State::relative:
                // Must come before is_slash(), which takes a backslash as a slash only for special
                // schemes.
                set_scheme(base_->scheme);
                if (is_slash(c)) {
                    state = State::relative_slash;
                } else {
                    copy_base_authority();
                    url_.path_segments = base_->path_segments;
                    url_.query = base_->query;
                    if (!start_query_or_fragment(state, c) && c != eof) {
                        url_.query.reset();
                        shorten_path(url_);
                        state = State::path;
                        --p_;
                    }
                }
                return std::nullopt;

            case State::relative_slash:
                // A second slash means a new authority, as in "//other/x"; a single one keeps the
                // base's authority and starts at the root.
                if (special() && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                } else {
                    copy_base_authority();
                    state = State::path;
                    --p_;
                }
                return std::nullopt;

            case State::special_authority_slashes:
                state = State::special_authority_ignore_slashes;
                if (c == '/' && remaining().starts_with('/'))
                    ++p_;
                else
                    --p_;
                return std::nullopt;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --p_;
                }
                return std::nullopt;

            case State::authority:
                return authority(state, c);

            case State::host:
                return host(state, c);

            case State::port:
                return port(state, c);

            case State::file:
                // Input without a scheme gets here through a file base, so the scheme may not be
                // set yet.
                set_scheme("file");
                url_.host = "";
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base_ && base_->scheme == "file") {
                    url_.host = base_->host;
                    url_.path_segments = base_->path_segments;
                    url_.query = base_->query;
                    if (!start_query_or_fragment(state, c) && c != eof) {
                        url_.query.reset();
                        // A drive letter starts a full path, so "C|/x" replaces the base's path
                        // instead of joining it.
                        if (!starts_with_windows_drive_letter(from_pointer()))
                            shorten_path(url_);
                        else
                            url_.path_segments.clear();
                        state = State::path;
                        --p_;
                    }
                } else {
                    state = State::path;
                    --p_;
                }
                return std::nullopt;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    if (base_ && base_->scheme == "file") {
                        url_.host = base_->host;
                        if (!starts_with_windows_drive_letter(from_pointer()) &&
                            !base_->path_segments.empty() &&
                            is_normalized_windows_drive_letter(base_->path_segments[0]))
                            url_.path_segments.push_back(base_->path_segments[0]);
                    }
                    state = State::path;
                    --p_;
                }
                return std::nullopt;

            case State::file_host:
                return file_host(state, c);

            case State::path_start:
                if (special()) {
                    state = State::path;
                    if (c != '/' && c != '\\') --p_;
                } else if (!start_query_or_fragment(state, c) && c != eof) {
                    state = State::path;
                    if (c != '/') --p_;
                }
                return std::nullopt;

            case State::path:
                path(state, c);
                return std::nullopt;

            case State::opaque_path:
                if (start_query_or_fragment(state, c)) return std::nullopt;
                if (c == ' ') {
                    // Kept as is unless a query or fragment follows, where a trailing space
                    // would be lost when that part is later removed.
                    bool before_suffix =
                        remaining().starts_with('?') || remaining().starts_with('#');
                    *url_.opaque_path += before_suffix ? "%20" : " ";
                } else if (c != eof) {
                    percent_encode_byte(*url_.opaque_path, static_cast<unsigned char>(c),
                                        EncodeSet::c0_control);
                }
                return std::nullopt;

            case State::query:
                if (c == eof || c == '#') {
                    // Encoded in one go at the end of the query; the scheme decides which set
                    // applies.
                    percent_encode(*url_.query, buffer_,
                                   special() ? EncodeSet::special_query : EncodeSet::query);
                    buffer_.clear();
                    if (c == '#') start_fragment(state);
                } else {
                    buffer_ += char(c);
                }
                return std::nullopt;

            case State::fragment:
                // Nothing but the end of the input closes a fragment, so its bytes need no buffer.
                if (c != eof)
                    percent_encode_byte(*url_.fragment, static_cast<unsigned char>(c),
                                        EncodeSet::fragment);
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Collects text until '@' or the end of the authority, since only then is it clear whether it
    // was credentials or a host. For "a:b@c@h" the username is "a", the password "b%40c" and the
    // host "h".
    std::optional<std::string> authority(State& state, int c) {
        if (c == '@') {
            // Every '@' but the last belongs to the credentials, encoded.
            if (at_sign_seen_) (password_token_seen_ ? url_.password : url_.username) += "%40";
            at_sign_seen_ = true;
            for (char b : buffer_) {
                // Only the first ':' separates; later ones belong to the password.
                if (b == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                percent_encode_byte(password_token_seen_ ? url_.password : url_.username,
                                    static_cast<unsigned char>(b), EncodeSet::userinfo);
            }
            buffer_.clear();
        } else if (ends_authority(c)) {
            if (at_sign_seen_ && buffer_.empty()) return "missing host";
            p_ -= std::ptrdiff_t(buffer_.size()) + 1;
            buffer_.clear();
            state = State::host;
        } else {
            buffer_ += char(c);
        }
        return std::nullopt;
    }

    std::optional<std::string> host(State& state, int c) {
        // Colons within brackets belong to an IPv6 address; only one outside starts a port.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) return "missing host";
            auto parsed = parse_host(buffer_, !special());
            if (!parsed) return parsed.error();
            url_.host = std::move(*parsed);
            buffer_.clear();
            state = State::port;
        } else if (ends_authority(c)) {
            // Leaves the delimiter for path_start to read.
            --p_;
            if (special() && buffer_.empty()) return "missing host";
            auto parsed = parse_host(buffer_, !special());
            if (!parsed) return parsed.error();
            url_.host = std::move(*parsed);
            buffer_.clear();
            state = State::path_start;
        } else {
            if (c == '[') inside_brackets_ = true;
            if (c == ']') inside_brackets_ = false;
            buffer_ += char(c);
        }
        return std::nullopt;
    }

    std::optional<std::string> port(State& state, int c) {
        if (is_ascii_digit(c)) {
            buffer_ += char(c);
        } else if (ends_authority(c)) {
            if (!buffer_.empty()) {
                std::uint32_t value = 0;
                for (char d : buffer_) {
                    value = value * 10 + std::uint32_t(d - '0');
                    // Tested after each digit, so value never exceeds 65535 * 10 + 9 and can't
                    // overflow, however many digits follow.
                    if (value > 0xFFFF) return "invalid port";
                }
                auto port = std::uint16_t(value);
                if (default_port(url_.scheme) == port)
                    url_.port.reset();
                else
                    url_.port = port;
                buffer_.clear();
            }
            state = State::path_start;
            --p_;
        } else {
            return "invalid port";
        }
        return std::nullopt;
    }

    std::optional<std::string> file_host(State& state, int c) {
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p_;
            // buffer_ isn't cleared on this branch, and the path state finishes the segment with
            // the delimiter it reads again.
            if (is_windows_drive_letter(buffer_)) {
                // "file://C:/x" names a drive, not a host: the buffer becomes the first segment.
                state = State::path;
            } else if (buffer_.empty()) {
                url_.host = "";
                state = State::path_start;
            } else {
                auto parsed = parse_host(buffer_, !special());
                if (!parsed) return parsed.error();
                url_.host = *parsed == "localhost" ? std::string() : std::move(*parsed);
                buffer_.clear();
                state = State::path_start;
            }
        } else {
            buffer_ += char(c);
        }
        return std::nullopt;
    }

    void path(State& state, int c) {
        bool slash = is_slash(c);
        if (c == eof || slash || c == '?' || c == '#') {
            auto& segments = url_.path_segments;
            if (is_double_dot(buffer_)) {
                shorten_path(url_);
                // Without a slash after it, ".." leaves an empty last segment, so "/a/b/.."
                // becomes "/a/" and not "/a".
                if (!slash) segments.emplace_back();
            } else if (is_single_dot(buffer_)) {
                // Likewise "/a/." becomes "/a/".
                if (!slash) segments.emplace_back();
            } else {
                // Only a first segment can be a drive: "C|" is stored as "C:", the form
                // shorten_path() looks for.
                if (url_.scheme == "file" && segments.empty() && is_windows_drive_letter(buffer_))
                    buffer_[1] = ':';
                segments.push_back(std::move(buffer_));
            }
            // Needed after the move above, and to drop the text of a dot segment.
            buffer_.clear();
            // After a slash or at eof this changes nothing and the state stays path.
            start_query_or_fragment(state, c);
        } else {
            percent_encode_byte(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
        }
    }

    std::string in_;
    // Null when there's no base; otherwise it must outlive run().
    const Url* base_;
    Url url_;
    // Text of the part being read. A state hands it on empty unless the next one continues the
    // text, as scheme_start does, and file_host with a drive letter.
    std::string buffer_;
    // Signed because a restart sets it to -1.
    std::ptrdiff_t p_ = 0;
    // Changed only through set_scheme(), so it agrees with url_.scheme.
    bool special_ = false;
    // These describe the authority and aren't reset, as a parse goes through at most one.
    bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
};

}  // namespace

// base may be null and is used only during the call; the result holds copies of its parts.
Expected<Url, std::string> parse(std::string_view input, const Url* base) {
    return Parser(clean_input(input), base).run();
}

}  // namespace quarnel::url
