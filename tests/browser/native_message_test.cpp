/*
 * Checks the framing of messages exchanged with a browser: a 4-byte length goes before the text,
 * and a reader fed in pieces of any size gives the whole messages back.
 */
#include "browser/native_message.h"

#include <cstring>

#include <gtest/gtest.h>

using browser::frame;
using browser::FrameError;
using browser::FrameReader;

TEST(NativeMessage, FramesCutFromAnyChunking) {
    // The ü takes two bytes in UTF-8, so the frames are 11, 6 and 14 bytes, 31 in all, and the
    // length has to count bytes, not characters.
    const std::string stream = frame(R"({"a":1})") + frame("{}") + frame(R"({"b":"ü"})");
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{5}, stream.size()}) {
        FrameReader reader;
        std::vector<std::string> got;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            reader.append(stream.data() + at, std::min(chunk, stream.size() - at));
            // Drained until empty, as the 31-byte piece completes three messages at once.
            while (auto message = reader.next()) {
                got.push_back(*message);
            }
        }
        EXPECT_EQ(got, (std::vector<std::string>{R"({"a":1})", "{}", R"({"b":"ü"})"})) << chunk;
        EXPECT_FALSE(reader.partial());
    }
}

TEST(NativeMessage, LengthIsNativeByteOrder) {
    const std::string framed = frame("{}");
    uint32_t length = 0;
    std::memcpy(&length, framed.data(), 4);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(framed.size(), 6u);
}

TEST(NativeMessage, LimitsRefuseOversizedMessages) {
    // The browsers take at most 1 MB from a host.
    EXPECT_NO_THROW(frame(std::string(browser::maxToBrowser, ' ')));
    EXPECT_THROW(frame(std::string(browser::maxToBrowser + 1, ' ')), FrameError);

    // A length over the limit is refused from its header, before the body arrives.
    FrameReader reader(16);
    const uint32_t huge = 0xffffffffu;
    reader.append(reinterpret_cast<const char*>(&huge), 4);
    EXPECT_THROW(reader.next(), FrameError);
}
