// The recovery copy: while the level has changes that are not saved, a copy
// of it is kept beside the level file, so that a power cut, a kill -9 or a
// frozen machine costs at most the last half minute. It is the hidden file
// ".NAME.recovery" beside the file at the end of the level's links, a level
// file of this width. The first copy is written 2 s after the first cell
// changed since the level was loaded or last copied, later ones at most every
// 30 s and only when cells changed since. A helper thread writes it (a
// temporary file, fsync, rename, folder fsync); the frame thread only hands
// it one copy of the cells, never waits for the disk and allocates nothing.
// A crash or a failed save puts the whole level there too, so the next start
// offers all of the work. The copy is removed once the save at exit
// succeeded.
#pragma once

#include <string>

// ".NAME.recovery" beside the file at the end of the level's links.
std::string RecoveryCopyNameFor(const char* levelFileName);

// At start-up, under the lock, once the level file is read into the tile
// map, decided on the bytes alone: a recovery copy that is a level of this
// width and not the same as the level file is opened instead (into the tile
// map); one equal to the level file is deleted; any other (another width,
// not a level, not a file) is moved aside to "NAME.recovered.lvl" (or
// NAME.recovered.1.lvl to .99.lvl) beside the level, said in a start-up
// notice (level/startup_notices.h), so this session keeps its own copies.
// Returns the message box text when the copy was opened, else null.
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

// After a failed save: stops the helper and puts the whole level in the
// copy's place, so the next start offers it. False with path empty when
// this session keeps no copy, or with path the copy's name and the reason
// when it can't be written (or another file that is not this session's is
// there).
bool KeepLevelInRecoveryCopy(std::string& path, std::string& reason);

// For the crash handlers, which use only what was made ready before: the
// copy's name (empty when no copy is kept), its folder and the mode it is
// written with, fixed by StartRecoveryCopies.
const char* RecoveryCopyPath();
const char* RecoveryCopyFolder();
unsigned RecoveryCopyMode();
// Async-signal-safe. From now on the helper puts no copy in place (a copy it
// is renaming is waited for); true when the crash may put its copy there:
// a copy is kept and the file there, if any, is this session's.
bool ClaimRecoveryCopyForCrash();
