#include "converter/converter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/calc_string.h"
#include "level/file_names.h"
#include "level/level_format.h"
#include "platform/ascii.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

constexpr char kOutputName[] = "abcd.89s";
constexpr int kMaxNameLength = 79;

int SkipBlanks(std::FILE* in) {
  int c = std::getc(in);
  while (IsBlank(c)) c = std::getc(in);
  return c;
}

enum AnswerResult { kAnswerRead, kAnswerMissing, kAnswerTooLong, kAnswerHasZero, kAnswerNotACount };

constexpr int32_t kMaxLevelCount = 255;
// What an answer quotes in a message: the start of the word, then "...".
constexpr size_t kQuoteLimit = 32;

// One word: the characters up to the next blank. Reading stops at the limit,
// so an endless answer costs no memory.
AnswerResult ReadFileName(std::FILE* in, char (&name)[kMaxNameLength + 1]) {
  int c = SkipBlanks(in);
  if (c == EOF) return kAnswerMissing;
  int length = 0;
  for (; c != EOF && !IsBlank(c); c = std::getc(in)) {
    if (length == kMaxNameLength) return kAnswerTooLong;
    if (c == 0) return kAnswerHasZero;
    name[length++] = static_cast<char>(c);
  }
  name[length] = 0;
  return kAnswerRead;
}

// Reads one byte, keeping the first bytes of the answer for a message.
int NextAnswerByte(std::FILE* in, std::string& word) {
  int c = std::getc(in);
  if (c != EOF && !IsBlank(c) && word.size() <= kQuoteLimit) word += static_cast<char>(c);
  return c;
}

// An optional sign, then hexadecimal after 0x or 0X, octal after 0, else
// decimal. The answer must end there, at white space or the end of the
// input, and lie from 0 to 255: a count the game would read otherwise is
// refused. The answer as typed is left in word.
AnswerResult ReadLevelCount(std::FILE* in, int32_t& count, std::string& word) {
  int c = SkipBlanks(in);
  if (c == EOF) return kAnswerMissing;
  word = static_cast<char>(c);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = NextAnswerByte(in, word);
  }
  int base = 10;
  bool anyDigit = false;
  if (c == '0') {
    anyDigit = true;
    c = NextAnswerByte(in, word);
    base = 8;
    if (c == 'x' || c == 'X') {
      anyDigit = false;
      c = NextAnswerByte(in, word);
      base = 16;
    }
  }
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (int digit = DigitValue(c, base); digit >= 0; digit = DigitValue(c, base)) {
    anyDigit = true;
    magnitude = magnitude * base + digit;
    if (magnitude > kLimit) return kAnswerTooLong;
    c = NextAnswerByte(in, word);
  }
  if (!negative && magnitude == kLimit) return kAnswerTooLong;
  bool ended = c == EOF || IsBlank(c);
  // The rest of the word, for the message; reading stops soon after the
  // quote's limit, so an endless answer costs nothing.
  while (c != EOF && !IsBlank(c) && word.size() <= kQuoteLimit) c = NextAnswerByte(in, word);
  bool valid = anyDigit && ended && magnitude <= kMaxLevelCount && (!negative || magnitude == 0);
  if (!valid) return kAnswerNotACount;
  count = static_cast<int32_t>(magnitude);
  return kAnswerRead;
}

struct LevelPass {
  uint32_t length = 0;
  uint32_t byteSum = 0;
  int lastByte = -1;  // none yet
};

// Counts and adds up the level's bytes, copying them to out when it is not
// null. Stops after limit bytes: a longer file is refused anyway, and an
// endless one must not keep the converter reading. Reads in fixed chunks, so
// memory stays the same whatever the level's size.
bool ReadLevelPass(std::FILE* level, uint32_t limit, std::FILE* out, LevelPass& pass) {
  unsigned char chunk[16384];
  for (size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, level)) > 0;) {
    if (got > limit - pass.length) return false;
    pass.length += static_cast<uint32_t>(got);
    for (size_t i = 0; i < got; ++i) pass.byteSum += chunk[i];
    pass.lastByte = chunk[got - 1];
    if (out != nullptr) std::fwrite(chunk, 1, got, out);
  }
  return true;
}

