#pragma once
// A fixture for the enrichment tests that read keys: its own key file and
// master key (see the key store fixture), and environments made of exactly
// the variables a test names.

#include <map>
#include <optional>
#include <string>

#include "common/secrets/key_store_fixture.hpp"
#include "publish/enrich/enrich_keys.hpp"

namespace zelvo::publish {

class EnrichKeysTest : public testing_support::KeyStoreTest {
 protected:
  // `variables` as the whole environment, and this test's key file.
  EnrichEnvironment environment(std::map<std::string, std::string> variables) const {
    return EnrichEnvironment{[variables](const char* name) -> std::optional<std::string> {
                               const auto found = variables.find(name);
                               if (found == variables.end()) return std::nullopt;
                               return found->second;
                             },
                             store()};
  }
};

}  // namespace zelvo::publish
