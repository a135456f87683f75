// SPDX-License-Identifier: MIT
//
// How the command line says where a server is.
#include "server/address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Zorbe::Test {
namespace {

using Relay::Address;
using Relay::Encryption;
using Relay::parseAddress;
using Relay::UsageError;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string placesOf(const Address& address) {
  std::string result;
  for (const auto& endpoint : address.endpoints) result += print(endpoint) + " ";
  return result + address.master + "/" + std::to_string(address.database);
}

std::string refusal(const std::string& text, const Relay::TlsFiles& files = {}) {
  try {
    return "accepted: " + placesOf(parseAddress(text, files));
  } catch (const UsageError& error) {
    return error.what();
  }
}

TEST(RelayAddressTest, NamesAServer) {
  EXPECT_EQ(placesOf(parseAddress("redis://host")), "host:6379 /0");
  EXPECT_EQ(placesOf(parseAddress("redis://host:1/2")), "host:1 /2");
  EXPECT_EQ(placesOf(parseAddress("redis://[::1]/")), "[::1]:6379 /0");
  EXPECT_EQ(placesOf(parseAddress("redis://[::1]:65535/3")), "[::1]:65535 /3");
  EXPECT_EQ(placesOf(parseAddress("unix:///a/b")), "/a/b /0");
  EXPECT_EQ(placesOf(parseAddress("unix:///a/b?db=4")), "/a/b /4");
  EXPECT_EQ(placesOf(parseAddress("redis+sentinel://a,b:1,[::2]:3/m/5")),
            "a:26379 b:1 [::2]:3 m/5");
  EXPECT_FALSE(parseAddress("redis://host").tls);
}

TEST(RelayAddressTest, RefusesWhatItDoesNotUnderstand) {
  EXPECT_THAT(refusal(""), HasSubstr("it begins with none of"));
  EXPECT_THAT(refusal("host:6379"), HasSubstr("it begins with none of"));
  EXPECT_THAT(refusal("http://host"), HasSubstr("it begins with none of"));
  EXPECT_THAT(refusal("redis:/host"), HasSubstr("it begins with none of"));
  EXPECT_THAT(refusal("redis://"), EndsWith("it names no host"));
  EXPECT_THAT(refusal("redis://host:0"), EndsWith("the port is no number in range"));
  EXPECT_THAT(refusal("redis://host:65536"), EndsWith("the port is no number in range"));
  EXPECT_THAT(refusal("redis://host/x"), EndsWith("the database is no number in range"));
  EXPECT_THAT(refusal("redis://[::1]6379"), EndsWith("a port follows ']:'"));
  EXPECT_THAT(refusal("unix://a"), EndsWith("the path is not absolute"));
  EXPECT_THAT(refusal("unix:///a?x=1"), EndsWith("only db=NUMBER may follow '?'"));
  EXPECT_THAT(refusal("redis+sentinel://a"), HasSubstr("the name of the master"));
  EXPECT_THAT(refusal("redis://user:secret@host"), StartsWith("a password in an address"));
}

TEST(RelayAddressTest, MayAskForTls) {
  if (!Encryption::isBuilt()) {
    EXPECT_EQ(refusal("rediss://host"),
              "cannot use the address 'rediss://host': this build has no TLS; let stunnel(8) carry "
              "the connection, and name the port on which it accepts");
    EXPECT_THAT(refusal("rediss+sentinel://host/m"), HasSubstr("let stunnel(8) carry"));
    return;
  }
  const Address address = parseAddress("rediss://host/1", {"ca", "certificate", "key"});
  EXPECT_EQ(placesOf(address), "host:6379 /1");
  ASSERT_TRUE(address.tls);
  EXPECT_EQ(address.tls->authorities, "ca");
  EXPECT_EQ(address.tls->certificate, "certificate");
  EXPECT_EQ(address.tls->key, "key");
  EXPECT_TRUE(parseAddress("rediss+sentinel://a,b/m").tls);
}

TEST(RelayAddressTest, HasCertificatesOnlyWithTls) {
  EXPECT_THAT(refusal("redis://host", {"ca", "", ""}), HasSubstr("certificates are for TLS"));
  EXPECT_THAT(refusal("unix:///a", {"", "certificate", "key"}),
              HasSubstr("certificates are for TLS"));
}

}  // namespace
}  // namespace Zorbe::Test
