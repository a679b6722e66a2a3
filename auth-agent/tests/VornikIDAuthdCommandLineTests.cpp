/*
 * Feeds word lists through the command line parser and checks which services the resulting options
 * open, how values and unknown options are taken, and how Key=Value words turn into settings.
 */
#include "VornikIDAuthd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a program name in front, since the parser gets a regular argv, and ends the array with a
// null that the count leaves out. The pointers lead into the local strings, which live until the
// parser has returned.
VornikIDAuthdOptions parse(std::vector<std::string> words)
{
    words.insert(words.begin(), "Pellamon");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return VornikIDAuthdParseCommandLine(static_cast<int>(words.size()), argv.data());
}

} // namespace

TEST(VornikIDAuthdCommandLine, WhichServicesOpen)
{
    struct Case {
        std::vector<std::string> words;
        bool authentication;
        bool checkPassword;
    };
    // One Key=Value word leaves the authentication service open, two close it unless -a asks for
    // it, and --checkpassword alone closes it too.
    const Case cases[] = {
        {{}, true, false},
        {{"--checkpassword"}, false, true},
        {{"-c", "--authentication"}, true, true},
        {{"ServerURL=x"}, true, false},
        {{"A=1", "B=2"}, false, false},
        {{"-a", "A=1", "B=2"}, true, false},
    };
    for (const Case& c : cases) {
        auto options = parse(c.words);
        EXPECT_FALSE(options.usageError);
        EXPECT_EQ(VornikIDAuthdOpensAuthenticationService(options), c.authentication)
            << ::testing::PrintToString(c.words);
        EXPECT_EQ(options.checkPassword, c.checkPassword) << ::testing::PrintToString(c.words);
    }
}

TEST(VornikIDAuthdCommandLine, ValuesAndUnknownOptions)
{
    auto options = parse({"-s", "my.service", "--prefsFile", "a", "-f", "b", "--noprefsfile", "-l"});
    EXPECT_EQ(options.authServiceName, "my.service");
    EXPECT_EQ(options.prefsFiles, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(options.noPrefsFile);
    EXPECT_TRUE(options.leaks);
    EXPECT_TRUE(parse({"--bogus"}).usageError);
    EXPECT_TRUE(parse({"-x"}).usageError);
}

TEST(VornikIDAuthdCommandLine, KeyValueWords)
{
    // Splitting happens at the first equals sign, so the URL keeps its "c=d". An empty key or
    // value is kept, while a word without a sign and one holding the byte 0xFF, which is not valid
    // UTF-8, are left out.
    const auto settings = VornikIDAuthdMetaInfoSettings({"ServerURL=https://a/b?c=d", "Key=", "=v", "plain", "K=\xFF"});
    const std::vector<std::pair<std::string, std::string>> expected
        = {{"ServerURL", "https://a/b?c=d"}, {"Key", ""}, {"", "v"}};
    EXPECT_EQ(settings, expected);
}
