/*
 * Draws one view through the shared run_state into the off-screen backend's locked frame, then
 * copies the pixels out. The run_state fields must be set before run_view starts. An empty result
 * means that run_view failed.
 */
#include "tests/display/support/reference_frame.h"

#include "core/tables.h"
#include "platform/offscreen/offscreen_display.h"
#include "run/drive/image_rows.h"
#include "run/drive/run_driver.h"
#include "run/drive/run_state.h"

std::vector<std::uint32_t> render_reference_view(const RowKernel& kernel, int view_index) {
    build_colour_lut();
    run_state.frame = offscreen_display_backend().lock_frame();
    run_state.row_kernel = &kernel;
    run_state.view_index = view_index;
    run_state.pass_total.store(0);
    int pinned = 0;
    std::vector<std::uint32_t> image;
    if (!run_view(system_platform(), pinned)) return image;
    offscreen_display_backend().unlock_frame();
    image.reserve(static_cast<std::size_t>(kImageSize) * kImageSize);
    for (std::int32_t row = 0; row < kImageSize; ++row) {
        // Each row is looked up by itself, so the copy is packed whatever the spacing of rows in
        // the frame.
        const std::uint32_t* pixels = image_row_pixels(run_state.frame, row);
        image.insert(image.end(), pixels, pixels + kImageSize);
    }
    return image;
}
