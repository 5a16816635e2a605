#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/output/png.h"
#include "host/output/wav.h"
#include "shell/platform/files.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

// Standard output sent to fd for as long as it lives.
class StdoutTo {
public:
    explicit StdoutTo(int fd) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fd, STDOUT_FILENO);
    }
    ~StdoutTo() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    StdoutTo(const StdoutTo&) = delete;
    StdoutTo& operator=(const StdoutTo&) = delete;

private:
    int saved_;
};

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
    std::string error;
    EXPECT_FALSE(host::write_wav(path("taken"), 48000, samples, &error));
    EXPECT_EQ(error, path("taken") + ": is a folder; name a file in it");
    EXPECT_TRUE(fs::is_directory(path("taken")));
    EXPECT_FALSE(host::write_png(path("n.png"), 2, 2, nullptr, nullptr));  // no message wanted
}

// What write_wav puts in a file, to compare with what went elsewhere.
std::vector<unsigned char> wav_bytes(const std::string& file, const std::vector<std::int16_t>& samples) {
    std::string error;
    if (!host::write_wav(file, 8000, samples, &error)) ADD_FAILURE() << error;
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same as a stream gets it: no seeking back, so the sizes say "up to
// the end".
std::vector<unsigned char> open_ended(std::vector<unsigned char> wav) {
    if (wav.size() < 44) return wav;
    for (std::size_t at : {4, 40}) std::memset(wav.data() + at, 0xFF, 4);
    return wav;
}

TEST_F(OutputFiles, ASymlinkedOutputReplacesItsTarget) {
    fs::create_directory(dir_ / "real");
    std::ofstream(path("real/s.png")) << "old";
    fs::create_symlink("real/s.png", dir_ / "s.png");
    const std::uint8_t pixels[4] = {1, 2, 3, 4};
    std::string error;
    ASSERT_TRUE(host::write_png(path("s.png"), 2, 2, pixels, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir_ / "s.png"));
    EXPECT_TRUE(testing_support::read_png(path("real/s.png")).ok);
    EXPECT_EQ(listing().size(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), {}), 1);
}

TEST_F(OutputFiles, DevicesAreWrittenInPlace) {
    // Nodes of the system's null and full devices, made here: never the
    // system's own.
    if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
    fs::create_symlink("null", dir_ / "link");
    const std::vector<std::int16_t> samples(50000, 7);
    std::string error;
    EXPECT_TRUE(host::write_wav(path("null"), 48000, samples, &error)) << error;
    EXPECT_TRUE(host::write_wav(path("link"), 48000, samples, &error)) << error;
    EXPECT_FALSE(host::write_wav(path("full"), 48000, samples, &error));
    EXPECT_EQ(error, path("full") + ": No space left on device");
    for (const char* node : {"null", "full"}) EXPECT_TRUE(fs::is_character_file(path(node))) << node;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(listing().size(), 3u);
}

TEST_F(OutputFiles, AFifoIsWrittenForItsReader) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    const std::vector<std::int16_t> samples(70000, -5);  // more than a pipe holds
    std::string got;
    std::thread reader([&] {
        std::ifstream in(path("fifo"), std::ios::binary);  // waits for the writer
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    std::string error;
    const bool ok = host::write_wav(path("fifo"), 8000, samples, &error);
    // Should the write have failed before opening, the reader still ends.
    if (!ok) ::close(::open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK));
    reader.join();
    ASSERT_TRUE(ok) << error;
    const auto want = open_ended(wav_bytes(path("file.wav"), samples));
    EXPECT_TRUE(std::string(want.begin(), want.end()) == got) << got.size() << " bytes";
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
}

TEST_F(OutputFiles, AFifoNobodyReadsIsGivenUp) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    const auto patience = pc::in_place_patience();
    pc::in_place_patience() = std::chrono::milliseconds(50);
    const std::vector<std::int16_t> samples(70000, 1);
    std::string none, stuck;
    const bool to_none = host::write_wav(path("fifo"), 8000, samples, &none);
    // A reader that opens it and takes nothing.
    const int held = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    const bool to_stuck = host::write_wav(path("fifo"), 8000, samples, &stuck);
    ::close(held);
    pc::in_place_patience() = patience;
    EXPECT_FALSE(to_none);
    EXPECT_EQ(none, path("fifo") + ": no reader opened the FIFO within 50 ms");
    EXPECT_FALSE(to_stuck);
    EXPECT_EQ(stuck, path("fifo") + ": the reader took nothing for 50 ms");
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
    EXPECT_EQ(listing(), std::vector<std::string>{"fifo"});
}

