#pragma once

#include <QString>

// Folders only this user can reach, for what another user of the computer
// must not read or swap: the cleaned playlists the player reads back.
namespace private_folder {

// Makes `path` and its last `depth` components where they are missing
// (readable and writable by this user alone) and checks each of them without
// following links: a directory this user owns that no one else may enter.
// Returns "" when they are fit, else why not (nothing is then written there).
// Windows: the user's own temporary folder is this user's; only that the
// folder exists is checked.
QString ensure(const QString &path, int depth);

// The temporary playlists' folder: <tempRoot>/streaming-client/hls when a
// root is given (tests); else in the session's runtime folder where it has
// one that is this user's ($XDG_RUNTIME_DIR/streaming-client/hls), else
// <temp>/streaming-client-<user id>/hls; on Windows <temp>\streaming-client\hls.
// The second value is how many components below the shared folder are ours
// to make and check.
struct Location
{
    QString path;
    int depth = 2;
};
Location playlists(const QString &tempRoot);

} // namespace private_folder
