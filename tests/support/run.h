// Runs the real executable headless, in a fresh temporary folder.
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/budkeep-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs budkeep --headless with the given script and extra arguments, inside
// dir, with no data folder of its own: HOME is dir/home and XDG_DATA_HOME and
// XDG_CONFIG_HOME are unset unless env (VAR=value words) sets them, so no run reaches the real
// home folder.
inline RunResult run_budkeep_env(const TempDir& dir, const std::string& script, const std::string& args,
                                 const std::string& env) {
    std::ofstream(dir.file("keys.txt")) << script;
    std::string cmd = "cd '" + dir.path.string() + "' && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" + dir.file("home") + "' " +
                      env + " '" BUDKEEP_EXE "' --headless --keys keys.txt " + args +
                      " >stdout.txt 2>stderr.txt </dev/null";
    int rc = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(dir.file("stdout.txt"));
    r.err = slurp(dir.file("stderr.txt"));
    return r;
}

// The same with dir as the data folder (args may name another).
inline RunResult run_budkeep(const TempDir& dir, const std::string& script, const std::string& args) {
    return run_budkeep_env(dir, script, "--data-dir . " + args, "");
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes a pixel
    bool ok = false;
    // Palette index of a pixel, or -1 if its colour is none of the 16.
    int index(int x, int y) const;
};

inline const unsigned char vga_rgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

inline int Image::index(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    for (int i = 0; i < 16; ++i)
        if (p[0] == vga_rgb[i][0] && p[1] == vga_rgb[i][1] && p[2] == vga_rgb[i][2]) return i;
    return -1;
}

inline Image read_png(const std::string& file) {
    Image img;
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, file.c_str())) return img;
    pi.format = PNG_FORMAT_RGB;
    img.width = static_cast<int>(pi.width);
    img.height = static_cast<int>(pi.height);
    img.rgb.resize(PNG_IMAGE_SIZE(pi));
    img.ok = png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr) != 0;
    return img;
}

}  // namespace testing_support