TEST_F(OutputFiles, AReaderThatGoesAwayIsAnErrorNotTheEnd) {
    // SIGPIPE would end the program: the write reports it instead.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    std::string error;
    bool ok;
    {
        StdoutTo to(ends[1]);
        ok = host::write_wav("-", 8000, std::vector<std::int16_t>(10), &error);
    }
    ::close(ends[1]);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "-: Broken pipe");
}

TEST_F(OutputFiles, DashIsStandardOutput) {
    const std::vector<std::int16_t> samples = {1, 2, 3, -4};
    const int out = ::open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    std::string error;
    bool ok;
    {
        StdoutTo to(out);
        ::close(out);
        ok = host::write_wav("-", 8000, samples, &error);
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(read_all(path("stdout")), wav_bytes(path("file.wav"), samples));
    EXPECT_FALSE(fs::exists(path("-")));
}

// Unlike its neighbours, so that a piece lost, doubled or out of order shows.
std::int16_t nth_sample(std::uint64_t i) { return static_cast<std::int16_t>(i * 40503u ^ i >> 9); }

// Adds nth_sample(from) on in pieces of these sizes; where the next would start.
std::uint64_t add_pieces(host::WavWriter& wav, std::uint64_t from, std::initializer_list<std::size_t> sizes) {
    std::vector<std::int16_t> piece;
    for (std::size_t size : sizes) {
        piece.resize(size);
        for (auto& s : piece) s = nth_sample(from++);
        wav.add(piece.data(), piece.size());
    }
    return from;
}

// The first of n samples after the header that is not nth_sample, or -1.
long long first_wrong(const std::vector<unsigned char>& b, std::uint64_t n) {
    if (b.size() < 44 + 2 * n) return static_cast<long long>((b.size() - std::min<std::size_t>(b.size(), 44)) / 2);
    for (std::uint64_t i = 0; i < n; ++i)
        if (static_cast<std::int16_t>(le16(b, 44 + 2 * i)) != nth_sample(i)) return static_cast<long long>(i);
    return -1;
}

TEST_F(OutputFiles, ALongWavGoesToTheDiskAsItComesAndInPlaceAtTheEnd) {
    std::ofstream(path("a.wav")) << "old";
    host::WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open(path("a.wav"), 48000, &error)) << error;
    std::uint64_t n = 0;
    // Pieces of all sizes against the writer's buffer: less, as much, more.
    for (int round = 0; round < 4; ++round) n = add_pieces(wav, n, {1, 4095, 32768, 70001, 3, 250000});

    const auto names = listing();
    ASSERT_EQ(names.size(), 2u);
    const std::string tmp = names[0] == "a.wav" ? names[1] : names[0];
    EXPECT_TRUE(tmp.starts_with(".a.wav.budkeep-tmp-")) << tmp;
    // On the disk but for a buffer's worth, not in memory; the old file stands.
    EXPECT_GT(fs::file_size(dir_ / tmp), 2 * n - 256 * 1024);
    EXPECT_EQ(testing_support::slurp(path("a.wav")), "old");

    ASSERT_TRUE(wav.finish(&error)) << error;
    EXPECT_EQ(listing(), std::vector<std::string>{"a.wav"});
    const auto b = read_all(path("a.wav"));
    ASSERT_EQ(b.size(), 44 + 2 * n);
    EXPECT_EQ(le32(b, 4), 36 + 2 * n);
    EXPECT_EQ(le32(b, 40), 2 * n);
    EXPECT_EQ(first_wrong(b, n), -1);
}

TEST_F(OutputFiles, AWavAsLongAsItsHeaderCountsIsWrittenOneSampleMoreIsNot) {
    const std::uint64_t n = 300'000;
    for (const std::uint64_t limit : {2 * n, 2 * n - 1}) {
        SCOPED_TRACE(limit);
        host::WavWriter wav(limit);
        std::string error;
        ASSERT_TRUE(wav.open(path("a.wav"), 48000, &error)) << error;
        add_pieces(wav, 0, {n / 2, n / 2 - 1, 1});
        if (limit == 2 * n) {
            ASSERT_TRUE(wav.finish(&error)) << error;
            const auto b = read_all(path("a.wav"));
            EXPECT_EQ(le32(b, 40), 2 * n);
            EXPECT_EQ(first_wrong(b, n), -1);
        } else {
            EXPECT_FALSE(wav.finish(&error));
            EXPECT_EQ(error, path("a.wav") + ": too long for a WAV file");
        }
    }
}

