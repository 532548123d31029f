#pragma once

namespace talvorn {

// The attitude alert's wave file, as the handheld names it: probed at
// start-up, played on unusual attitudes. The platform maps it to a real path.
inline constexpr const char* alertSoundPath = "\\My Documents\\attitude.wav";

}  // namespace talvorn
