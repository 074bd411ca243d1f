/*
 * Decodes the embedded PNG of the window icon with stb_image into an owned RGBA buffer, throwing a
 * runtime_error that carries the decoder's reason when the image cannot be read.
 */
#include "desktop/look/window_icon.hpp"

#include <stb_image.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "desktop/look/detail/embedded_icon.hpp"

namespace zelvo::desktop {

WindowIcon load_window_icon() {
  int width = 0, height = 0, channels = 0;
  // The unique_ptr frees the decoder's buffer with stbi_image_free on both the return and the
  // throw path.
  std::unique_ptr<unsigned char, void (*)(void*)> pixels(
      stbi_load_from_memory(detail::kIconPng, static_cast<int>(detail::kIconPngSize), &width,
                            &height, &channels, 4),
      stbi_image_free);
  if (!pixels) {
    // stb can report no reason, so null is replaced with a fixed text.
    const char* reason = stbi_failure_reason();
    throw std::runtime_error(std::string("cannot decode the window icon assets/icon.png: ") +
                             (reason ? reason : "unknown reason"));
  }
  // Four channels were requested, so there are four bytes per pixel whatever the file holds;
  // size_t keeps the product from overflowing int.
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  return {std::vector<unsigned char>(pixels.get(), pixels.get() + size), width, height};
}

}  // namespace zelvo::desktop
