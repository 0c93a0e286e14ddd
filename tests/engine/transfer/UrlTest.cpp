/*
 * Checks the URL builders by comparing exact strings. HttpUrl joins an address setting and a path
 * with one slash and percent-encodes the path so it can only ever name a path on that host. It
 * also appends query values, encoded by their own rules. WithoutHttpScheme lets one setting serve
 * both HTTP and FTP, and FtpUrl encodes paths and keeps the login folder apart from the server
 * root.
 */
#include "engine/transfer/Url.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(UrlTest, HttpPathsAreEncodedAndJoinedWithOneSlash) {
    struct Case {
        const char* address;
        const char* path;
        const char* url;
    };
    // A '%' in the path is itself encoded, so "%20" becomes "%2520" and is never read as an
    // escape. '?', '#' and ';' are encoded too, so they stay in the path, and an empty path still
    // yields the root slash.
    const Case cases[] = {
        {"update.example.com", "/Tessivane/ModulesList.tsm",
         "http://update.example.com/Tessivane/ModulesList.tsm"},
        // A relative folder from the modules list must not run into the host name.
        {"update.example.com", "Vantora/index.tsd", "http://update.example.com/Vantora/index.tsd"},
        {"update.example.com:8080/mirror", "/a/b.dll",
         "http://update.example.com:8080/mirror/a/b.dll"},
        {"h", "/Moje pliki/Łódź (nowy).txt",
         "http://h/Moje%20pliki/%C5%81%C3%B3d%C5%BA%20(nowy).txt"},
        {"h", "/a%20b?c#d;e", "http://h/a%2520b%3Fc%23d%3Be"},
        {"h", "", "http://h/"},
        // The scheme comes from the setting, in any case; the host never from the path.
        {"https://update.example.com:8443/mirror", "/a/b.dll",
         "https://update.example.com:8443/mirror/a/b.dll"},
        {"HTTPS://h", "x", "https://h/x"},
        {"http://h", "/x", "http://h/x"},
        {"h", "https://evil.example/x", "http://h/https://evil.example/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpUrl(c.address, c.path), c.url) << c.path;
}

TEST(UrlTest, NothingInAServerPathChangesTheHost) {
    for (const char* path : {"@evil.example/x", "/@evil.example/x", "user:pw@evil.example/x",
                             "?@evil.example", "#@evil.example", "\\\\evil.example\\x"}) {
        const std::string url = HttpUrl("update.example.com", path);
        EXPECT_TRUE(url.starts_with("http://update.example.com/")) << url;
        // An '@' must never survive unencoded anywhere in the result.
        EXPECT_EQ(url.find('@'), std::string::npos) << url;
        EXPECT_EQ(url.find_first_of("?#\\", 7), std::string::npos) << url;
    }
}

TEST(UrlTest, OneSettingNamesTheHostForBothProtocols) {
    EXPECT_EQ(WithoutHttpScheme("Https://update.example.com:21"), "update.example.com:21");
    EXPECT_EQ(WithoutHttpScheme("http://h"), "h");
    EXPECT_EQ(WithoutHttpScheme("h"), "h");
    // Only http and https are removed, in any letter case; any other scheme is left as it stands.
    EXPECT_EQ(WithoutHttpScheme("ftp://h"), "ftp://h");
}

TEST(UrlTest, QueryValuesEncodeOnlyWhatAQueryMustNotCarry) {
    // '/' stays in a query value, but '&', '=', spaces and line breaks are encoded, so one value
    // cannot add a parameter.
    EXPECT_EQ(HttpUrl("log.example.com", "/Tessivane/log.php",
                      {{"filename", "9999_99 2024.txt"}, {"message", "a&b=c/ż\r\n"}}),
              "http://log.example.com/Tessivane/log.php?filename=9999_99%202024.txt&"
              "message=a%26b%3Dc/%C5%BC%0D%0A");
    const std::string plain = "AZaz09-._~!$'()*,/:@";
    EXPECT_EQ(PercentEncodeQueryValue(plain), plain);
    // Separators, '+', '%', control bytes and the other listed signs are encoded, and ł becomes
    // its two UTF-8 bytes.
    EXPECT_EQ(PercentEncodeQueryValue(" &=;+#%?\x7F\x1B\"<>[]\\^`{|}ł"),
              "%20%26%3D%3B%2B%23%25%3F%7F%1B%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D%C5%82");
}

TEST(UrlTest, FtpPathsAreRelativeToTheLoginFolderUnlessTheyBeginWithSlash) {
    EXPECT_EQ(FtpUrl("ftp.example.com", "Tessivane/ModulesList.tsm"),
              "ftp://ftp.example.com/Tessivane/ModulesList.tsm");
    // The leading slash becomes %2F, so the path starts at the server root rather than the login
    // folder, and the port is kept.
    EXPECT_EQ(FtpUrl("ftp.example.com:2121", "/srv/Tessivane/Update.ver"),
              "ftp://ftp.example.com:2121/%2Fsrv/Tessivane/Update.ver");
    EXPECT_EQ(FtpUrl("h", "Zażółć gęślą.zip"),
              "ftp://h/Za%C5%BC%C3%B3%C5%82%C4%87%20g%C4%99%C5%9Bl%C4%85.zip");
}

} // namespace
} // namespace tsv
