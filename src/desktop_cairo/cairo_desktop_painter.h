#pragma once

#include <cstdint>
#include <memory>

#include "cairo/cairo_surface.h"
#include "desktop/desktop_painter.h"

namespace talvorn {

// The desktop's chrome with cairo: the task bar, the menu bar and the dialogs
// in Tahoma (fonts-wine; whatever fontconfig offers for it when absent).
class CairoDesktopPainter final : public DesktopPainter {
  public:
    explicit CairoDesktopPainter(const char* tahomaDir = defaultTahomaDir);
    ~CairoDesktopPainter() override;
    CairoDesktopPainter(const CairoDesktopPainter&) = delete;
    CairoDesktopPainter& operator=(const CairoDesktopPainter&) = delete;

    double menuLabelWidth(const char* label) override;
    void paint(const DesktopScene& scene, std::uint32_t* screen) override;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace talvorn
