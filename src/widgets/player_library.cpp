#include "widgets/player_library.h"

#include "player/mpv_library.h"

void PlayerLibrary::prepare()
{
    mpvlib::preload();
}
