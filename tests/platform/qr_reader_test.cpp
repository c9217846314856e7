/*
 * Gives the QR reader real pictures and expects either the exact text of the code or std::nullopt.
 * The fixture makes codes by running the qrencode program, which must be on the PATH, and uses stb
 * to decode, join and write pictures. A test usually chains encode and readFile, with load and
 * compose in between when it needs the pixels. readFile takes a path, while readImage takes the
 * bytes of a picture already in memory.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/qr_reader.h"
#include "support/temp_folder.h"

extern char** environ;
namespace fs = std::filesystem;
using platform::QrReader;

namespace {

// One byte per pixel, row after row without padding: pixel (x, y) is at y * width + x, and
// `pixels` must hold width * height bytes.
struct Gray {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

struct QrImages : ::testing::Test {
    TempFolder temp;
    fs::path dir = temp.path() / "qr";
    QrReader reader;

    void SetUp() override { fs::create_directories(dir); }

    // A PNG made by qrencode: `scale` pixels per module, `margin` modules of border.
    fs::path encode(const std::string& text, int scale, int margin = 4) {
        // The counter gives each call its own file, so a test can hold several codes at once.
        fs::path out = dir / ("code" + std::to_string(count_++) + ".png");
        std::vector<std::string> args = {
            "qrencode",   "-s", std::to_string(scale), "-m", std::to_string(margin), "-o",
            out.string(), text};
        // These pointers lead into the strings of `args`, which must therefore not change or go
        // away before the spawn. The list must end with a null pointer.
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = 0;
        // posix_spawnp returns the error number itself, with 0 for success. Waiting for the
        // process afterwards also ensures that the picture is completely written before its path
        // is handed out.
        EXPECT_EQ(posix_spawnp(&pid, "qrencode", nullptr, nullptr, argv.data(), environ), 0);
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "qrencode failed";
        return out;
    }

    static Gray load(const fs::path& path) {
        Gray image;
        int channels = 0;
        // The final 1 makes stb convert the picture to a single grey channel, whatever the file
        // holds; `channels` only receives the file's own count.
        unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 1);
        EXPECT_NE(data, nullptr);
        image.pixels.assign(data, data + image.width * image.height);
        stbi_image_free(data);
        return image;
    }

    // Two images on one white canvas, side by side or one above the other.
    fs::path compose(const Gray& first, const Gray& second, bool sideBySide) {
        Gray canvas;
        // The sizes add up along the joining direction and the larger one counts across it: 100 x
        // 100 beside 60 x 60 gives 160 x 100. The white fill covers what the smaller picture
        // leaves free.
        canvas.width =
            sideBySide ? first.width + second.width : std::max(first.width, second.width);
        canvas.height =
            sideBySide ? std::max(first.height, second.height) : first.height + second.height;
        canvas.pixels.assign(static_cast<std::size_t>(canvas.width) * canvas.height, 255);
        auto paste = [&](const Gray& image, int left, int top) {
            for (int y = 0; y < image.height; ++y) {
                // Copies row by row because the canvas rows are longer than the picture's: row y
                // goes to canvas row top + y, starting at column `left`.
                std::copy_n(&image.pixels[y * image.width], image.width,
                            &canvas.pixels[(top + y) * canvas.width + left]);
            }
        };
        paste(first, 0, 0);
        paste(second, sideBySide ? first.width : 0, sideBySide ? 0 : first.height);
        fs::path out = dir / "two.png";
        EXPECT_TRUE(stbi_write_png(out.c_str(), canvas.width, canvas.height, 1,
                                   canvas.pixels.data(), canvas.width));
        return out;
    }

    fs::path writeBytes(const std::string& name, const std::string& bytes) {
        fs::path out = dir / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the path is returned.
        std::ofstream(out, std::ios::binary) << bytes;
        return out;
    }

    static std::string readBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    int count_ = 0;
};

// The percent escapes must come back as they stand: the reader returns the text of the code and
// does not interpret the link.
const std::string linkTag =
    "otpauth://totp/"
    "%D0%9F%D0%BE%D1%87%D1%82%D0%B0:me@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Mail";

}  // namespace

TEST_F(QrImages, ReadsCodesAtEveryScale) {
    // Down to one pixel per module: a 21 px picture without a quiet zone.
    for (int scale : {1, 2, 3, 8, 25}) {
        EXPECT_EQ(reader.readFile(encode(linkTag, scale)), linkTag) << "scale " << scale;
    }
    EXPECT_EQ(reader.readFile(encode("Пароль: ключ", 4)), "Пароль: ключ");
    for (int margin : {0, 1, 4}) {
        EXPECT_EQ(reader.readFile(encode("tiny", 1, margin)), "tiny") << "margin " << margin;
    }
    EXPECT_EQ(reader.readFile(encode(linkTag, 6, 0)), linkTag) << "no quiet zone";
}

TEST_F(QrImages, TwoCodesGiveTheTopOrLeftOne) {
    Gray a = load(encode("first", 6));
    Gray b = load(encode("second", 6));
    // Each pair is also joined in reverse, so the answer has to follow the position and cannot
    // depend on which text it is.
    EXPECT_EQ(reader.readFile(compose(a, b, true)), "first");
    EXPECT_EQ(reader.readFile(compose(b, a, true)), "second");
    EXPECT_EQ(reader.readFile(compose(a, b, false)), "first");
    EXPECT_EQ(reader.readFile(compose(b, a, false)), "second");
}

TEST_F(QrImages, ReadsJpeg) {
    Gray image = load(encode(linkTag, 5));
    fs::path jpeg = dir / "code.jpg";
    // JPEG at quality 80 blurs the edges between modules, which the reader must tolerate.
    ASSERT_TRUE(
        stbi_write_jpg(jpeg.c_str(), image.width, image.height, 1, image.pixels.data(), 80));
    EXPECT_EQ(reader.readFile(jpeg), linkTag);
    EXPECT_EQ(reader.readImage(readBytes(jpeg)), linkTag);
}

TEST_F(QrImages, EveryFailureIsNone) {
    std::string png = readBytes(encode(linkTag, 4));
    Gray blank{64, 64, std::vector<unsigned char>(64 * 64, 255)};
    fs::path white = dir / "white.png";
    ASSERT_TRUE(stbi_write_png(white.c_str(), 64, 64, 1, blank.pixels.data(), 64));

    // The file holds a link as plain text, but only a code in a picture counts.
    EXPECT_EQ(reader.readFile(writeBytes("note.txt", "otpauth://totp/x?secret=AAAA")),
              std::nullopt);
    EXPECT_EQ(reader.readFile(writeBytes("cut.png", png.substr(0, png.size() / 2))), std::nullopt);
    EXPECT_EQ(reader.readFile(writeBytes("empty.png", "")), std::nullopt);
    EXPECT_EQ(reader.readFile(white), std::nullopt);
    EXPECT_EQ(reader.readFile(dir / "missing.png"), std::nullopt);
    // A folder instead of a file must fail like a missing one, without throwing.
    EXPECT_EQ(reader.readFile(dir), std::nullopt);
}

TEST_F(QrImages, RefusesHugePicturesBeforeDecoding) {
    // A valid PNG header claiming 100000 x 100000 pixels.
    Gray tiny{1, 1, {0}};
    fs::path small = dir / "tiny.png";
    ASSERT_TRUE(stbi_write_png(small.c_str(), 1, 1, 1, tiny.pixels.data(), 1));
    std::string bytes = readBytes(small);
    // Writes a number with its highest byte first, as PNG stores them: 100000 becomes 00 01 86 A0.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
        }
    };
    // A PNG starts with 8 signature bytes, then 4 of length and 4 of chunk type, so the width is
    // at byte 16 and the height at byte 20. Together they now claim 10,000,000,000 pixels, about
    // 10 GB even at one byte each.
    put32(16, 100000);
    put32(20, 100000);
    EXPECT_EQ(reader.readImage(bytes), std::nullopt);
}
