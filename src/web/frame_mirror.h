#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cairo/cairo_surface.h"
#include "surfaces/recording_surface.h"
#include "web/captured_frame.h"

namespace talvorn {

// The server's own copy of the instrument's drawing objects, on a recording
// surface (for the operation listing the page draws from) and on a cairo
// surface (for the PNG picture), so that the published operations can be
// replayed off the user-interface thread. One thread only.
class FrameMirror {
  public:
    explicit FrameMirror(const std::vector<CreatedObject>& created);
    FrameMirror(const FrameMirror&) = delete;
    FrameMirror& operator=(const FrameMirror&) = delete;

    // The frame's operations, one line each, each ended by a newline: the
    // lines of the operations listing, with the two context settings the
    // listing leaves out written as "textcolour R,G,B" and "transparent".
    std::string streamText(const CapturedFrame& frame);
    // Exactly the operations listing of the frame.
    std::string listing(const CapturedFrame& frame);
    // The frame's picture (240 x 300) as PNG; false when it cannot be made.
    bool png(const CapturedFrame& frame, std::string& bytes);
    // The named pens, brushes and fonts as JSON: name -> what it was made from;
    // a font whose face the picture draws from a file a browser can read also
    // names that file's address on the server ("file").
    std::string objectsJson(const DrawingObjects& objects);

    // A font file the picture draws with, and where the page finds it.
    struct FontFile {
        std::string url;   // e.g. "/fonts/1.ttf"
        std::string file;  // where it is on this machine
        std::string contentType;
    };
    // The files objectsJson has named so far.
    const std::vector<FontFile>& fontFiles() const { return fontFiles_; }

  private:
    using HandleMap = std::map<Handle, Handle>;
    void replay(const CapturedFrame& frame, DrawingSurface& surface, const HandleMap& map);
    DrawingObjects recordedNames(const DrawingObjects& objects) const;
    void addFontFile(nlohmann::ordered_json& entry, const std::string& file);

    std::vector<CreatedObject> created_;
    RecordingSurface recording_;
    HandleMap toRecording_;
    std::unique_ptr<CairoSurface> cairo_;
    HandleMap toCairo_;
    Handle window_ = 0;
    std::vector<FontFile> fontFiles_;
};

// /state.json: the snapshot's attitude, GPS and status values.
std::string stateJson(const InstrumentSnapshot& snapshot, bool complete);

// The status word the page and /state.json use: "flying", "calibrating",
// "commError", "lowBattery".
const char* statusWord(InstrumentStatus status);

}  // namespace talvorn