TEST_F(OutputFiles, AWavThatFailsLeavesTheOldFileAndNoTemporary) {
    struct Case {
        const char* what;
        std::uint64_t limit;  // the data a header counts
        rlim_t file_size;     // RLIMIT_FSIZE: the file can grow no further
        bool finished;        // or dropped, as by a run that ends in an exception
        std::string reason;
    };
    constexpr auto most = host::WavWriter::max_data_bytes;
    const Case cases[] = {
        {"too long", 100'000, RLIM_INFINITY, true, "too long for a WAV file"},
        {"no room", most, 200'000, true, "File too large"},
        {"dropped", most, RLIM_INFINITY, false, ""},
    };
    // Beyond the limit a write fails (EFBIG) rather than ending the process.
    const auto xfsz = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path("a.wav")) << "old";
        std::string error;
        {
            host::WavWriter wav(c.limit);
            ASSERT_TRUE(wav.open(path("a.wav"), 48000, &error)) << error;
            rlimit cut = before;
            cut.rlim_cur = c.file_size;
            if (c.file_size != RLIM_INFINITY) {
                ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
            }
            add_pieces(wav, 0, {150'000, 150'000});
            ::setrlimit(RLIMIT_FSIZE, &before);
            EXPECT_EQ(wav.good(), c.reason.empty());
            // Gone as soon as it fails, and the room it took on the disk.
            if (!c.reason.empty()) {
                EXPECT_EQ(listing(), std::vector<std::string>{"a.wav"});
            }
            if (c.finished) {
                EXPECT_FALSE(wav.finish(&error));
                EXPECT_EQ(error, path("a.wav") + ": " + c.reason);
            }
        }
        EXPECT_EQ(listing(), std::vector<std::string>{"a.wav"});
        EXPECT_EQ(testing_support::slurp(path("a.wav")), "old");
    }
    std::signal(SIGXFSZ, xfsz);
}

TEST_F(OutputFiles, AWavOnAPipeComesAsItGoesAfterAnOpenEndedHeader) {
    struct Case {
        std::string name;
        std::uint64_t limit;
    };
    // A stream has no old file to keep and its header promises no length:
    // past what a header counts, it goes on. /dev/stdout names a pipe
    // through a link that leads to no path.
    for (const Case& c : {Case{"-", host::WavWriter::max_data_bytes}, Case{"-", 1000},
                          Case{"/proc/self/fd/1", host::WavWriter::max_data_bytes}}) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.limit));
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        // Room for all of it: what came before finish() is there to see.
        ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
        ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
        std::vector<unsigned char> got(1 << 20);
        ssize_t early = -1;
        std::uint64_t n = 0;
        std::string error;
        bool ok;
        {
            StdoutTo to(ends[1]);
            ::close(ends[1]);
            host::WavWriter wav(c.limit);
            ok = wav.open(c.name, 48000, &error);
            if (ok) n = add_pieces(wav, 0, {1000, 99'000, 100'000});
            early = ::read(ends[0], got.data(), got.size());
            ok = ok && wav.finish(&error);
        }
        std::size_t have = early > 0 ? static_cast<std::size_t>(early) : 0;
        for (ssize_t r; have < got.size() && (r = ::read(ends[0], got.data() + have, got.size() - have)) > 0;)
            have += static_cast<std::size_t>(r);
        ::close(ends[0]);
        got.resize(have);
        ASSERT_TRUE(ok) << error;
        EXPECT_GT(early, 44);
        ASSERT_EQ(got.size(), 44 + 2 * n);
        EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "RIFF");
        EXPECT_EQ(le32(got, 4), 0xFFFFFFFFu);
        EXPECT_EQ(le32(got, 40), 0xFFFFFFFFu);
        EXPECT_EQ(le32(got, 24), 48000u);
        EXPECT_EQ(first_wrong(got, n), -1);
    }
}

