/*
 * Table-driven test of admits_connection: each row gives a uid, the connection counts and the
 * expected answer, and the row's name names the generated test. The rows cover a user's share, the
 * reserve kept near the limit and root's exemption from the share.
 */
#include "companions/vams/connection_limits.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace vams {
namespace {

constexpr uid_t kRoot = 0, kUser = 1000;
// The count at which the reserve starts; by the rows, a user with no connection is still admitted
// there, one who already has a connection is not.
constexpr std::size_t kReserveStarts = kMaxConnections - kReservedConnections;

struct Row {
    const char* name;
    uid_t uid;
    ConnectionCounts counts;
    bool admitted;
};

// In each row the server-wide count comes first and the user's own count second.
const Row kRows[] = {
    {"first_of_a_user", kUser, {0, 0}, true},
    {"user_below_its_share", kUser, {100, kMaxConnectionsPerUser - 1}, true},
    {"user_at_its_share", kUser, {100, kMaxConnectionsPerUser}, false},
    {"user_with_connections_at_the_reserve", kUser, {kReserveStarts, 1}, false},
    {"user_without_connections_takes_the_reserve", kUser, {kReserveStarts, 0}, true},
    {"user_without_connections_when_full", kUser, {kMaxConnections, 0}, false},
    {"root_beyond_a_user_share", kRoot, {kReserveStarts, kMaxConnectionsPerUser * 2}, true},
    {"root_in_the_last_place", kRoot, {kMaxConnections - 1, 40}, true},
    {"root_when_full", kRoot, {kMaxConnections, 40}, false},
};

class ConnectionLimits : public ::testing::TestWithParam<Row> {};

TEST_P(ConnectionLimits, AdmitsWithinTheUsersShareAndKeepsTheReserve) {
    // Each row is checked through the one call, so a row holds the whole case.
    EXPECT_EQ(admits_connection(GetParam().uid, GetParam().counts), GetParam().admitted);
}

INSTANTIATE_TEST_SUITE_P(Rows, ConnectionLimits, ::testing::ValuesIn(kRows), test_support::RowName());

}  // namespace
}  // namespace vams
