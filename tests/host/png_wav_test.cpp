#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/png.h"
#include "host/wav.h"

namespace {

namespace fs = std::filesystem;

class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/budkeep-out-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Everything in the directory: a writer must leave no temporary behind.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }

    static std::vector<unsigned char> read_all(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST_F(OutputFiles, WavHeaderAndSamplesReadBack) {
    const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234, -300};
    std::string error;
    ASSERT_TRUE(host::write_wav(path("a.wav"), 44100, samples, &error)) << error;
    EXPECT_EQ(listing(), std::vector<std::string>{"a.wav"});

    const auto b = read_all(path("a.wav"));
    ASSERT_EQ(b.size(), 44 + 2 * samples.size());
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 1);  // mono
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 88200u);
    EXPECT_EQ(le16(b, 32), 2);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(static_cast<std::int16_t>(le16(b, 44 + 2 * i)), samples[i]) << i;
}

TEST_F(OutputFiles, PngPixelsAreVgaColoursOfTheLowNibble) {
    struct Case {
        int w, h;
        std::vector<std::uint8_t> indices;
        std::vector<std::uint32_t> rgb;
    };
    const Case cases[] = {
        {3, 2, {0, 1, 14, 15, 0x17, 0xF6}, {0x000000, 0x0000AA, 0xFFFF55, 0xFFFFFF, 0xAAAAAA, 0xAA5500}},
        {16, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
          0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        std::string error;
        ASSERT_TRUE(host::write_png(path("s.png"), c.w, c.h, c.indices.data(), &error)) << error;
        EXPECT_EQ(listing(), std::vector<std::string>{"s.png"});

        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path("s.png").c_str())) << image.message;
        EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));  // 8-bit RGB, no palette
        ASSERT_EQ(image.width, static_cast<png_uint_32>(c.w));
        ASSERT_EQ(image.height, static_cast<png_uint_32>(c.h));
        std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) << image.message;
        for (std::size_t i = 0; i < c.rgb.size(); ++i) {
            const std::uint32_t got = px[3 * i] << 16 | px[3 * i + 1] << 8 | px[3 * i + 2];
            EXPECT_EQ(got, c.rgb[i]) << "pixel " << i;
        }
    }
}

TEST_F(OutputFiles, FailuresReportAndLeaveNothing) {
    fs::create_directory(dir_ / "taken");  // a directory in the way of the rename
    const std::uint8_t pixels[4] = {};
    const std::vector<std::int16_t> samples(10);
    struct Case {
        std::string where;
        int size;
    };
    for (const Case& c : {Case{path("missing/x"), 2}, Case{path("taken"), 2}, Case{path("x"), 0}}) {
        SCOPED_TRACE(c.where + " " + std::to_string(c.size));
        std::string error;
        EXPECT_FALSE(host::write_png(c.where, c.size, 2, pixels, &error));
        EXPECT_NE(error.find(c.where), std::string::npos) << error;
        error.clear();
        EXPECT_FALSE(host::write_wav(c.where, c.size == 0 ? 0 : 48000, samples, &error));
        EXPECT_NE(error.find(c.where), std::string::npos) << error;
        EXPECT_EQ(listing(), std::vector<std::string>{"taken"});
    }
    EXPECT_FALSE(host::write_png(path("n.png"), 2, 2, nullptr, nullptr));  // no message wanted
}

}  // namespace
