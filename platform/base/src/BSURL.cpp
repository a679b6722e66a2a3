/*
 * Parses absolute URLs into parts, edits them and gives decoded views of them. The parts are
 * stored still percent-encoded, apart from the lower-cased scheme and the numeric port, and
 * _rebuildString joins them into the full text. Code that changes a part must call it afterwards,
 * as the editing methods do on their copies. Accessors split the encoded text first and decode the
 * pieces afterwards, so an escaped delimiter remains data.
 */
#include "BSURL.h"

#include "BSHexDigit.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Characters a path component may hold unencoded besides the unreserved ones.
constexpr std::string_view kPathAllowed = "!$&'()*+,;=:@";
// "&", "=" and "+" are missing because they have a meaning inside a query: a value "a&b" must be
// written "a%26b" to stay one value.
constexpr std::string_view kQueryValueAllowed = "!$'()*,;:@/?";

// Plain ASCII ranges, so the answer does not depend on the C locale and bytes from 0x80 up are not
// letters.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Every character is one a URL may carry and every "%" starts a valid escape.
bool hasOnlyURLCharacters(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || BSHexDigitValue(text[i + 1]) < 0 || BSHexDigitValue(text[i + 2]) < 0) {
                return false;
            }
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && std::strchr(":/?#[]@!$&'()*+,;=", c) == nullptr) {
            return false;
        }
    }
    return true;
}

// Text with a malformed escape comes back unchanged, so the accessors need no error path.
std::string decodedOrRaw(std::string_view text)
{
    if (auto decoded = BSURLPercentDecode(text)) {
        return *decoded;
    }
    return std::string(text);
}

// Drops empty parts: "/a//b/" gives "a" and "b". The views point into the given text, which must
// outlive them.
std::vector<std::string_view> splitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

} // namespace

// Works on bytes: "%41" is 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits after it
// fails the whole text. A "+" stays a plus and does not become a space.
std::optional<std::string> BSURLPercentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The second digit at i + 2 must exist, so "%4" at the end of the text fails.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = BSHexDigitValue(text[i + 1]);
        const int low = BSHexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string BSURLPercentEncode(std::string_view text, std::string_view allowed)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A null byte is escaped even if the caller lists it as allowed. "%" is escaped unless
        // listed, so text that is already encoded gets encoded twice.
        if (isUnreserved(c) || (c != '\0' && allowed.find(c) != std::string_view::npos)) {
            out += c;
        } else {
            // Without the unsigned type, bytes from 0x80 up could be negative and index outside
            // the table. The two bytes of "é", C3 and A9, become "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::optional<BSURL> BSURL::URLWithString(std::string_view string)
{
    if (!hasOnlyURLCharacters(string)) {
        return std::nullopt;
    }
    const std::size_t colon = string.find(':');
    // A scheme is required and must start with a letter, so relative references such as "a/b" are
    // refused.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(string[0])) {
        return std::nullopt;
    }
    BSURL url;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = string[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
        url._scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    std::string_view rest = string.substr(colon + 1);

    // The fragment is cut off before the query, since a "?" after "#" belongs to the fragment:
    // "x?a#b?c" has the query "a" and the fragment "b?c". Cutting both off first also keeps their
    // slashes, colons and "@" out of the authority and path.
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url._fragment = std::string(rest.substr(hash + 1));
        if (url._fragment->find_first_of("#[]") != std::string::npos) {
            return std::nullopt;
        }
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url._query = std::string(rest.substr(question + 1));
        if (url._query->find_first_of("[]") != std::string::npos) {
            return std::nullopt;
        }
        rest = rest.substr(0, question);
    }
    // "//" opens the authority, which runs to the next slash. The slash stays in rest, so the path
    // after an authority is empty or starts with "/".
    if (rest.starts_with("//")) {
        url._hasAuthority = true;
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // Splits at the last "@"; another one left in the user part is refused, so an unescaped
        // "@" cannot shift where the host begins.
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            if (userInfo.find_first_of("@[]") != std::string_view::npos) {
                return std::nullopt;
            }
            const std::size_t separator = userInfo.find(':');
            url._user = std::string(userInfo.substr(0, separator));
            // An empty password, as in "user:@host", is kept as present and so survives the
            // rebuild.
            if (separator != std::string_view::npos) {
                url._password = std::string(userInfo.substr(separator + 1));
            }
        }
        std::string_view portText;
        bool hasPort = false;
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            // The brackets must hold at least two characters; "[::]", with close at 3, is the
            // shortest accepted. Only the characters are checked, not the structure of the
            // address.
            if (close == std::string_view::npos || close < 3) {
                return std::nullopt;
            }
            for (const char c : authority.substr(1, close - 1)) {
                if (BSHexDigitValue(c) < 0 && c != ':' && c != '.') {
                    return std::nullopt;
                }
            }
            // The brackets are stored with the host so that _rebuildString can write it as it is;
            // host() takes them off.
            url._host = std::string(authority.substr(0, close + 1));
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') {
                    return std::nullopt;
                }
                hasPort = true;
                portText = after.substr(1);
            }
        } else {
            const std::size_t portColon = authority.find(':');
            url._host = std::string(authority.substr(0, portColon));
            if (portColon != std::string_view::npos) {
                hasPort = true;
                portText = authority.substr(portColon + 1);
            }
            if (url._host.find_first_of("[]") != std::string::npos) {
                return std::nullopt;
            }
        }
        if (hasPort) {
            // At most five digits, so the sum cannot overflow an int: 99999 is still reached and
            // then fails the range check. A colon with no digits after it is refused.
            if (portText.empty() || portText.size() > 5) {
                return std::nullopt;
            }
            int port = 0;
            for (const char c : portText) {
                if (!isDigit(c)) {
                    return std::nullopt;
                }
                port = port * 10 + (c - '0');
            }
            if (port > 65535) {
                return std::nullopt;
            }
            url._port = port;
        }
        if (url._host.empty() && (url._scheme == "http" || url._scheme == "https")) {
            return std::nullopt;
        }
    }
    if (rest.find_first_of("[]") != std::string_view::npos) {
        return std::nullopt;
    }
    url._path = std::string(rest);
    if (!url._hasAuthority && url._path.starts_with("//")) {
        return std::nullopt;
    }
    url._rebuildString();
    return url;
}

