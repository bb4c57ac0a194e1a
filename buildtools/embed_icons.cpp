// Build-time tool: turns PNG icons into premultiplied ARGB32 pixel arrays in a
// C++ source file, so that the editor shows its icons without decoding any
// image at start-up.
//
//   embed_icons OUT.cpp NAME=FILE.png [NAME=FILE.png ...]
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Icon {
  std::string name;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, premultiplied
};

// The rounding Qt itself uses when it premultiplies.
std::uint32_t Premultiply(std::uint32_t c, std::uint32_t a) {
  const std::uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

bool Read(const std::string& file, Icon& icon) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
  icon.width = image.width;
  icon.height = image.height;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const std::uint32_t a = rgba[i + 3];
    icon.pixels.push_back(a << 24 | Premultiply(rgba[i], a) << 16 |
                          Premultiply(rgba[i + 1], a) << 8 | Premultiply(rgba[i + 2], a));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: embed_icons OUT.cpp NAME=FILE.png ...\n");
    return 2;
  }
  std::vector<Icon> icons;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto equals = arg.find('=');
    Icon icon;
    icon.name = arg.substr(0, equals);
    if (equals == std::string::npos || !Read(arg.substr(equals + 1), icon)) {
      std::fprintf(stderr, "embed_icons: cannot read %s\n", arg.c_str());
      return 1;
    }
    icons.push_back(std::move(icon));
  }

  std::ofstream out(argv[1]);
  out << "// Generated at build time by embed_icons from resources/icons; do not edit.\n"
         "#include \"ui/qt/embedded_icons.hpp\"\n\nnamespace quorvane {\nnamespace {\n";
  for (std::size_t i = 0; i < icons.size(); ++i) {
    out << "const std::uint32_t kPixels" << i << "[] = {";
    for (std::size_t p = 0; p < icons[i].pixels.size(); ++p) {
      out << (p % 8 ? " " : "\n    ") << "0x" << std::hex << icons[i].pixels[p] << std::dec << "u,";
    }
    out << "\n};\n";
  }
  out << "}  // namespace\n\nconst EmbeddedIcon kEmbeddedIcons[] = {\n";
  for (std::size_t i = 0; i < icons.size(); ++i) {
    out << "    {\"" << icons[i].name << "\", " << icons[i].width << ", " << icons[i].height
        << ", kPixels" << i << "},\n";
  }
  out << "};\nconst int kEmbeddedIconCount = " << icons.size() << ";\n\n}  // namespace quorvane\n";
  out.close();
  return out ? 0 : 1;
}
