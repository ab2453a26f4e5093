#pragma once

#include <QString>

// Folders only this user can reach, for what another user of the computer
// must not read, swap or take first: the cleaned playlists the player reads
// back, the socket a second start hands over through.
namespace private_folder {

// Makes `path` and its last `depth` components where they are missing
// (readable and writable by this user alone) and checks each of them without
// following links: a directory this user owns that no one else may enter.
// Returns "" when they are fit, else why not (nothing is then written there).
// Windows: the user's own temporary folder is this user's; only that the
// folder exists is checked.
QString ensure(const QString &path, int depth);

// A folder of the program's, `name`, for this user: in the session's
// runtime folder where it has one that is this user's ($XDG_RUNTIME_DIR/
// name), else <temp>/name-<user id>; on Windows <temp>\name. `depth` is how
// many components of `path` below the shared folder are ours to make and
// check with ensure().
struct Location
{
    QString path;
    int depth = 1;
};
Location forUser(const QString &name);

} // namespace private_folder
