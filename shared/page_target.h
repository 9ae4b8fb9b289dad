#pragma once
// Where a bookmark lands: a page of merge.pdf, shown from the corner a reader
// puts at the top left of the window. Both passes know where: the merge pass
// as it writes merge.pdf, the bookmark pass by reading it.

namespace sheaf {

struct page_target {
    int num = 0;  // the page object's number in merge.pdf, 0 for "no page"
    int gen = 0;
    float left = 0;  // the visible top-left corner in the page's own space
    float top = 0;
};

// A rectangle as a page's /MediaBox or /CropBox gives it: corners in any order.
struct page_box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The visible top-left corner of a page with `media` box, `crop` box (null
// when it has none) and /Rotate `rotate`, into `target`. The page is shown
// turned by /Rotate (clockwise), so that corner moves with it; a crop box
// that leaves nothing of the media box is ignored, as readers do.
void set_visible_corner(page_target& target, page_box media, const page_box* crop, int rotate) noexcept;

}  // namespace sheaf
