#pragma once
// Artifacts are rule and playbook texts attached to a stored item. These are
// the operations an analyst runs on them directly: attach one text, list an
// item's artifacts, export all artifacts of one kind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"

namespace zelvo::extract {

// The kinds an artifact may have, as the schema names them.
inline constexpr std::array<std::string_view, 7> kArtifactKinds = {
    "yara", "sigma", "snort", "suricata", "kql", "splunk", "other"};

// Whether `kind` is one of kArtifactKinds (byte for byte).
bool is_artifact_kind(std::string_view kind);

// "yara, sigma, snort, suricata, kql, splunk, other".
std::string artifact_kind_list();

// Attaches a text to the item stored under `item_url`. The text is the whole
// file at `file` when given (a regular file of at most 16 MiB of UTF-8 text),
// else `content`, else empty.
// The kind is stored as given; an empty name stores the kind as the name.
// A text the item already holds under the same kind is ignored.
// Errors: db::NoRowError for an unknown item (checked before the file is
// read), "reading file <path>" over the read failure, and "artifact content is
// empty; provide --file or --content" for a blank text. Nothing is written on
// error.
void add_artifact(db::Connection& conn, std::string_view item_url, std::string_view kind,
                  std::string_view name, const std::optional<std::filesystem::path>& file,
                  const std::optional<std::string>& content);

// Writes "Artifacts for <url>" and then one " - <kind>: <name> (<n> bytes)"
// line per artifact of the item, ordered by kind and name, n being the size
// of the content in bytes. A URL of no item gives the heading alone. The URL,
// kinds and names are written console-safe.
void list_artifacts(db::Connection& conn, std::string_view item_url, LineWriter& out);

}  // namespace zelvo::extract
