#pragma once

// Text in the first view drawn as the page's canvas draws it, so that the picture the host
// shows before the page is live and the page's own view of the same page look the same.

namespace velleaf {

/// From now on, text is drawn like the page's (for the first view's pictures); otherwise, as
/// the PDF library draws it (for printing, where text must stay text).
void draw_text_like_page(bool on);

} // namespace velleaf
