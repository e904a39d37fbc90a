// The recovery copy: while the level has changes that are not saved, a copy
// of it is kept beside the level file, so that a power cut, a kill -9 or a
// frozen machine costs at most the last half minute. It is the hidden file
// ".NAME.recovery" beside the file at the end of the level's links, a level
// file of this width. The first copy is written 2 s after the first cell
// changed since the level was loaded or last copied, later ones at most every
// 30 s and only when cells changed since. A helper thread writes it (a
// temporary file, fsync, rename, folder fsync); the frame thread only hands
// it one copy of the cells, never waits for the disk and allocates nothing.
// The copy is removed once the save at exit succeeded.
#pragma once

#include <string>

// ".NAME.recovery" beside the file at the end of the level's links.
std::string RecoveryCopyNameFor(const char* levelFileName);

// At start-up, under the lock, once the level file is read into the tile
// map: a recovery copy that is a level of this width, newer than the level
// file and not the same, is opened instead (into the tile map); one equal to
// the level file is deleted; any other is left as it is, with a notice on
// standard error, and no new copy is made while it is there. Returns the
// message box text when the copy was opened, else null.
const char* OpenRecoveryCopy(const char* levelFileName);
// Whether the level came from the recovery copy: the save then keeps the
// level file as a backup.
bool RecoveryCopyWasOpened();

// Starts the helper thread for the loaded level; its buffers are allocated
// here, once.
void StartRecoveryCopies(const char* levelFileName);
// Once a frame, on the frame thread: hands changed cells to the helper.
void NoteLevelChanges();
// Stops the helper; a copy it is writing is finished first.
void StopRecoveryCopies();
// After the save at exit succeeded: the copy is of no more use.
void RemoveRecoveryCopy();
