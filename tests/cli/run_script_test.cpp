// scripts/run.sh hands the program its database: sourced, the script gives
// run_program, the step that runs the built program once it is built.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

// taxii-serve, given only the top-level --db in either spelling, serves that
// database, not the data folder's.
TEST(RunScript, TaxiiServeServesTheDatabaseThatDbNames) {
  test::Sandbox box;
  box.add_config("feeds.yaml", "feeds: []\n");
  box.add_config("attack_map.yaml", "[]\n");
  {
    auto other = db::Connection::open(box.work_dir() / "other.db");
    db::ensure_schema(other);
    other.exec(
        "CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);"
        "INSERT INTO stix_objects VALUES ('indicator--other', 'indicator',"
        " '{\"id\":\"indicator--other\",\"type\":\"indicator\"}')");
  }
  box.write_file("data/.keep", "");
  const std::string script = R"(run_sh=$1; shift
for form in "--db other.db" "--db=other.db"; do
  rm -f listening.txt
  bash -c '. "$1"; shift; run_program "$@"' bash "$run_sh" "$1" "$PWD/data/ti.db" $form \
    taxii-serve --bind 127.0.0.1:0 > listening.txt & pid=$!
  port=
  for i in $(seq 100); do
    port=$(sed -n 's|^Zelvo TAXII listening on http://127.0.0.1:\([0-9]*\)$|\1|p' listening.txt)
    [ -n "$port" ] && break
    sleep 0.1
  done
  curl -s http://127.0.0.1:$port/taxii2/api/collections/osint-taxii-iocs/objects/
  echo
  kill $pid; wait $pid
done)";
  const auto run = box.run_in_shell(
      "set -- \"" + std::string(ZELVO_SOURCE_DIR) + "/scripts/run.sh\" \"$@\"\n" + script, {});
  const std::string served = R"({"objects":[{"id":"indicator--other","type":"indicator"}],)"
                             R"("more":false})";
  EXPECT_EQ(run.out_lines(), (std::vector<std::string>{served, served})) << run.err;
  EXPECT_FALSE(box.has_file("data/ti.db"));
}

// Standard output holds the program's output alone: what the build prints
// goes to standard error. The script runs from a checkout of its own, with a
// stand-in cmake that prints a build line and makes a program that echoes.
TEST(RunScript, TheBuildsLinesGoToStandardError) {
  test::Sandbox box;
  const std::string script = R"(run_sh=$1; shift
mkdir -p checkout/scripts tools
cp "$run_sh" checkout/scripts/run.sh
printf '#!/bin/sh\nexit 0\n' > checkout/scripts/install-deps.sh
printf '%s\n' '#!/bin/sh' 'echo "-- configured"' 'if [ "$1" = --build ]; then' \
  '  echo "[100%] Built target zelvo-ti"' '  mkdir -p "$2/bin"' \
  '  printf "#!/bin/sh\\necho \"ran: \$*\"\\n" > "$2/bin/zelvo-ti"' \
  '  chmod +x "$2/bin/zelvo-ti"' 'fi' > tools/cmake
chmod +x checkout/scripts/run.sh checkout/scripts/install-deps.sh tools/cmake
PATH="$PWD/tools:$PATH" checkout/scripts/run.sh list > listed.txt)";
  const auto run = box.run_in_shell(
      "set -- \"" + std::string(ZELVO_SOURCE_DIR) + "/scripts/run.sh\" \"$@\"\n" + script, {});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string data = (box.work_dir() / "checkout" / "data").string();
  EXPECT_EQ(box.read_file("listed.txt"), "ran: --db " + data + "/ti.db list\n");
  EXPECT_THAT(run.err, ::testing::HasSubstr("[100%] Built target zelvo-ti"));
}

}  // namespace
}  // namespace zelvo
