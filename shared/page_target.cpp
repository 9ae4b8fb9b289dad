/*
 * Cuts the crop box to the media box, then picks by rotation the corner that ends up at the top
 * left.
 */
#include "shared/page_target.h"

#include <algorithm>

namespace sheaf {

namespace {

page_box normalized(page_box b) {
    return {std::min(b.x0, b.x1), std::min(b.y0, b.y1), std::max(b.x0, b.x1), std::max(b.y0, b.y1)};
}

// Zero width or height counts as empty, so boxes that merely touch share no area.
bool is_empty(const page_box& b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

}  // namespace

void set_visible_corner(page_target& target, page_box media, const page_box* crop, int rotate) noexcept {
    media = normalized(media);
    page_box shown = media;
    if (crop && !is_empty(media)) {
        page_box c = normalized(*crop);
        page_box cut{std::max(c.x0, media.x0), std::max(c.y0, media.y0), std::min(c.x1, media.x1),
                     std::min(c.y1, media.y1)};
        if (!is_empty(c) && !is_empty(cut)) shown = cut;
    }
    // In C++ % keeps the sign, hence the added 360: -90 gives 270, 450 gives 90. Angles between
    // quarter turns are treated as unturned.
    switch (((rotate % 360) + 360) % 360) {
        case 90:
            target.left = shown.x0;
            target.top = shown.y0;
            break;
        case 180:
            target.left = shown.x1;
            target.top = shown.y0;
            break;
        case 270:
            target.left = shown.x1;
            target.top = shown.y1;
            break;
        default:
            target.left = shown.x0;
            target.top = shown.y1;
            break;
    }
}

}  // namespace sheaf
