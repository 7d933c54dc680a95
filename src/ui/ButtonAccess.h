// Makes an image button known to the system's accessibility tools (screen readers) as a push
// button with the button's accessible name, which they can press. Windows: the toolkit's
// accessibility object on the button. Linux: the toolkit gives its generic windows no
// accessible name or role, so there is nothing to do.
#pragma once

class ImageButton;

namespace lf {

// Once, when the button is made.
void MakeButtonAccessible(ImageButton& button);
// Tells the tools that the keyboard's ring has come to the button.
void AnnounceButtonFocus(ImageButton& button);

}  // namespace lf
