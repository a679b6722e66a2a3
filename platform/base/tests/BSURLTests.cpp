#include "BSURL.h"

#include <gtest/gtest.h>

namespace {
struct ParseCase {
    const char* input;
    const char* scheme;
    std::optional<std::string> host;
    std::optional<int> port;
    const char* path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    const char* lastComponent;
    const char* extension;
};
} // namespace

TEST(BSURL, ParsesValidURLs)
{
    const ParseCase cases[] = {
        {"https://example.com", "https", "example.com", std::nullopt, "", std::nullopt, std::nullopt, "", ""},
        {"HTTPS://Example.com:8443/a/b.m3u8?lang=en&x#top", "https", "Example.com", 8443, "/a/b.m3u8", "lang=en&x",
            "top", "b.m3u8", "m3u8"},
        {"http://user:pa%20ss@host/dir/", "http", "host", std::nullopt, "/dir", std::nullopt, std::nullopt, "dir", ""},
        {"file:///tmp/My%20Notes/report.tar.gz", "file", "", std::nullopt, "/tmp/My Notes/report.tar.gz", std::nullopt,
            std::nullopt, "report.tar.gz", "gz"},
        {"file://localhost/etc/hosts", "file", "localhost", std::nullopt, "/etc/hosts", std::nullopt, std::nullopt,
            "hosts", ""},
        {"zovida:MedicalID", "zovida", std::nullopt, std::nullopt, "MedicalID", std::nullopt, std::nullopt, "MedicalID",
            ""},
        {"zovida://type/HeartRate?range=week", "zovida", "type", std::nullopt, "/HeartRate", "range=week", std::nullopt,
            "HeartRate", ""},
        {"http://[::1]:80/", "http", "::1", 80, "/", std::nullopt, std::nullopt, "/", ""},
        {"mailto:ann@example.com", "mailto", std::nullopt, std::nullopt, "ann@example.com", std::nullopt, std::nullopt,
            "ann@example.com", "com"},
        {"file:///home/ann/.profile", "file", "", std::nullopt, "/home/ann/.profile", std::nullopt, std::nullopt,
            ".profile", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = BSURL::URLWithString(c.input);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
        EXPECT_EQ(url->lastPathComponent(), c.lastComponent);
        EXPECT_EQ(url->pathExtension(), c.extension);
    }
}

TEST(BSURL, RejectsMalformedInput)
{
    const char* inputs[] = {
        "",
        "example.com/path",
        "://host",
        "1http://host",
        "ht tp://host",
        "http://host/a b",
        "http://host/%zz",
        "http://host/%4",
        "http://host:99999/",
        "http://host:12ab/",
        "http://host:/",
        "https:///path",
        "http://[::1/",
        "http://ho[st]/",
        "http://host/\xc3\xa9",
        "http://host/\"q\"",
        "http://host/a#b#c",
        "http://host/<script>",
        "x:\\windows",
    };
    for (const char* input : inputs) {
        EXPECT_FALSE(BSURL::URLWithString(input)) << input;
    }
}

TEST(BSURL, ResourceSpecifierUserAndStringForm)
{
    const auto url = BSURL::URLWithString("Zovida://user:secret@host:1/a?b=c#d");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "zovida://user:secret@host:1/a?b=c#d");
    EXPECT_EQ(url->resourceSpecifier(), "//user:secret@host:1/a?b=c#d");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "secret");
    EXPECT_EQ(BSURL::URLWithString("zovida:MedicalID")->resourceSpecifier(), "MedicalID");
}