// Takes a plain path, not an encoded one: "/50% a" becomes "/50%25%20a", and "?" and "#" are
// escaped so that they stay in the path. Nothing is looked up on disk about the path itself, so
// the caller has to say whether it is a directory.
std::optional<BSURL> BSURL::fileURLWithPath(std::string_view path, bool isDirectory)
{
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string absolute(path);
    // A relative path is joined to the working directory at the time of the call. Its "." and ".."
    // parts are left in.
    if (absolute.front() != '/') {
        std::error_code error;
        const auto current = std::filesystem::current_path(error);
        if (error) {
            return std::nullopt;
        }
        absolute = (current / absolute).string();
    }
    if (isDirectory && absolute.back() != '/') {
        absolute += '/';
    }
    BSURL url;
    url._scheme = "file";
    url._hasAuthority = true;
    url._path = BSURLPercentEncode(absolute, "/!$&'()*+,;=:@");
    url._rebuildString();
    return url;
}

// Writes the optional parts with their delimiters only when they are present, so an empty query
// keeps its "?". The password is written only together with a user.
void BSURL::_rebuildString()
{
    std::string out = _scheme + ":";
    if (_hasAuthority) {
        out += "//";
        if (_user) {
            out += *_user;
            if (_password) {
                out += ':' + *_password;
            }
            out += '@';
        }
        out += _host;
        if (_port) {
            out += ':' + std::to_string(*_port);
        }
    }
    out += _path;
    if (_query) {
        out += '?' + *_query;
    }
    if (_fragment) {
        out += '#' + *_fragment;
    }
    _string = std::move(out);
}

// Skips the scheme and its colon: "mailto:a@b" gives "a@b".
std::string BSURL::resourceSpecifier() const { return _string.substr(_scheme.size() + 1); }

std::optional<std::string> BSURL::host() const
{
    if (!_hasAuthority) {
        return std::nullopt;
    }
    if (_host.starts_with('[')) {
        return _host.substr(1, _host.size() - 2);
    }
    return decodedOrRaw(_host);
}

std::optional<std::string> BSURL::user() const { return _user ? std::optional(decodedOrRaw(*_user)) : std::nullopt; }

std::optional<std::string> BSURL::password() const
{
    return _password ? std::optional(decodedOrRaw(*_password)) : std::nullopt;
}

std::string BSURL::path() const
{
    std::string decoded = decodedOrRaw(_path);
    // One trailing slash is dropped, but the root path "/" stays.
    if (decoded.size() > 1 && decoded.back() == '/') {
        decoded.pop_back();
    }
    return decoded;
}

std::optional<std::string> BSURL::fragment() const
{
    return _fragment ? std::optional(decodedOrRaw(*_fragment)) : std::nullopt;
}

