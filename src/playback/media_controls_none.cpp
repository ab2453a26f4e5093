// A desktop without a media-controls side of ours yet (Windows: the system
// media transport controls would go here): nothing is shown, and playback
// is the same.
#include "playback/media_controls.h"

namespace desktop_media_controls {
void attach(MediaControls *) {}
void detach(MediaControls *) {}
} // namespace desktop_media_controls