TEST_F(OutputFiles, AWavOnStandardOutputThatIsAFileGetsItsSizesWhereItCan) {
    // After what the file held. Opened to append, every write lands at the
    // end, so the header stays as it went out.
    struct Case {
        const char* what;
        int flags;
        bool sized;
    };
    const std::vector<std::int16_t> samples(40000, 9);  // more than the writer buffers
    for (const Case& c : {Case{"written", O_WRONLY, true}, Case{"appended", O_WRONLY | O_APPEND, false}}) {
        SCOPED_TRACE(c.what);
        std::ofstream(path("out")) << "text";
        const int out = ::open(path("out").c_str(), c.flags | O_CLOEXEC);
        ASSERT_GE(out, 0);
        ::lseek(out, 0, SEEK_END);
        std::string error;
        bool ok;
        {
            StdoutTo to(out);
            ::close(out);
            ok = host::write_wav("-", 8000, samples, &error);
        }
        ASSERT_TRUE(ok) << error;
        const auto wav = wav_bytes(path("file.wav"), samples);
        std::vector<unsigned char> want = {'t', 'e', 'x', 't'};
        const auto tail = c.sized ? wav : open_ended(wav);
        want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_TRUE(read_all(path("out")) == want);
    }
}

TEST_F(OutputFiles, TheRunnerWritesItsOutputsIntoFifosAndFiles) {
    // The tone log onto a FIFO gets what it gets as a file; a shot and the
    // screenshot at the end reach their FIFOs as whole PNG files.
    testing_support::TempDir d;
    for (const char* f : {"tones", "shot", "end"}) ASSERT_EQ(::mkfifo(d.file(f).c_str(), 0600), 0);
    std::string got[3];
    std::vector<std::thread> readers;
    const char* fifos[3] = {"tones", "shot", "end"};
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&, i] {
            std::ifstream in(d.file(fifos[i]), std::ios::binary);
            got[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
    auto script = [](const std::string& shot) { return "key space\nshot " + shot + "\nkey q\n"; };
    auto r = testing_support::run_budkeep(d, script("shot"), "--seed 1 --time 12:00:00 --tone-log tones --screenshot end");
    for (const char* f : fifos) ::close(::open(d.file(f).c_str(), O_WRONLY | O_NONBLOCK));
    for (auto& t : readers) t.join();
    EXPECT_EQ(r.status, 0) << r.err;
    auto again = testing_support::run_budkeep(d, script("s.png"), "--seed 1 --time 12:00:00 --tone-log t.txt --screenshot e.png");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(got[0].empty());
    EXPECT_EQ(got[0], testing_support::slurp(d.file("t.txt")));
    EXPECT_EQ(got[2], testing_support::slurp(d.file("e.png")));
    EXPECT_EQ(got[1], testing_support::slurp(d.file("s.png")));
    for (const char* f : fifos) EXPECT_TRUE(fs::is_fifo(d.file(f))) << f;
}

TEST_F(OutputFiles, TheRunnersWavOnAFifoIsItsFileWithAnOpenEndedHeader) {
    testing_support::TempDir d;
    ASSERT_EQ(::mkfifo(d.file("fifo").c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        std::ifstream in(d.file("fifo"), std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const std::string script = "key space\nkey q\n", args = "--seed 1 --time 12:00:00 --wav ";
    auto r = testing_support::run_budkeep(d, script, args + "fifo");
    ::close(::open(d.file("fifo").c_str(), O_WRONLY | O_NONBLOCK));
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    std::ofstream(d.file("sound.wav")) << "old";
    auto again = testing_support::run_budkeep(d, script, args + "sound.wav");
    ASSERT_EQ(again.status, 0) << again.err;

    const auto file = read_all(d.file("sound.wav"));
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(le32(file, 40), file.size() - 44);
    const auto want = open_ended(file);
    EXPECT_TRUE(std::string(want.begin(), want.end()) == got) << got.size() << " bytes, not " << want.size();
    for (const auto& e : fs::directory_iterator(d.path))
        EXPECT_EQ(e.path().filename().string().find("budkeep-tmp"), std::string::npos) << e.path();
}

// The volume is the window's: a WAV is the program's sound, whole.
TEST_F(OutputFiles, TheWavIsAtFullVolumeWhateverTheWindowsVolume) {
    testing_support::TempDir d;
    const std::string script = "key space\nkey q\n", args = "--seed 1 --time 12:00:00 --wav ";
    auto full = testing_support::run_budkeep(d, script, args + "full.wav");
    ASSERT_EQ(full.status, 0) << full.err;
    for (const char* v : {"50", "0"}) {
        SCOPED_TRACE(v);
        auto r = testing_support::run_budkeep(d, script, args + "v.wav --volume " + v);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto a = read_all(d.file("full.wav")), b = read_all(d.file("v.wav"));
        ASSERT_GT(a.size(), 44u);
        EXPECT_TRUE(a == b);
    }
}

}  // namespace
