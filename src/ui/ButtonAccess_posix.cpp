/*
 * Both calls are empty: the toolkit's generic windows here expose no accessible name or role.
 */
#include "ui/ButtonAccess.h"

namespace lf {

void MakeButtonAccessible(ImageButton&) {}

void AnnounceButtonFocus(ImageButton&) {}

}  // namespace lf
