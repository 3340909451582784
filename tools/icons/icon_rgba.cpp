// Build step: turns the application image into raw, fully opaque 8-bit RGBA pixels of a given
// size (rows from the top), which the program embeds as they are.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: icon_rgba IMAGE SIZE OUT.rgba\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  GError* error = nullptr;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
  if (source == nullptr) {
    std::fprintf(stderr, "icon_rgba: %s\n", error->message);
    return 1;
  }
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
  g_object_unref(source);
  const int channels = gdk_pixbuf_get_n_channels(scaled);
  const int stride = gdk_pixbuf_get_rowstride(scaled);
  const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
  std::vector<unsigned char> out;
  out.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      out.insert(out.end(), {p[0], p[1], p[2], 255});  // the icon is opaque by definition
    }
  }
  g_object_unref(scaled);
  FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f)) {
    std::fprintf(stderr, "icon_rgba: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
