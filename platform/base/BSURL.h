#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One "name=value" pair of a query, percent-decoded. A name without "=" has no value.
struct BSURLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const BSURLQueryItem&) const = default;
};

// An absolute URL: "scheme:[//[user[:password]@]host[:port]]path[?query][#fragment]".
// Parsing is strict: a missing or invalid scheme, characters that must be percent-encoded
// (spaces, quotes, non-ASCII, controls), broken "%" escapes or a bad port give nullopt.
// Accessors return percent-decoded text unless they say otherwise.
class BSURL final {
public:
    [[nodiscard]] static std::optional<BSURL> URLWithString(std::string_view string);
    // A "file" URL for a local path; a relative path is taken from the current directory.
    // A trailing "/" (or isDirectory) marks a directory. nullopt for an empty path or one
    // containing NUL.
    [[nodiscard]] static std::optional<BSURL> fileURLWithPath(std::string_view path, bool isDirectory = false);

    // The whole URL as text (the string form).
    [[nodiscard]] const std::string& absoluteString() const { return _string; }
    [[nodiscard]] const std::string& description() const { return _string; }
    // Lower-case.
    [[nodiscard]] const std::string& scheme() const { return _scheme; }
    // Everything after "scheme:", still encoded.
    [[nodiscard]] std::string resourceSpecifier() const;
    [[nodiscard]] std::optional<std::string> host() const;
    [[nodiscard]] std::optional<int> port() const { return _port; }
    [[nodiscard]] std::optional<std::string> user() const;
    [[nodiscard]] std::optional<std::string> password() const;
    // Decoded path without its trailing "/" (except the root "/"); "" when the URL has none.
    [[nodiscard]] std::string path() const;
    // As it appears in the URL (encoded, trailing "/" kept).
    [[nodiscard]] const std::string& encodedPath() const { return _path; }
    // Encoded.
    [[nodiscard]] const std::optional<std::string>& query() const { return _query; }
    [[nodiscard]] std::optional<std::string> fragment() const;
    // "a=1&b=x%20y&flag" -> {a, 1}, {b, "x y"}, {flag, nullopt}. "+" stays "+".
    [[nodiscard]] std::vector<BSURLQueryItem> queryItems() const;
    // The first item's value for name (nullopt when absent or valueless).
    [[nodiscard]] std::optional<std::string> valueForQueryItem(std::string_view name) const;

    [[nodiscard]] bool isFileURL() const { return _scheme == "file"; }
    [[nodiscard]] bool hasDirectoryPath() const { return !_path.empty() && _path.back() == '/'; }

    // "/a/b/c.txt" -> {"/", "a", "b", "c.txt"}; decoded.
    [[nodiscard]] std::vector<std::string> pathComponents() const;
    [[nodiscard]] std::string lastPathComponent() const;
    // "c.tar.gz" -> "gz"; "" when the last component has none (".profile" has none).
    [[nodiscard]] std::string pathExtension() const;

    // component is plain text (encoded here); "/" inside it separates further components.
    [[nodiscard]] BSURL URLByAppendingPathComponent(std::string_view component, bool isDirectory = false) const;
    [[nodiscard]] BSURL URLByAppendingPathExtension(std::string_view extension) const;
    [[nodiscard]] BSURL URLByDeletingLastPathComponent() const;
    [[nodiscard]] BSURL URLByDeletingPathExtension() const;
    // Replaces the query with items (encoded here); an empty list removes it.
    [[nodiscard]] BSURL URLBySettingQueryItems(const std::vector<BSURLQueryItem>& items) const;

    bool operator==(const BSURL& other) const { return _string == other._string; }
    auto operator<=>(const BSURL& other) const { return _string <=> other._string; }

private:
    BSURL() = default;
    void _rebuildString();
    [[nodiscard]] BSURL _withPath(std::string encodedPath) const;

    std::string _string;
    std::string _scheme;
    bool _hasAuthority = false;
    std::optional<std::string> _user; // encoded
    std::optional<std::string> _password; // encoded
    std::string _host; // encoded; may be "[v6]"
    std::optional<int> _port;
    std::string _path; // encoded
    std::optional<std::string> _query; // encoded
    std::optional<std::string> _fragment; // encoded
};

// Percent-encoding helpers. Decoding returns nullopt on a broken escape ("%4", "%zz").
[[nodiscard]] std::optional<std::string> BSURLPercentDecode(std::string_view text);
// Encodes every byte except unreserved ones (A-Z a-z 0-9 - . _ ~) and those in allowed.
[[nodiscard]] std::string BSURLPercentEncode(std::string_view text, std::string_view allowed = {});

template <> struct std::hash<BSURL> {
    std::size_t operator()(const BSURL& url) const noexcept { return std::hash<std::string>{}(url.absoluteString()); }
};