TEST(BSURL, QueryItemsAreDecoded)
{
    const auto url = BSURL::URLWithString("https://h/p?name=Ann%20Lee&empty=&flag&&a+b=1%2B1&name=second");
    ASSERT_TRUE(url);
    const std::vector<BSURLQueryItem> expected{
        {"name", "Ann Lee"},
        {"empty", ""},
        {"flag", std::nullopt},
        {"a+b", "1+1"},
        {"name", "second"},
    };
    EXPECT_EQ(url->queryItems(), expected);
    EXPECT_EQ(url->valueForQueryItem("name"), "Ann Lee");
    EXPECT_EQ(url->valueForQueryItem("missing"), std::nullopt);

    const BSURL rebuilt = url->URLBySettingQueryItems({{"q", "a&b=c d+e"}, {"solo", std::nullopt}});
    EXPECT_EQ(rebuilt.absoluteString(), "https://h/p?q=a%26b%3Dc%20d%2Be&solo");
    EXPECT_EQ(rebuilt.queryItems().front().value, "a&b=c d+e");
    EXPECT_EQ(rebuilt.URLBySettingQueryItems({}).absoluteString(), "https://h/p");
}

TEST(BSURL, PathComponentsAndEditing)
{
    const auto url = BSURL::URLWithString("https://videos.example/base/?v=1");
    ASSERT_TRUE(url);
    const BSURL stream = url->URLByAppendingPathComponent("Heart Rate").URLByAppendingPathComponent("en/stream.m3u8");
    EXPECT_EQ(stream.absoluteString(), "https://videos.example/base/Heart%20Rate/en/stream.m3u8?v=1");
    EXPECT_EQ(stream.pathComponents(), (std::vector<std::string>{"/", "base", "Heart Rate", "en", "stream.m3u8"}));
    EXPECT_EQ(stream.URLByDeletingLastPathComponent().path(), "/base/Heart Rate/en");
    EXPECT_EQ(stream.URLByDeletingPathExtension().lastPathComponent(), "stream");
    EXPECT_EQ(
        stream.URLByDeletingPathExtension().URLByAppendingPathExtension("json").lastPathComponent(), "stream.json");
    EXPECT_EQ(BSURL::URLWithString("https://h")->URLByAppendingPathComponent("manifest.json").absoluteString(),
        "https://h/manifest.json");
    EXPECT_EQ(BSURL::URLWithString("https://h/a/")->URLByAppendingPathComponent("b", true).absoluteString(),
        "https://h/a/b/");
    EXPECT_EQ(BSURL::URLWithString("https://h/")->URLByDeletingLastPathComponent().path(), "/");
    const auto encodedSlash = BSURL::URLWithString("https://h/a%2Fb/c");
    ASSERT_TRUE(encodedSlash);
    EXPECT_EQ(encodedSlash->pathComponents(), (std::vector<std::string>{"/", "a/b", "c"}));
}

TEST(BSURL, FileURLsFromPaths)
{
    const auto url = BSURL::fileURLWithPath("/tmp/health export/r\u00e9sum\u00e9#1?.xml");
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->absoluteString(), "file:///tmp/health%20export/r%C3%A9sum%C3%A9%231%3F.xml");
    EXPECT_EQ(url->path(), "/tmp/health export/r\u00e9sum\u00e9#1?.xml");
    EXPECT_EQ(url->pathExtension(), "xml");
    EXPECT_EQ(BSURL::URLWithString(url->absoluteString()), url);

    const auto directory = BSURL::fileURLWithPath("/tmp/dir", true);
    ASSERT_TRUE(directory);
    EXPECT_TRUE(directory->hasDirectoryPath());
    EXPECT_EQ(directory->path(), "/tmp/dir");
    EXPECT_EQ(directory->URLByAppendingPathComponent("x.txt").path(), "/tmp/dir/x.txt");

    const auto relative = BSURL::fileURLWithPath("relative.txt");
    ASSERT_TRUE(relative);
    EXPECT_TRUE(relative->path().starts_with("/"));
    EXPECT_FALSE(BSURL::fileURLWithPath(""));
    EXPECT_FALSE(BSURL::fileURLWithPath(std::string_view("a\0b", 3)));
}

TEST(BSURL, PercentEncoding)
{
    EXPECT_EQ(BSURLPercentDecode("a%20b%2fc"), "a b/c");
    EXPECT_EQ(BSURLPercentDecode("%"), std::nullopt);
    EXPECT_EQ(BSURLPercentDecode("%g0"), std::nullopt);
    EXPECT_EQ(BSURLPercentEncode("a b/\xff", "/"), "a%20b/%FF");
}
