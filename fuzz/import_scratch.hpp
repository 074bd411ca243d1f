#pragma once
// The scratch space of the file-import targets: a private temporary folder
// for the input file and a database in memory with the schema, opened afresh
// every few hundred inputs so that a long run does not grow it without end.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "scratch_folder.hpp"

namespace zelvo::fuzz {

class ImportScratch {
 public:
  ImportScratch() = default;
  ImportScratch(const ImportScratch&) = delete;
  ImportScratch& operator=(const ImportScratch&) = delete;

  // Writes `content` as the file `name` of the folder and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view content) const {
    const std::filesystem::path path = folder_.path() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) std::abort();
    return path;
  }

  db::Connection& connection() {
    if (!conn_ || ++uses_ % kUsesPerDatabase == 0) {
      conn_.reset();
      conn_.emplace(db::Connection::open(":memory:"));
      db::ensure_schema(*conn_);
    }
    return *conn_;
  }

 private:
  static constexpr unsigned kUsesPerDatabase = 500;
  ScratchFolder folder_;
  std::optional<db::Connection> conn_;
  unsigned uses_ = 0;
};

}  // namespace zelvo::fuzz