unsigned OutputMode() {
  struct stat info;
  if (stat(kOutputName, &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  return DefaultFileMode();
}

void RefuseLevel(std::FILE* err, const char* name, const char* problem, int error) {
  std::fprintf(err, "%s: %s (%s); \"%s\" is not written\n", name, problem, std::strerror(error), kOutputName);
}

// A FIFO or a device at "abcd.89s" is the user's own arrangement, and
// writing into it could wait for good: it is left alone.
bool RefuseSpecialOutput(std::FILE* err) {
  const char* kind = SpecialFileKind(kOutputName);
  if (kind == nullptr) return false;
  std::fprintf(err, "%s is %s, not a file; \"%s\" is not written\n", kOutputName, kind, kOutputName);
  return true;
}

// Packing the tile sheet or the settings is always a slip; so is a link
// that leads to one, or a kit file's name that leads elsewhere.
bool RefuseKitFile(const std::string& name, std::FILE* err) {
  if (const char* role = KitFileRole(name)) {
    std::fprintf(err, "%s is %s, not a level file; \"%s\" is not written\n",
                 ShowForMessage(name, kMaxNameLength).c_str(), role, kOutputName);
    return true;
  }
  std::string target = ResolvedPath(name);
  const char* role = target.empty() ? nullptr : KitFileRole(target);
  if (role == nullptr) return false;
  size_t last = target.size();
  while (last > 0 && !IsPathSeparator(target[last - 1])) --last;
  std::fprintf(err, "%s leads to %s, %s, not a level file; \"%s\" is not written\n",
               ShowForMessage(name, kMaxNameLength).c_str(), QuoteForMessage(target.substr(last)).c_str(), role,
               kOutputName);
  return true;
}

// The part of path up to its last part: "" or ending in a separator.
std::string FolderPrefix(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return path.substr(0, start);
}

// The kit's files, in any case, of the folder that prefix names ("" for
// this one), as paths from here.
std::vector<std::string> KitFilesIn(const std::string& prefix) {
  std::vector<std::string> paths;
  DIR* directory = opendir(prefix.empty() ? "." : prefix.c_str());
  if (directory == nullptr) return paths;
  while (const dirent* entry = readdir(directory)) {
    if (KitFileRole(entry->d_name) != nullptr) paths.push_back(prefix + entry->d_name);
  }
  closedir(directory);
  return paths;
}

// A hard link is another name of the very file, so names alone can't tell:
// the level's identity (device and inode; on Windows the volume serial and
// file index) is compared with each kit file of this folder, where
// "abcd.89s" goes, and of the folder the name lies in, as given and at the
// end of its links.
bool RefuseKitFileByIdentity(const std::string& name, const FileIdentity& level, std::FILE* err) {
  std::string resolvedName = ResolvedPath(name);
  std::vector<std::string> prefixes, seen;
  for (const std::string& prefix :
       {std::string(), FolderPrefix(name), resolvedName.empty() ? std::string() : FolderPrefix(resolvedName)}) {
    std::string folder = ResolvedPath(prefix.empty() ? "." : prefix);
    bool again = false;
    for (const std::string& other : seen) again = again || SamePath(folder, other);
    if (again) continue;
    prefixes.push_back(prefix);
    if (!folder.empty()) seen.push_back(folder);
  }
  for (const std::string& prefix : prefixes) {
    for (const std::string& kitFile : KitFilesIn(prefix)) {
      std::string problem;
      // A FIFO or a device is not opened: it is no level anyway.
      int fd = OpenInputFile(kitFile.c_str(), problem);
      if (fd < 0) continue;
      FileIdentity identity;
      bool same = ReadFileIdentity(fd, identity) && identity.device == level.device && identity.index == level.index;
      close(fd);
      if (!same) continue;
      std::fprintf(err, "%s is the same file as %s, %s, not a level file; \"%s\" is not written\n",
                   ShowForMessage(name, kMaxNameLength).c_str(), QuoteForMessage(kitFile, kMaxNameLength).c_str(),
                   KitFileRole(kitFile), kOutputName);
      return true;
    }
  }
  return false;
}

// Several levels in one file have no fixed form; a single one should be
// what the editor writes, and a slip (a picture, a note) is caught here.
void WarnAboutLevelFormat(const char* name, int32_t levelCount, const LevelPass& pass, std::FILE* err) {
  if (levelCount != 1) return;
  std::string fault = DescribeLevelFormatFault(pass.length, pass.lastByte);
  if (fault.empty()) return;
  std::fprintf(err, "%s: not a well-formed level (%s); it is packed as it is\n",
               ShowForMessage(name, kMaxNameLength).c_str(), fault.c_str());
}

std::string Counted(uint32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The second pass and the output. The output goes to a temporary file that
// replaces "abcd.89s" only when complete, so a failed run leaves the old one.
// identity is the level's at the first pass, or null when the system could
// not tell it.
int WriteOutput(const char* name, int32_t levelCount, const LevelPass& first, const FileIdentity* identity,
                std::FILE* err) {
  std::FILE* level = std::fopen(name, "rb");
  if (level == nullptr) {
    RefuseLevel(err, name, "cannot be opened again", errno);
    return 1;
  }
  // Another file put under the name since (perhaps one of the kit's) is not
  // the level that was measured.
  FileIdentity now;
  bool replaced = identity != nullptr && ReadFileIdentity(fileno(level), now) &&
                  (now.device != identity->device || now.index != identity->index);
  SafeReplace output;
  PrepareReplace(output, kOutputName, ".abcd.89s.XXXXXX");
  // What a killed run left; never another running converter's.
  RemoveStaleTemporaries(output);
  if (!BeginReplace(output) || !OpenReplaceStream(output)) {
    std::fprintf(err, "%s: cannot be created (%s)\n", kOutputName, std::strerror(errno));
    AbandonReplace(output);
    std::fclose(level);
    return 1;
  }
  std::FILE* out = output.stream;

  WriteCalcStringHeader(out, first.length, levelCount);
  LevelPass second;
  bool same = ReadLevelPass(level, first.length, out, second);
  int readError = std::ferror(level) ? errno : 0;
  std::fclose(level);
  WriteCalcStringTrailer(out, CalcStringChecksum(first.length, levelCount, first.byteSum));

  bool ok = false;
  if (readError != 0) {
    RefuseLevel(err, name, "cannot be read", readError);
  } else if (replaced || !same || second.length != first.length || second.byteSum != first.byteSum) {
    std::fprintf(err, "%s: the level file changed while it was read; \"%s\" is not written\n", name, kOutputName);
  } else if (!FinishReplace(output, OutputMode())) {
    const char* what = output.failedStep == kReplaceMode    ? "cannot set its permissions"
                       : output.failedStep == kReplaceFlush ? "cannot be flushed to disk"
                                                            : "cannot be written";
    std::fprintf(err, "%s: %s (%s)\n", kOutputName, what, std::strerror(errno));
  } else {
    ok = true;
  }
  // Looked at again: the first look was before the level was read.
  if (ok && RefuseSpecialOutput(err)) ok = false;
  // The rename and the folder's flush: "abcd.89s" is complete either way.
  if (ok && !CommitReplace(output, OutputMode())) {
    std::fprintf(err, "%s: cannot be replaced (%s)\n", kOutputName, std::strerror(errno));
    ok = false;
  }
  if (!ok) {
    AbandonReplace(output);
    return 1;
  }
  return 0;
}

}  // namespace

int RunConverter(std::FILE* in, std::FILE* out, std::FILE* err) {
  std::fputs(".x -> .89s file converter\n", out);
  std::fflush(out);

  std::fputs("File for input?: ", out);
  std::fflush(out);
  char name[kMaxNameLength + 1];
  switch (ReadFileName(in, name)) {
    case kAnswerRead:
    case kAnswerNotACount:  // a name is any word
      break;
    case kAnswerMissing:
      std::fprintf(err, "The input ended before a file name was given; \"%s\" is not written\n", kOutputName);
      return 1;
    case kAnswerTooLong:
      std::fprintf(err, "The file name is longer than %d characters; \"%s\" is not written\n", kMaxNameLength,
                   kOutputName);
      return 1;
    case kAnswerHasZero:
      std::fprintf(err, "The file name holds a zero byte; \"%s\" is not written\n", kOutputName);
      return 1;
  }

  std::fputs("Number of levels?: ", out);
  std::fflush(out);
  int32_t levelCount = 0;
  std::string countWord;
  switch (ReadLevelCount(in, levelCount, countWord)) {
    case kAnswerRead:
      break;
    case kAnswerNotACount:
      std::fprintf(err, "The number of levels must be a whole number from 0 to %d, not %s; \"%s\" is not written\n",
                   static_cast<int>(kMaxLevelCount), QuoteForMessage(countWord).c_str(), kOutputName);
      return 1;
    case kAnswerMissing:
    case kAnswerHasZero:
      std::fprintf(err, "The input ended before the number of levels was given; \"%s\" is not written\n", kOutputName);
      return 1;
    case kAnswerTooLong:
      std::fprintf(err, "The number of levels does not fit in 32 bits; \"%s\" is not written\n", kOutputName);
      return 1;
  }

  // Levels made on Windows come with names in any case.
  std::string found;
  std::string notWritten = std::string("; \"") + kOutputName + "\" is not written";
  if (const char* refusal = ResolveFileName(name, found, notWritten.c_str(), err)) {
    std::fprintf(err, "%s\n", refusal);
    return 1;
  }
  if (RefuseKitFile(found, err) || RefuseSpecialOutput(err)) return 1;
  const char* levelName = found.c_str();
  LevelPass first;
  // A mistyped name must not replace a good "abcd.89s" with an empty level.
  std::FILE* level = std::fopen(levelName, "rb");
  if (level == nullptr) {
    if (NamesAFolder(levelName)) {
      RefuseLevel(err, levelName, "cannot be read", EISDIR);
      return 1;
    }
    RefuseLevel(err, levelName, "cannot be opened", errno);
    return 1;
  }
  FileIdentity identity;
  bool identityKnown = ReadFileIdentity(fileno(level), identity);
  if (identityKnown && RefuseKitFileByIdentity(levelName, identity, err)) {
    std::fclose(level);
    return 1;
  }
  bool fits = ReadLevelPass(level, kMaxCalcLevelLength, nullptr, first);
  int readError = std::ferror(level) ? errno : 0;
  std::fclose(level);
  if (readError != 0) {
    RefuseLevel(err, levelName, "cannot be read", readError);
    return 1;
  }
  if (!fits) {
    std::fprintf(err, "%s: the level file is longer than %u bytes; \"%s\" is not written\n", levelName,
                 static_cast<unsigned>(kMaxCalcLevelLength), kOutputName);
    return 1;
  }
  int status = WriteOutput(levelName, levelCount, first, identityKnown ? &identity : nullptr, err);
  if (status == 0) {
    WarnAboutLevelFormat(levelName, levelCount, first, err);
    std::fprintf(out, "%s written: string \"%s\" in folder \"%s\", %s, %s from %s, %s in all\n", kOutputName,
                 kCalcVariableName, kCalcFolderName,
                 Counted(static_cast<uint32_t>(levelCount), "level", "levels").c_str(),
                 Counted(first.length, "byte", "bytes").c_str(), ShowForMessage(levelName, kMaxNameLength).c_str(),
                 Counted(first.length + kCalcStringOverhead, "byte", "bytes").c_str());
  }
  std::fflush(out);
  return status;
}