// For "a=1&b&&c=" the items are a with "1", b without a value and c with an empty value; the empty
// pair is skipped. Order and repeated names are kept.
std::vector<BSURLQueryItem> BSURL::queryItems() const
{
    std::vector<BSURLQueryItem> items;
    if (!_query) {
        return items;
    }
    std::string_view rest = *_query;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        // Only the first "=" separates, so "a=b=c" has the value "b=c".
        const std::size_t equals = pair.find('=');
        BSURLQueryItem item{decodedOrRaw(pair.substr(0, equals)), std::nullopt};
        if (equals != std::string_view::npos) {
            item.value = decodedOrRaw(pair.substr(equals + 1));
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The first item of that name decides. An item without "=" gives nullopt, just like a missing
// name.
std::optional<std::string> BSURL::valueForQueryItem(std::string_view name) const
{
    for (const BSURLQueryItem& item : queryItems()) {
        if (item.name == name) {
            return item.value;
        }
    }
    return std::nullopt;
}

// Puts "/" first for a path that starts with one, then the decoded parts: "/a%2Fb/c" gives "/",
// "a/b" and "c".
std::vector<std::string> BSURL::pathComponents() const
{
    std::vector<std::string> components;
    if (_path.starts_with('/')) {
        components.emplace_back("/");
    }
    for (const std::string_view part : splitPath(_path)) {
        components.push_back(decodedOrRaw(part));
    }
    return components;
}

std::string BSURL::lastPathComponent() const
{
    const auto parts = splitPath(_path);
    if (parts.empty()) {
        return _path.starts_with('/') ? "/" : "";
    }
    return decodedOrRaw(parts.back());
}

std::string BSURL::pathExtension() const
{
    const auto parts = splitPath(_path);
    if (parts.empty()) {
        return {};
    }
    const std::string last = decodedOrRaw(parts.back());
    const std::size_t dot = last.rfind('.');
    // A leading dot marks no extension and neither does a final one: ".profile" and "file." have
    // none, while "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) {
        return {};
    }
    return last.substr(dot + 1);
}

// The path must already be encoded, since it is stored as given. Query and fragment carry over to
// the copy.
BSURL BSURL::_withPath(std::string encodedPath) const
{
    BSURL copy = *this;
    copy._path = std::move(encodedPath);
    copy._rebuildString();
    return copy;
}

// The component is plain text and gets encoded here. Its leading slashes are dropped to avoid a
// doubled one, but inner slashes still separate: "b/c d" appended to "/a" gives "/a/b/c%20d".
BSURL BSURL::URLByAppendingPathComponent(std::string_view component, bool isDirectory) const
{
    std::string path = _path;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    std::string_view trimmed = component;
    while (trimmed.starts_with('/')) {
        trimmed.remove_prefix(1);
    }
    path += BSURLPercentEncode(trimmed, "/!$&'()*+,;=:@");
    if (isDirectory && path.back() != '/') {
        path += '/';
    }
    return _withPath(std::move(path));
}

BSURL BSURL::URLByAppendingPathExtension(std::string_view extension) const
{
    // With no last component to extend, or nothing to add, the URL comes back unchanged.
    if (splitPath(_path).empty() || extension.empty()) {
        return *this;
    }
    std::string path = _path;
    const bool directory = hasDirectoryPath();
    // The extension belongs to the name, so it goes before a directory's final slash: "/a/" with
    // "txt" gives "/a.txt/". A slash inside the extension is escaped and cannot start a new
    // component.
    if (directory) {
        path.pop_back();
    }
    path += '.' + BSURLPercentEncode(extension, kPathAllowed);
    if (directory) {
        path += '/';
    }
    return _withPath(std::move(path));
}

BSURL BSURL::URLByDeletingLastPathComponent() const
{
    std::string path = _path;
    // Final slashes go first, so that "/a/b/" loses "b" and becomes "/a/". The size check keeps
    // the root path as "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    // After an authority a path without a slash can only be empty, so the result is the root;
    // otherwise a single relative component is removed entirely.
    if (slash == std::string::npos) {
        return _withPath(_hasAuthority ? "/" : "");
    }
    path.resize(slash + 1);
    return _withPath(std::move(path));
}

BSURL BSURL::URLByDeletingPathExtension() const
{
    const std::string extension = pathExtension();
    if (extension.empty()) {
        return *this;
    }
    std::string path = _path;
    const bool directory = hasDirectoryPath();
    if (directory) {
        path.pop_back();
    }
    const std::size_t dot = path.rfind('.');
    path.resize(dot);
    if (directory) {
        path += '/';
    }
    return _withPath(std::move(path));
}

BSURL BSURL::URLBySettingQueryItems(const std::vector<BSURLQueryItem>& items) const
{
    BSURL copy = *this;
    if (items.empty()) {
        // No items removes the query altogether, leaving no bare "?" behind.
        copy._query.reset();
    } else {
        std::string query;
        for (const BSURLQueryItem& item : items) {
            if (!query.empty()) {
                query += '&';
            }
            query += BSURLPercentEncode(item.name, kQueryValueAllowed);
            // An item without a value is written without "=", which queryItems reads back as
            // having none.
            if (item.value) {
                query += '=' + BSURLPercentEncode(*item.value, kQueryValueAllowed);
            }
        }
        copy._query = std::move(query);
    }
    copy._rebuildString();
    return copy;
}
