// The recovery copy: while the level has changes that are not saved, a copy
// of it is kept beside the level file, so that a power cut, a kill -9 or a
// frozen machine costs at most the last half minute. It is the hidden file
// ".NAME.recovery" beside the file at the end of the level's links, in the
// folder the run holds for it (level/level_folders.h), a level file of this
// width. The first copy is written 2 s after the first cell changed since
// the level was loaded or last copied, later ones at most every 30 s and
// only when cells changed since (QUILLMOOR_RECOVERY_DELAYS sets both for a
// run). A helper thread writes it (a temporary file, fsync, rename, folder
// fsync); the frame thread only hands it one copy of the cells, never waits
// for the disk and allocates nothing. At exit the copy is brought up to
// date before the save, so that a kill at any moment of the exit leaves
// the newest work on disk: the copy, or the saved level equal to it; and a
// record beside it (".NAME.exit-save") says that this copy is the level an
// exit was saving, so that the next start finishes that save without a
// word. A crash or a failed save puts the whole level there too, so the
// next start offers all of the work; a failed save also leaves its reason
// beside it (".NAME.failed-save"), which the next start tells. The copy and
// the exit's record are removed once the save at exit succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "level/level_save.h"

// The delays of the copies, in milliseconds, and the variable that sets
// them for a run: "FIRST INTERVAL" ("0 3600000": the first copy at once,
// no second one within the hour).
constexpr long long kFirstCopyDelayMilliseconds = 2000;
constexpr long long kCopyIntervalMilliseconds = 30000;
constexpr char kRecoveryDelaysVariable[] = "QUILLMOOR_RECOVERY_DELAYS";

// The temporary names of a copy being written and of a failed save's
// record, after ".NAME", and the record's own ending.
constexpr char kRecoveryTemporaryEnding[] = ".recovery-XXXXXX";
// The recovery copy's own name ends so: ".vmr.lvl.recovery" beside vmr.lvl.
constexpr char kRecoveryCopyEnding[] = ".recovery";
constexpr char kFailedSaveEnding[] = ".failed-save";
constexpr char kFailedSaveTemporaryEnding[] = ".failed-save-XXXXXX";
constexpr char kExitSaveEnding[] = ".exit-save";
constexpr char kExitSaveTemporaryEnding[] = ".exit-save-XXXXXX";

// At start-up, under the lock, once the level file is read into the tile
// map, decided on the bytes alone: a recovery copy that is a level of a
// width from 19 to 5453 and not the same as the level file is opened
// instead (into the tile map, at its width); one equal to the level file is
// deleted; any other (not a level, not a file) is moved aside to
// "NAME.recovered.lvl" (or NAME.recovered.1.lvl to .99.lvl) beside the
// level, said in a start-up notice (level/startup_notices.h), so this
// session keeps its own copies. A copy the exit's record names, beside a
// level file as that exit found it, is the level a killed exit was saving:
// its save is finished here (length.txt's width, the backup that save would
// have kept, the level file) and the copy removed, without a word. Returns
// the message box text when the copy was opened (saying the last save
// failed and why when a failed save left the copy, or when finishing the
// exit's save failed), else null.
const char* OpenRecoveryCopy(const char* levelFileName);
// Whether the level came from the recovery copy: the save then keeps the
// level file as a backup.
bool RecoveryCopyWasOpened();

// The exit's record for a copy of these bytes over a level file of these
// (or none), saved by rule: the digests and sizes of both files and the
// rule, as text. The next start compares it with the one it would make for
// the files it finds.
std::string ExitSaveRecord(const uint8_t* copy, size_t copySize, bool levelPresent, const uint8_t* level,
                           size_t levelSize, BackupRule rule);

// Starts the helper thread for the loaded level; its buffers are allocated
// here, once.
void StartRecoveryCopies(const char* levelFileName);
// Once a frame, on the frame thread: hands changed cells to the helper.
void NoteLevelChanges();
// Stops the helper; a copy it is writing is finished first.
void StopRecoveryCopies();
// Before the save at exit, which saves by rule: stops the helper and, when
// a copy is there or the cells differ from the level file as loaded, first
// leaves the exit's record for the level the save writes, then, when the
// cells differ from what the copy holds, writes them to the copy, so that it
// equals the level the save writes. A kill before the copy holds them leaves
// a copy the record does not name: the next start offers it as any copy a
// kill left.
void BringRecoveryCopyUpToDate(BackupRule rule);
// After the save at exit succeeded: the copy is of no more use, nor the
// exit's record.
void RemoveRecoveryCopy();

// After a failed save: stops the helper and puts the whole level in the
// copy's place, so the next start offers it. False with path empty when
// this session keeps no copy, or with path the copy's name and the reason
// when it can't be written (or another file that is not this session's is
// there and can't be moved aside); the exit's record is then removed.
bool KeepLevelInRecoveryCopy(std::string& path, std::string& reason);
// After KeepLevelInRecoveryCopy: leaves why the save failed beside the copy
// for the next start, in place of the exit's record.
void RecordFailedSave(const std::string& reason);

// For the crash handlers, which use only what was made ready before: the
// copy's name in the level file's folder and as messages show it (empty
// when no copy is kept), and the mode it is written with, fixed by
// StartRecoveryCopies.
const char* RecoveryCopyName();
const char* RecoveryCopyShownName();
unsigned RecoveryCopyMode();
// Async-signal-safe. From now on the helper puts no copy in place (a copy it
// is renaming is waited for), and an exit's record is removed, so that a
// crash's copy is never taken for the level of an exit; true when the crash
// may put its copy there: a copy is kept and the file there, if any, is
// this session's.
bool ClaimRecoveryCopyForCrash();
