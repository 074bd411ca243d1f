/*
 * Decodes, validates, repairs and measures UTF-8 by one rule. decode_at reads a character using a
 * lead-byte table that gives each lead's length and second-byte range, and it reports an
 * ill-formed prefix as U+FFFD with the length of that prefix. Validation, repair and counting skip
 * ASCII runs eight bytes at a time and then advance by that length, so they split input into the
 * same characters. Boundary tests reuse decode_at from a nearby lead byte.
 */
#include "common/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace zelvo::text {
namespace {

// One high bit per byte of a 64-bit word; a nonzero AND means some byte of the eight is not ASCII.
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Skips the run of ASCII bytes from `pos`, eight at a time where it can.
std::size_t skip_ascii(std::string_view bytes, std::size_t pos) {
  while (pos + 8 <= bytes.size()) {
    std::uint64_t word;
    // memcpy reads eight bytes without assuming alignment; the byte loop after it finds the exact
    // stop inside the last block.
    std::memcpy(&word, bytes.data() + pos, sizeof word);
    if (word & kHighBits) break;
    pos += 8;
  }
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

// The allowed range of the second byte after each lead byte; the later bytes
// of a sequence are always 0x80..0xBF.
struct LeadInfo {
  std::size_t length;  // 0: not a lead byte
  unsigned char second_low;
  unsigned char second_high;
  char32_t initial;  // value bits of the lead byte
};

LeadInfo lead_info(unsigned char lead) {
  // C0 and C1 never lead, since any two-byte form starting with them would be overlong.
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF, char32_t(lead & 0x1F)};
  // Narrow second-byte ranges exclude overlong forms after E0 and F0, surrogates after ED, and
  // values above U+10FFFF after F4; F5 and up never lead.
  if (lead == 0xE0) return {3, 0xA0, 0xBF, 0};
  if (lead == 0xED) return {3, 0x80, 0x9F, 0xD};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF, char32_t(lead & 0x0F)};
  if (lead == 0xF0) return {4, 0x90, 0xBF, 0};
  if (lead == 0xF4) return {4, 0x80, 0x8F, 4};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF, char32_t(lead & 0x07)};
  return {0, 0, 0, 0};
}

}  // namespace

DecodedChar decode_at(std::string_view bytes, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(bytes[offset]);
  if (lead < 0x80) return {lead, 1, true};
  const LeadInfo info = lead_info(lead);
  if (info.length == 0) return {kReplacementCharacter, 1, false};
  char32_t code_point = info.initial;
  for (std::size_t i = 1; i < info.length; ++i) {
    // A sequence cut off by the end of the input takes the bytes read so far as its length.
    if (offset + i >= bytes.size()) return {kReplacementCharacter, i, false};
    const auto byte = static_cast<unsigned char>(bytes[offset + i]);
    const bool in_range =
        i == 1 ? (byte >= info.second_low && byte <= info.second_high) : is_continuation(byte);
    // The returned length is the maximal subpart: for E2 82 41, bytes E2 82 form one U+FFFD of
    // length 2 and 41 is read next.
    if (!in_range) return {kReplacementCharacter, i, false};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {code_point, info.length, true};
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while ((pos = skip_ascii(bytes, pos)) < bytes.size()) {
    const DecodedChar decoded = decode_at(bytes, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  // Surrogates and values above U+10FFFF are written as U+FFFD, so the output stays well formed.
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    code_point = kReplacementCharacter;
  }
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t copied = 0;  // bytes before this offset are already in `out`
  std::size_t pos = 0;
  while ((pos = skip_ascii(bytes, pos)) < bytes.size()) {
    const DecodedChar decoded = decode_at(bytes, pos);
    if (!decoded.valid) {
      // Copies the valid run since the last repair in one append before adding U+FFFD; `copied`
      // then skips the ill-formed bytes.
      out.append(bytes.substr(copied, pos - copied));
      append_utf8(out, kReplacementCharacter);
      copied = pos + decoded.length;
    }
    pos += decoded.length;
  }
  out.append(bytes.substr(copied));
  return out;
}

bool is_char_boundary(std::string_view bytes, std::size_t offset) {
  if (offset == 0 || offset == bytes.size()) return true;
  if (offset > bytes.size()) return false;
  if (!is_continuation(static_cast<unsigned char>(bytes[offset]))) return true;
  // Inside a character when a lead byte up to three bytes back starts a
  // sequence (well-formed or a maximal subpart) that reaches past `offset`.
  for (std::size_t back = 1; back <= 3 && back <= offset; ++back) {
    const std::size_t start = offset - back;
    if (is_continuation(static_cast<unsigned char>(bytes[start]))) continue;
    // Inside a character only if the nearest lead byte's sequence reaches past offset: in C3 A9,
    // offset 1 has lead C3 one byte back with length 2, so it is not a boundary.
    return decode_at(bytes, start).length <= back;
  }
  // No lead byte within three bytes back, as in a stray run such as 80 80, means the offset counts
  // as a boundary.
  return true;
}

std::size_t floor_char_boundary(std::string_view bytes, std::size_t offset) {
  if (offset >= bytes.size()) return bytes.size();
  while (!is_char_boundary(bytes, offset)) --offset;
  return offset;
}

std::string_view cut_to_bytes(std::string_view bytes, std::size_t max_bytes) {
  return bytes.substr(0, floor_char_boundary(bytes, max_bytes));
}

std::size_t code_point_count(std::string_view bytes) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t ascii_end = skip_ascii(bytes, pos);
    // A whole ASCII run counts one per byte without decoding.
    count += ascii_end - pos;
    pos = ascii_end;
    if (pos < bytes.size()) {
      // An ill-formed sequence counts once, however many bytes its maximal subpart takes.
      pos += decode_at(bytes, pos).length;
      ++count;
    }
  }
  return count;
}

std::string_view without_byte_order_mark(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  return bytes;
}

}  // namespace zelvo::text
