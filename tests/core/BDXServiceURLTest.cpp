#include "core/BDXServiceURL.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/BDXDefaults.h"
#include "testing/ConsoleCapture.h"

namespace {

// Puts the service-address variable of the environment back as the test found it.
struct SavedEnvironmentURL {
    const char* outer = std::getenv(BDXServiceURL::kEnvironmentVariable);
    std::optional<std::string> saved = outer ? std::optional<std::string>(outer) : std::nullopt;
    ~SavedEnvironmentURL() {
        saved ? (void)::setenv(BDXServiceURL::kEnvironmentVariable, saved->c_str(), 1)
              : (void)::unsetenv(BDXServiceURL::kEnvironmentVariable);
    }
};

}  // namespace

TEST(BDXServiceURL, DefaultIsHttpsUnderTheBasePath) {
    EXPECT_EQ(BDXServiceURL::defaultBaseURL(), "https://api.brindlex.com/api/sdk/v3");
    EXPECT_EQ(BDXServiceURL::hostOfURL(BDXServiceURL::defaultBaseURL()), "api.brindlex.com");
}

TEST(BDXServiceURL, AServiceNamedAloneGetsTheBasePath) {
    EXPECT_EQ(BDXServiceURL::normalizedBaseURL("http://127.0.0.1:8080"), "http://127.0.0.1:8080/api/sdk/v3");
    EXPECT_EQ(BDXServiceURL::normalizedBaseURL("HTTP://127.0.0.1:8080/"), "http://127.0.0.1:8080/api/sdk/v3");
    EXPECT_EQ(BDXServiceURL::normalizedBaseURL("https://bugs.example.org/api/sdk/v3/"),
              "https://bugs.example.org/api/sdk/v3");
    EXPECT_EQ(BDXServiceURL::normalizedBaseURL("https://bugs.example.org/proxy/api/sdk/v3"),
              "https://bugs.example.org/proxy/api/sdk/v3")
        << "a path the host chose stands";
}

TEST(BDXServiceURL, WhatIsNotAServiceAddressIsRefused) {
    bdx::testing::ConsoleCapture console;
    for (const char* address : {"", "127.0.0.1:8080", "ftp://files.example.org/api", "http:///api/sdk/v3",
                                "http://bugs example.org"}) {
        EXPECT_EQ(BDXServiceURL::normalizedBaseURL(address), std::nullopt) << address;
    }
    EXPECT_TRUE(console.contains(bdx::Console::Channel::Fault, "ignoring the service address \"ftp://"));
}

TEST(BDXServiceURL, HostLeavesOutUserPortAndBrackets) {
    EXPECT_EQ(BDXServiceURL::hostOfURL("https://user:secret@bugs.example.org:8443/api?x=1"),
              "bugs.example.org");
    EXPECT_EQ(BDXServiceURL::hostOfURL("http://[::1]:8080/api/sdk/v3"), "::1");
    EXPECT_EQ(BDXServiceURL::hostOfURL("http://127.0.0.1#top"), "127.0.0.1");
    EXPECT_EQ(BDXServiceURL::hostOfURL("not a url"), "");
}

TEST(BDXServiceURL, EnvironmentOverrideIsCheckedToo) {
    SavedEnvironmentURL restore;
    bdx::testing::ConsoleCapture console;
    ::setenv(BDXServiceURL::kEnvironmentVariable, "http://127.0.0.1:9000", 1);
    EXPECT_EQ(BDXServiceURL::environmentBaseURL(), "http://127.0.0.1:9000/api/sdk/v3");
    ::setenv(BDXServiceURL::kEnvironmentVariable, "127.0.0.1:9000", 1);
    EXPECT_EQ(BDXServiceURL::environmentBaseURL(), std::nullopt);
    ::unsetenv(BDXServiceURL::kEnvironmentVariable);
    EXPECT_EQ(BDXServiceURL::environmentBaseURL(), std::nullopt);
}

TEST(BDXDefaultsBaseURL, HostSettingThenEnvironmentOverride) {
    SavedEnvironmentURL restore;
    ::unsetenv(BDXServiceURL::kEnvironmentVariable);
    bdx::testing::ConsoleCapture console;

    BDXDefaults::destroy();
    auto defaults = BDXDefaults::getInstance();
    EXPECT_EQ(defaults->baseURL(), BDXServiceURL::defaultBaseURL());
    defaults->setBaseURL("https://bugs.example.org");
    EXPECT_EQ(defaults->baseURL(), "https://bugs.example.org/api/sdk/v3");
    EXPECT_EQ(defaults->baseURLHost(), "bugs.example.org");
    defaults->setBaseURL("bugs.example.org");
    EXPECT_EQ(defaults->baseURL(), "https://bugs.example.org/api/sdk/v3") << "a bad address changes nothing";

    // The environment is read when the settings are made, and wins over the host's setting.
    ::setenv(BDXServiceURL::kEnvironmentVariable, "http://127.0.0.1:8080", 1);
    BDXDefaults::destroy();
    defaults = BDXDefaults::getInstance();
    defaults->setBaseURL("https://bugs.example.org");
    EXPECT_EQ(defaults->baseURL(), "http://127.0.0.1:8080/api/sdk/v3");
    EXPECT_EQ(defaults->baseURLHost(), "127.0.0.1");

    BDXDefaults::destroy();
}
