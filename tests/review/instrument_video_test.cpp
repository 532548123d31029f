/*
 * Turns simulated recordings into instrument videos and decodes them with ffmpeg and ffprobe to
 * see what they hold. The video has ten pictures for each second of flight, so a time in seconds
 * times ten is a picture's index. One test judges the screens by their share of white pixels and
 * by comparing whole pictures across a link fault; the other compares the decoded picture count
 * with the count writeInstrumentVideo reports.
 */
#include "review/instrument_video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "review_fixture.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

// With -count_frames ffprobe decodes the whole stream, so the count is of pictures that can be
// read, not a figure from the header. The result looks like "h264,240,320,200" once the line end
// and any trailing comma are stripped, and is empty if nothing was printed.
std::string probeFrames(const std::string& path) {
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
        path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    char line[256] = {};
    const bool got = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    if (pipe != nullptr) {
        pclose(pipe);
    }
    std::string text = got ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ',')) {
        text.pop_back();
    }
    return text;
}

// The pictures of an animated PNG, 0xRRGGBB, one vector per picture.
std::vector<std::vector<std::uint32_t>> decodePictures(const std::string& path, int width, int height) {
    const std::string command = "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -";
    std::vector<std::vector<std::uint32_t>> pictures;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return pictures;
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width * height * 3));
    // One picture is 240 x 320 x 3 = 230400 bytes at the size used here. A short read, at the end
    // or after a failure, stops the loop and drops the incomplete picture.
    while (std::fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size()) {
        std::vector<std::uint32_t> picture(static_cast<std::size_t>(width * height));
        for (std::size_t i = 0; i < picture.size(); ++i) {
            picture[i] = (static_cast<std::uint32_t>(rgb[i * 3]) << 16) |
                         (static_cast<std::uint32_t>(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
        }
        pictures.push_back(std::move(picture));
    }
    pclose(pipe);
    return pictures;
}

double whiteShare(const std::vector<std::uint32_t>& picture, int top, int bottom) {
    std::size_t white = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < 240; ++x) {
            white += picture[static_cast<std::size_t>(y * 240 + x)] == 0xFFFFFFu ? 1u : 0u;
        }
    }
    return static_cast<double>(white) / (240.0 * (bottom - top));
}

// The link lost at 15 s and back at 21 s: the pilot saw the calibrating
// notice, flying, the COMM ERROR report until the link came back, and the
// notice again while it recalibrated.
TEST(InstrumentVideo, ShowsTheScreenThePilotSawThroughAFault) {
    const testing::TempFolder dir("video");
    testing::writeRecordedFlight(dir.path, "flight", SimScenario::Turns, 40.0, 15.0, 6.0);
    FlightReview review;
    std::string problem;
    ASSERT_TRUE(reviewFlight(dir.path + "/flight.bin", review, problem)) << problem;
    const std::string path = dir.path + "/instrument.png";
    std::int64_t frames = 0;
    ASSERT_TRUE(writeInstrumentVideo(review, path, frames, problem)) << problem;
    const auto pictures = decodePictures(path, 240, 320);
    ASSERT_EQ(static_cast<std::int64_t>(pictures.size()), frames);
    ASSERT_NEAR(static_cast<double>(frames), 460.0, 2.0);
    // The stated return type hands back a reference; a deduced one would copy the picture on each
    // call. 7.5 s gives index 75, and the count checked above, about (40 + 6) x 10, keeps 39 s in
    // range.
    const auto at = [&pictures](double seconds) -> const std::vector<std::uint32_t>& {
        return pictures[static_cast<std::size_t>(seconds * 10.0)];
    };
    // Below the task bar, above the menu bar.
    const int top = 26;
    const int bottom = 320 - 26;
    // These times fall in the two calibrations, 0 to 8 s and 21 to 29 s. The upper limit of 0.995
    // catches a blank white screen, which the lower limit alone would pass.
    for (const double t : {3.0, 7.5, 23.0, 28.5}) {
        EXPECT_GT(whiteShare(at(t), top, bottom), 0.6) << "calibrating at " << t << " s";
        EXPECT_LT(whiteShare(at(t), top, bottom), 0.995) << "the notice at " << t << " s";
    }
    for (const double t : {10.0, 14.5, 32.0, 39.0}) {
        EXPECT_LT(whiteShare(at(t), top, bottom), 0.3) << "flying at " << t << " s";
    }
    // The report stays up, unchanged, until the link is back.
    EXPECT_NE(at(17.0), at(14.5));
    EXPECT_EQ(at(17.0), at(20.5));
    EXPECT_NE(at(17.0), at(23.0));
}

TEST(InstrumentVideo, DecodesToOnePictureForEveryTickOfTheFlight) {
    const testing::TempFolder folder("video");
    const std::string& dir = folder.path;
    testing::writeRecordedFlight(dir, "flight", SimScenario::Level, 20.0, -1.0);
    FlightReview review;
    std::string problem;
    ASSERT_TRUE(reviewFlight(dir + "/flight.bin", review, problem)) << problem;

    const struct {
        const char* name;
        const char* codec;
    } cases[] = {{"instrument.mp4", "h264"}, {"instrument.png", "apng"}};
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        std::int64_t frames = 0;
        ASSERT_TRUE(writeInstrumentVideo(review, path, frames, problem)) << problem;
        EXPECT_NEAR(static_cast<double>(frames), 200.0, 1.0) << c.name;
        EXPECT_EQ(probeFrames(path), std::string(c.codec) + ",240,320," + std::to_string(frames)) << c.name;
    }
    std::int64_t frames = 0;
    EXPECT_FALSE(writeInstrumentVideo(review, dir + "/none/instrument.mp4", frames, problem));
    EXPECT_NE(problem.find("cannot write the video"), std::string::npos) << problem;
}

}  // namespace
}  // namespace talvorn
