/*
 * Draws the instrument video of a simulated level flight and has ffprobe decode it, so the frame
 * count reported by the writer is confirmed by a separate decoder. The recording must be written
 * and reviewed first, and all files share one scratch folder.
 */
#include "review/instrument_video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "review_fixture.h"

namespace talvorn {
namespace {

// Counting frames makes ffprobe decode the stream instead of relying on its header. The result
// looks like "h264,240,300,200"; if nothing could be run or read it is empty and matches no
// expectation.
std::string probeFrames(const std::string& path) {
    const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + path + "'";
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

TEST(InstrumentVideo, DecodesToOnePictureForEveryTickOfTheFlight) {
    char pattern[] = "/tmp/talvorn-video-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    // Used as a scope guard: the folder is removed even when an assertion returns early. It points
    // at dir, so it must be declared after it.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> cleanup(
        &dir, [](const std::string* folder) { std::filesystem::remove_all(*folder); });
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
        // 20 s of flight give 200 pictures, ten a second.
        EXPECT_NEAR(static_cast<double>(frames), 200.0, 1.0) << c.name;
        EXPECT_EQ(probeFrames(path), std::string(c.codec) + ",240,300," + std::to_string(frames)) << c.name;
    }
    std::int64_t frames = 0;
    // The folder "none" does not exist, so the file cannot be created.
    EXPECT_FALSE(writeInstrumentVideo(review, dir + "/none/instrument.mp4", frames, problem));
    EXPECT_NE(problem.find("cannot write the video"), std::string::npos) << problem;
}

}  // namespace
}  // namespace talvorn
