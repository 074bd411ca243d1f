/*
 * Decodes byte bodies into UTF-8 with ICU, taking the charset from a byte-order mark before the
 * label. UTF-8 labels, and labels ICU cannot open, go through repair_utf8; ISO-8859-1 and ASCII
 * labels are read as windows-1252. Each conversion opens its own converter, installs a callback
 * that writes U+FFFD for unmapped or ill-formed input, converts and closes it. check_utf8 and
 * from_content_type help pick a label, from the bytes or from a header.
 */
#include "common/text/charset.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::charset {
namespace {

// Labels are matched after ASCII trimming and lower-casing, so " UTF-8 " matches "utf-8".
std::string lower_trimmed(std::string_view text) { return ascii::to_lower(ascii::trim(text)); }

bool is_utf8_label(std::string_view label) {
  // The empty label counts as UTF-8, so an absent charset decodes as UTF-8.
  return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// Labels that browsers decode as windows-1252, which is a superset of them.
bool is_windows_1252_alias(std::string_view label) {
  static constexpr std::array<std::string_view, 14> kAliases = {
      "iso-8859-1",  "iso8859-1",  "iso_8859-1", "iso_8859-1:1987", "latin1",
      "l1",          "cp819",      "ibm819",     "us-ascii",        "ascii",
      "csisolatin1", "iso-ir-100", "x-cp1252",   "cp1252"};
  return std::find(kAliases.begin(), kAliases.end(), label) != kAliases.end();
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  // A name ICU does not know gives a null Converter, which callers answer with UTF-8 repair.
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// Writes U+FFFD for every unmapped or ill-formed input sequence. (ICU's own
// substitution writes U+001A for some single-byte charsets.)
void U_CALLCONV write_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                  UConverterCallbackReason reason, UErrorCode* error) {
  // Reset, close and clone calls carry no input to replace, so they are left alone.
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kReplacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  // Clearing the error marks the sequence as handled, so conversion goes on after the replacement.
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

std::string convert(std::string_view bytes, UConverter* converter) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, write_replacement, nullptr, nullptr, nullptr, &status);
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter, status);
  std::string out;
  // Any ICU failure, whether in setting the callback or in converting, falls back to repairing the
  // bytes as UTF-8.
  if (U_FAILURE(status)) return repair_utf8(bytes);
  text.toUTF8String(out);
  return out;
}

// The charset named by a byte-order mark and the length of the mark.
std::pair<std::string_view, std::size_t> byte_order_mark(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return {"utf-8", 3};
  if (bytes.substr(0, 2) == "\xFF\xFE") return {"utf-16le", 2};
  if (bytes.substr(0, 2) == "\xFE\xFF") return {"utf-16be", 2};
  return {{}, 0};
}

}  // namespace

Utf8Check check_utf8(std::string_view bytes) {
  Utf8Check check;
  std::size_t pos = 0;
  // Stops once both an ill-formed and a multi-byte sequence have been seen, since neither answer
  // can change after that: "\xC3\xA9\xFF" stops after the 0xFF.
  while (pos < bytes.size() && (check.valid || !check.has_multibyte)) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const text::DecodedChar decoded = text::decode_at(bytes, pos);
    if (!decoded.valid) {
      check.valid = false;
    } else if (decoded.length > 1) {
      check.has_multibyte = true;
    }
    pos += decoded.length;
  }
  return check;
}

bool is_valid_utf8(std::string_view bytes) { return text::is_valid_utf8(bytes); }

std::string repair_utf8(std::string_view bytes) { return text::to_valid_utf8(bytes); }

std::string decode(std::string_view bytes, std::string_view label) {
  std::string name = lower_trimmed(label);
  // A mark wins over the label: "\xFF\xFEh\0" labelled utf-8 decodes as UTF-16LE "h".
  if (const auto [bom_charset, bom_length] = byte_order_mark(bytes); bom_length > 0) {
    name = bom_charset;
    bytes.remove_prefix(bom_length);
  }
  if (is_utf8_label(name)) return repair_utf8(bytes);
  if (is_windows_1252_alias(name)) name = "windows-1252";
  const Converter converter = open_converter(name);
  if (!converter) return repair_utf8(bytes);
  return convert(bytes, converter.get());
}

std::string decode(std::string&& bytes, std::string_view label) {
  // Only in this case are the bytes already the result; a mark to drop or bytes to replace take
  // the copying path below.
  if (is_utf8_label(lower_trimmed(label)) && byte_order_mark(bytes).second == 0 &&
      is_valid_utf8(bytes)) {
    return std::move(bytes);
  }
  return decode(std::string_view(bytes), label);
}

bool is_known(std::string_view label) {
  const std::string name = lower_trimmed(label);
  return is_utf8_label(name) || is_windows_1252_alias(name) || open_converter(name) != nullptr;
}

std::optional<std::string> from_content_type(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    const std::string_view parameter =
        content_type.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    start = end;
    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (lower_trimmed(parameter.substr(0, equals)) != "charset") continue;
    std::string value = lower_trimmed(parameter.substr(equals + 1));
    // Quotes are removed after trimming, so ' Charset = "UTF-8"' gives utf-8. An empty value gives
    // nothing and ends the search.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace zelvo::charset
