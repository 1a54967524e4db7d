// Which update server addresses the run accepts (https anywhere, an address without a scheme as
// https, plain http only on this machine's loopback), and that a run as root takes the address
// only from a file no other account can change, since it installs and starts what it downloads.
#include "gui/updates/update_address.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support/test_support.h"

namespace {

struct AddressCase {
    const char* name;
    const char* configured;
    const char* base;  // empty: refused
};

const AddressCase kCases[] = {
    {"https_as_written", "https://mirror.example/varnolex/", "https://mirror.example/varnolex/"},
    {"https_slash_added", "https://mirror.example/varnolex", "https://mirror.example/varnolex/"},
    {"no_scheme_means_https", "mirror.example/varnolex", "https://mirror.example/varnolex/"},
    {"no_scheme_with_a_port", "mirror.example:8443/u/", "https://mirror.example:8443/u/"},
    {"http_on_127_0_0_1", "http://127.0.0.1:8931/", "http://127.0.0.1:8931/"},
    {"http_on_another_loopback_address", "http://127.3.4.5/u", "http://127.3.4.5/u/"},
    {"http_on_ipv6_loopback", "http://[::1]:8931/", "http://[::1]:8931/"},
    {"http_on_localhost", "http://localhost:8931", "http://localhost:8931/"},
    {"http_scheme_in_capitals_on_loopback", "HTTP://127.0.0.1/", "HTTP://127.0.0.1/"},
    {"http_elsewhere", "http://update.varnolex.example/public/update/", ""},
    {"http_on_a_private_network", "http://10.0.0.1/", ""},
    {"http_on_a_name_that_starts_like_loopback", "http://127.0.0.1.example.net/", ""},
    {"http_on_a_name_that_ends_in_localhost", "http://evil-localhost/", ""},
    {"ftp", "ftp://127.0.0.1/", ""},
    {"a_local_file", "file:///var/opt/varnolex/", ""},
    {"an_account_in_the_address", "https://user:secret@mirror.example/", ""},
    {"a_query", "https://mirror.example/u/?x=1", ""},
    {"no_host", "https:///u/", ""},
};

class UpdateAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(UpdateAddress, AcceptsHttpsAndLoopbackHttpOnly) {
    EXPECT_EQ(updates::base_address_of(GetParam().configured), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateAddress, ::testing::ValuesIn(kCases), test_support::RowName());

TEST(UpdateAddressSetting, FallsBackToTheBuiltInHttpsAddress) {
    test_support::TempDir dir;
    EXPECT_EQ(updates::update_base_address(dir.file("missing.ini")), updates::kDefaultUpdateAddress);
    EXPECT_TRUE(std::string(updates::kDefaultUpdateAddress).starts_with("https://"));
    test_support::write_file(dir.file("vam.ini"), "[Settings]\r\nUpdateServer=http://mirror.example/u/\r\n");
    EXPECT_EQ(updates::update_base_address(dir.file("vam.ini")), updates::kDefaultUpdateAddress);
    test_support::write_file(dir.file("vam.ini"), "[Settings]\r\nUpdateServer=mirror.example/u\r\n");
    EXPECT_EQ(updates::update_base_address(dir.file("vam.ini")), "https://mirror.example/u/");
}

TEST(UpdateAddressSetting, RootTakesTheAddressOnlyFromAFileNoOtherAccountCanChange) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to give the file to another account";
    const test_support::TempDir dir;
    const std::string settings = dir.file("vam.ini");
    test_support::write_file(settings, "[Settings]\r\nUpdateServer=https://mirror.example/u\r\n");
    ::chmod(settings.c_str(), 0644);
    EXPECT_EQ(updates::update_base_address(settings), "https://mirror.example/u/");
    ::chmod(settings.c_str(), 0664);
    EXPECT_EQ(updates::update_base_address(settings), updates::kDefaultUpdateAddress);
    ::chmod(settings.c_str(), 0644);
    ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
    EXPECT_EQ(updates::update_base_address(settings), updates::kDefaultUpdateAddress);
}

}  // namespace
