/*
 * Hashes each frame's draw data into a 64-bit digest and counts, since the last wake-up, the
 * frames drawn and how many in a row repeated the previous digest. The window loop calls woken on
 * input, drawn after each frame, and may wait once settled holds.
 */
#include "desktop/shell/frame_settle.hpp"

#include <cstring>

namespace zelvo::desktop {
namespace {

// FNV-1a over raw bytes: fast, and a changed pixel almost surely changes it.
class Digest {
 public:
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      // Each byte is XORed in and then multiplied by the 64-bit FNV prime.
      value_ = (value_ ^ bytes[i]) * 0x100000001b3ULL;
    }
  }
  template <class T>
  void add_value(const T& value) {
    add(&value, sizeof value);
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::uint64_t fingerprint(const ImDrawData& draw) {
  Digest digest;
  // The display size is hashed as well, so a resize changes the digest.
  digest.add_value(draw.DisplaySize.x);
  digest.add_value(draw.DisplaySize.y);
  for (int n = 0; n < draw.CmdListsCount; ++n) {
    const ImDrawList& list = *draw.CmdLists[n];
    digest.add(list.VtxBuffer.Data,
               static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    digest.add(list.IdxBuffer.Data,
               static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    // Each command's clip rectangle, texture and index range are hashed too, since the same
    // vertices drawn with another clip or texture look different.
    for (const ImDrawCmd& command : list.CmdBuffer) {
      digest.add_value(command.ClipRect);
      digest.add_value(command.TextureId);
      digest.add_value(command.ElemCount);
      digest.add_value(command.IdxOffset);
      digest.add_value(command.VtxOffset);
    }
  }
  return digest.value();
}

void FrameSettle::woken() {
  // last_ is kept, so a first frame after a wake-up that equals the frame before it already counts
  // one repeat.
  stable_ = 0;
  drawn_since_wake_ = 0;
}

void FrameSettle::drawn(std::uint64_t digest) {
  ++drawn_since_wake_;
  // With last_ equal to A, drawing A and then A gives stable_ 1 and then 2, and the picture is
  // settled.
  stable_ = last_ == digest ? stable_ + 1 : 0;
  last_ = digest;
}

bool FrameSettle::settled() const {
  // Either two repeats in a row or 24 frames since the wake-up.
  return stable_ >= kStableFrames || drawn_since_wake_ >= kMostFrames;
}

}  // namespace zelvo::desktop
